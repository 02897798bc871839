/*
 * Shows one event in a scrolling pane: header, timeline, facts, note, request and output. The
 * static functions decide texts and visibility from the event, and `rebuild` turns those answers
 * into a fresh widget tree. New event data, undo store signals, the router's replay signal and the
 * pane's own undo state all lead to `refresh`, which rebuilds and keeps the scroll position. An
 * undo goes from the button to a confirmation box, then to an awaited task whose answer returns to
 * the pane and triggers another rebuild. Between rebuilds a one-second timer updates only the
 * timeline.
 */
#include "ui/activity/EventDetail.h"

#include "activity/UndoStore.h"
#include "platform/Threads.h"
#include "platform/TimeTexts.h"
#include "ui/activity/ActivityHelpers.h"
#include "ui/activity/CallTimeline.h"
#include "ui/activity/ReplayView.h"
#include "ui/shell/Card.h"
#include "ui/shell/CodeBlock.h"
#include "ui/shell/IconTile.h"
#include "ui/shell/InfoRow.h"
#include "ui/shell/RiskBadge.h"
#include "ui/shell/Router.h"
#include "ui/shell/SectionLabel.h"
#include "ui/shell/StatusDot.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Tag.h"
#include "ui/shell/Theme.h"
#include "ui/shell/TierPill.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace tmk {

namespace {

using Status = ActivityEvent::Status;

// The parameters are taken by value so that they live in the coroutine while it is suspended;
// references could dangle once the caller returns. The pane may be destroyed during the wait, so
// the guarded pointer is checked after resuming and the answer is dropped if the pane is gone.
Detached awaitUndo(QPointer<EventDetail> pane, QCoro::Task<std::optional<QString>> pending,
                   std::function<void(EventDetail&, std::optional<QString>)> take)
{
    std::optional<QString> error = co_await pending;
    if (pane)
        take(*pane, std::move(error));
}

} // namespace

QString EventDetail::statusWord(Status status)
{
    switch (status) {
    case Status::Waiting: return QStringLiteral("Waiting for you");
    case Status::Running: return QStringLiteral("Running");
    case Status::Done: return QStringLiteral("Done");
    case Status::Failed: return QStringLiteral("Failed");
    case Status::Denied: return QStringLiteral("Blocked");
    case Status::Undone: return QStringLiteral("Undone");
    }
    // Reached only by a value outside the enumerators. With no default case in the switch, a
    // compiler can warn when a new status is added but not handled here.
    return {};
}

QString EventDetail::headerSymbol(Status status)
{
    switch (status) {
    case Status::Waiting:
    case Status::Running:
    case Status::Done: return QStringLiteral("bolt.fill");
    case Status::Failed: return QStringLiteral("xmark");
    case Status::Denied: return QStringLiteral("hand.raised.fill");
    case Status::Undone: return QStringLiteral("arrow.uturn.backward");
    }
    return {};
}

QColor EventDetail::statusColour(Status status, const Theme& theme)
{
    switch (status) {
    case Status::Waiting: return Theme::amber();
    case Status::Running: return Theme::accent();
    case Status::Done: return Theme::green();
    case Status::Failed: return Theme::red();
    // The blocked colour comes from the theme passed in, unlike the other statuses, whose colours
    // are static. CallTimeline uses the same colours for its matching steps, so keep the two in
    // line.
    case Status::Denied: return theme.secondary;
    case Status::Undone: return Theme::violet();
    }
    return theme.secondary;
}

QList<QPair<QString, QString>> EventDetail::facts(const ActivityEvent& e, const Calendar& calendar)
{
    QList<QPair<QString, QString>> rows;
    rows.append({QStringLiteral("AI app"), e.clientName});
    if (!e.connectionName.isEmpty())
        rows.append({QStringLiteral("Connection"), e.connectionName});
    rows.append({QStringLiteral("Tool"), e.tool});
    // The date is taken after conversion to the calendar's zone, so it belongs to the same day as
    // the time text beside it. An event at 23:30 UTC shows the next day in a zone two hours ahead.
    const QDateTime local = e.startedAt.toTimeZone(calendar.zone);
    rows.append({QStringLiteral("Started"), calendar.locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QLatin1Char(' ') +
                                                standardTimeText(e.startedAt, calendar)});
    // An event that has not ended has no duration yet, so the row is left out instead of showing a
    // zero.
    if (e.endedAt)
        rows.append({QStringLiteral("Took"), durationText(double(e.startedAt.msecsTo(*e.endedAt)) / 1000.0)});
    if (!e.approvedBy.isEmpty())
        rows.append({QStringLiteral("Approved by"), e.approvedBy});
    return rows;
}

bool EventDetail::showsUndo(const ActivityEvent& e, const std::optional<UndoRecord>& record)
{
    // The button needs both an unused undo record and a finished call. `rebuild` dereferences the
    // record on the strength of this answer, so the record check must stay.
    return record && e.status == Status::Done;
}

std::optional<QString> EventDetail::undoProblem(const ActivityEvent& e, const std::optional<UndoRecord>& record, const QString& problem)
{
    // The store's problem is shown only where it explains a missing button: the call is done, it
    // carries an undo id, and yet no record was found. Because a record rules this out, the
    // problem text and the undo button never appear together.
    if (problem.isEmpty() || record || e.status != Status::Done || !e.undoID)
        return std::nullopt;
    return problem;
}

bool EventDetail::showsReplayButton(const ActivityEvent& e)
{
    return !e.frames.isEmpty() && !isEventInProgress(e);
}

QString EventDetail::outputTitle(const ActivityEvent& e)
{
    return isEventInProgress(e) ? QStringLiteral("Live output") : QStringLiteral("Output");
}

QString EventDetail::outputText(const ActivityEvent& e)
{
    // Real output wins in any status. Only when it is empty does the status choose between a text
    // for output still to come and one for a call that produced none.
    if (!e.output.isEmpty())
        return e.output;
    return isEventInProgress(e) ? QStringLiteral("Waiting for output\u2026") : QStringLiteral("No output");
}

QString EventDetail::truncatedText()
{
    return QStringLiteral("Output was long; the start is shown.");
}

QString EventDetail::confirmTitle()
{
    return QStringLiteral("Undo this change?");
}

QString EventDetail::confirmButtonText()
{
    return QStringLiteral("Undo Change");
}

EventDetail::EventDetail(ActivityEvent event, Options options, QWidget* parent)
    : QWidget(parent), m_event(std::move(event)), m_options(std::move(options))
{
    setObjectName(QStringLiteral("eventDetail"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport paints no background of its own, so whatever lies behind the pane shows
    // through.
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll);
    if (m_options.onClose) {
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        // Escape closes the pane only while focus is in it or in one of its children, so the key
        // stays free for other parts of the window.
        escape->setContext(Qt::WidgetWithChildrenShortcut);
        connect(escape, &QShortcut::activated, this, [this] {
            if (m_options.onClose)
                m_options.onClose();
        });
    }
    // The undo store and the router are used without a null check, here and in `rebuild`, so the
    // options must supply both. They must also be usable before the constructor ends, because it
    // calls `rebuild`.
    connect(m_options.undoStore, &UndoStore::recordsChanged, this, &EventDetail::refresh);
    connect(m_options.undoStore, &UndoStore::problemChanged, this, &EventDetail::refresh);
    connect(m_options.router, &Router::replayChanged, this, &EventDetail::refresh);
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, [this] {
        // The tick moves only the timeline's time. A full rebuild each second would replace the
        // widgets under the user and lose any text selection.
        if (m_timeline)
            m_timeline->setNow(now());
    });
    rebuild();
}

EventDetail::~EventDetail() = default;

QDateTime EventDetail::now() const
{
    // Without a clock function in the options, the system clock is used.
    return m_options.now ? m_options.now() : QDateTime::currentDateTime();
}

void EventDetail::setEvent(const ActivityEvent& event)
{
    // An unchanged event is ignored, because a refresh discards the whole widget tree, including
    // text selected in it.
    if (event == m_event)
        return;
    m_event = event;
    refresh();
}

void EventDetail::refresh()
{
    // The position has to be read before the rebuild, since giving the scroll area a new widget
    // sends its bars back to the start.
    const int scroll = m_scroll->verticalScrollBar()->value();
    rebuild();
    m_scroll->verticalScrollBar()->setValue(scroll);
}

void EventDetail::rebuild()
{
    const Theme& theme = Theme::current();
    const ActivityEvent& e = m_event;
    const std::optional<UndoRecord> record = m_options.undoStore->unusedRecord(e.id);
    const bool replaying = m_options.router->replay() && !e.frames.isEmpty();

    // A replay that is already showing keeps its clock across a refresh.
    ReplayView* replay = m_content ? m_content->findChild<ReplayView*>() : nullptr;
    // Detaching the view takes it out of the old content, which is deleted at the end of this
    // method and would take the view with it. It gets the new content as its parent further down.
    if (replay && replaying)
        replay->setParent(nullptr);
    else
        replay = nullptr;

    // Created without a parent; the scroll area takes ownership when the finished tree is handed
    // to it below.
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(18);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    const QColor colour = statusColour(e.status, theme);
    header->addWidget(new IconTile(headerSymbol(e.status), colour, 44, content), 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    QLabel* title = styledLabel(e.title, Theme::font(Theme::TextStyle::Title2, QFont::DemiBold), theme.primary, content, QStringLiteral("detailTitle"));
    title->setWordWrap(true);
    titles->addWidget(title);
    auto* tags = new QHBoxLayout;
    tags->setSpacing(6);
    auto* statusTag = new Tag(statusWord(e.status), colour, content);
    statusTag->setObjectName(QStringLiteral("statusTag"));
    tags->addWidget(statusTag);
    tags->addWidget(new RiskBadge(e.risk, content));
    if (e.tier)
        tags->addWidget(new TierPill(*e.tier, content));
    tags->addStretch(1);
    titles->addLayout(tags);
    header->addLayout(titles, 1);
    if (showsUndo(e, record)) {
        auto* undo = new QVBoxLayout;
        undo->setSpacing(4);
        auto* button = new QPushButton(symbols::icon(QStringLiteral("arrow.uturn.backward"), Qt::white), QStringLiteral("Undo"), content);
        button->setObjectName(QStringLiteral("undoButton"));
        // While an undo is running the button is rebuilt disabled, so it cannot start a second
        // one.
        button->setEnabled(!m_undoing);
        // The disabled colour is written with its alpha, since the plain colour name would drop
        // the 45% opacity.
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px; padding: 5px 12px; }"
                                             "QPushButton:disabled { background: %2; }")
                                  .arg(Theme::violet().name(), withAlpha(Theme::violet(), 0.45).name(QColor::HexArgb)));
        connect(button, &QPushButton::clicked, this, &EventDetail::askUndo);
        undo->addWidget(button, 0, Qt::AlignRight);
        QLabel* summary = styledLabel(record->summary, Theme::font(Theme::TextStyle::Caption), theme.secondary, content, QStringLiteral("undoSummary"));
        summary->setWordWrap(true);
        // The width limit makes a long summary wrap instead of squeezing the title beside it.
        summary->setMaximumWidth(220);
        summary->setAlignment(Qt::AlignRight);
        undo->addWidget(summary, 0, Qt::AlignRight);
        if (m_undoError) {
            QLabel* error = styledLabel(*m_undoError, Theme::font(Theme::TextStyle::Caption), Theme::red(), content, QStringLiteral("undoError"));
            error->setWordWrap(true);
            error->setMaximumWidth(220);
            error->setAlignment(Qt::AlignRight);
            undo->addWidget(error, 0, Qt::AlignRight);
        }
        header->addLayout(undo);
    } else if (const std::optional<QString> problem = undoProblem(e, record, m_options.undoStore->problem())) {
        QLabel* text = styledLabel(*problem, Theme::font(Theme::TextStyle::Caption), theme.secondary, content, QStringLiteral("undoProblem"));
        text->setWordWrap(true);
        text->setMaximumWidth(220);
        text->setAlignment(Qt::AlignRight);
        header->addWidget(text, 0, Qt::AlignTop);
    }
    if (m_options.onClose) {
        auto* close = new QToolButton(content);
        close->setObjectName(QStringLiteral("closeButton"));
        close->setIcon(symbols::icon(QStringLiteral("xmark"), theme.secondary));
        close->setIconSize(QSize(11, 11));
        close->setFixedSize(26, 26);
        close->setToolTip(QStringLiteral("Close (Esc)"));
        close->setAccessibleName(QStringLiteral("Close"));
        // A radius of 13 on the 26 px square button makes its fill a circle.
        close->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 13px; background: %1; }").arg(theme.quaternaryFill.name(QColor::HexArgb)));
        connect(close, &QToolButton::clicked, this, [this] { m_options.onClose(); });
        header->addWidget(close, 0, Qt::AlignTop);
    }
    stack->addLayout(header);

    // Timeline.
    m_timeline = new CallTimeline(e, now(), m_options.calendar, content);
    stack->addWidget(m_timeline);
    // Time moves the steps only while the event is in progress, so the timer is stopped for a
    // settled one. `m_timeline` already points at the new widget here, so later ticks reach that
    // one and not the one being replaced.
    if (isEventInProgress(e))
        m_tick.start();
    else
        m_tick.stop();

    // Facts.
    auto* facts = new Card(16, content);
    facts->setObjectName(QStringLiteral("factsCard"));
    auto* factRows = new QVBoxLayout;
    factRows->setSpacing(8);
    // The class name is needed because the local `facts` card hides the static function of the
    // same name.
    for (const auto& [name, value] : EventDetail::facts(e, m_options.calendar))
        factRows->addWidget(new InfoRow(name, value, facts));
    facts->setContentLayout(factRows);
    stack->addWidget(facts);

    // The outcome's note.
    if (!e.detail.isEmpty()) {
        // A failed call gets the warning icon and red colours. A blocked one shares the icon but
        // keeps the normal text colour and accent tint, and other statuses get the information
        // icon.
        const bool problem = e.status == Status::Failed || e.status == Status::Denied;
        const bool failed = e.status == Status::Failed;
        auto* note = new QWidget(content);
        note->setObjectName(QStringLiteral("detailNote"));
        note->setAttribute(Qt::WA_StyledBackground);
        // The id selector limits the background to the note itself; an unqualified rule would also
        // apply to the labels inside it.
        note->setStyleSheet(QStringLiteral("#detailNote { background: %1; border-radius: 9px; }")
                                .arg(withAlpha(failed ? Theme::red() : Theme::accent(), 0.08).name(QColor::HexArgb)));
        auto* row = new QHBoxLayout(note);
        row->setContentsMargins(12, 12, 12, 12);
        const QColor textColour = failed ? Theme::red() : theme.primary;
        auto* icon = new QLabel(note);
        icon->setPixmap(symbols::icon(problem ? QStringLiteral("exclamationmark.circle") : QStringLiteral("info.circle"), textColour).pixmap(16, 16));
        row->addWidget(icon, 0, Qt::AlignTop);
        QLabel* text = styledLabel(e.detail, Theme::font(Theme::TextStyle::Callout), textColour, note, QStringLiteral("detailNoteText"));
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(text, 1);
        stack->addWidget(note);
    }

    // Request.
    if (!e.input.isEmpty()) {
        auto* request = new QVBoxLayout;
        request->setSpacing(8);
        request->addWidget(new SectionLabel(QStringLiteral("Request"), content));
        auto* block = new CodeBlock(e.input, 200, content);
        block->setObjectName(QStringLiteral("requestBlock"));
        request->addWidget(block);
        stack->addLayout(request);
    }

    // Output.
    auto* outputHeader = new QHBoxLayout;
    outputHeader->setSpacing(8);
    auto* outputLabel = new SectionLabel(outputTitle(e), content);
    outputLabel->setObjectName(QStringLiteral("outputLabel"));
    outputHeader->addWidget(outputLabel);
    // The dot marks a call that is actually running. A waiting call has the live title too, but no
    // dot.
    if (e.status == Status::Running)
        outputHeader->addWidget(new StatusDot(Theme::accent(), true, content));
    outputHeader->addStretch(1);
    if (showsReplayButton(e)) {
        const bool open = m_options.router->replay();
        auto* toggle = new QToolButton(content);
        toggle->setObjectName(QStringLiteral("replayButton"));
        toggle->setAutoRaise(true);
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle->setText(open ? QStringLiteral("Close replay") : QStringLiteral("Replay"));
        toggle->setIcon(symbols::icon(open ? QStringLiteral("xmark") : QStringLiteral("play.circle"), Theme::accent()));
        // The click only flips the router's flag. The pane follows through the `replayChanged`
        // connection made in the constructor, so a replay toggled elsewhere updates it in the same
        // way.
        connect(toggle, &QToolButton::clicked, this, [this] { m_options.router->setReplay(!m_options.router->replay()); });
        outputHeader->addWidget(toggle);
    }
    auto* output = new QVBoxLayout;
    output->setSpacing(8);
    output->addLayout(outputHeader);
    // The replay takes the place of the output block and its truncation note. A view rescued from
    // the old content is used again, and a new one is made only when there was none.
    if (replaying) {
        if (!replay)
            replay = new ReplayView(e);
        replay->setParent(content);
        output->addWidget(replay);
    } else {
        auto* block = new CodeBlock(outputText(e), 420, content);
        block->setObjectName(QStringLiteral("outputBlock"));
        output->addWidget(block);
        if (e.outputTruncated)
            output->addWidget(styledLabel(truncatedText(), Theme::font(Theme::TextStyle::Caption), theme.secondary, content, QStringLiteral("truncatedNote")));
    }
    stack->addLayout(output);
    stack->addStretch(1);

    // The old content is taken out first, because setting a new widget would delete the current
    // one at once. A click on a button inside it, such as the replay toggle, can lead to this
    // point, so it must outlive that signal and is deleted later from the event loop.
    QWidget* old = m_scroll->takeWidget();
    m_scroll->setWidget(content);
    m_content = content;
    if (old)
        old->deleteLater();
}

void EventDetail::askUndo()
{
    // Only one confirmation box may be open, and none while an undo is running.
    if (m_confirm || m_undoing)
        return;
    // The record is looked up again at the click instead of being kept from the last rebuild. If
    // it has gone meanwhile, the box opens with an empty explanation.
    const std::optional<UndoRecord> record = m_options.undoStore->unusedRecord(m_event.id);
    // The box belongs to the pane and not to the rebuilt content, so a refresh while it is open
    // leaves it in place.
    m_confirm = new QMessageBox(QMessageBox::Warning, confirmTitle(), record ? record->summary : QString(), QMessageBox::Cancel, this);
    m_confirm->setObjectName(QStringLiteral("confirmUndo"));
    m_confirm->setText(confirmTitle());
    m_confirm->setInformativeText(record ? record->summary : QString());
    QPushButton* go = m_confirm->addButton(confirmButtonText(), QMessageBox::DestructiveRole);
    go->setObjectName(QStringLiteral("confirmUndoButton"));
    // Cancel is the default button, so pressing Enter does not confirm the undo.
    m_confirm->setDefaultButton(QMessageBox::Cancel);
    m_confirm->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_confirm, &QMessageBox::buttonClicked, this, [this, go](QAbstractButton* clicked) {
        if (clicked == go)
            runUndo();
    });
    // The box deletes itself on closing. Clearing the pointer then lets `askUndo` open another one
    // and avoids a dangling pointer in its guard.
    connect(m_confirm, &QObject::destroyed, this, [this] { m_confirm = nullptr; });
    // Opens without blocking, so the answer arrives through the signal above and not as a return
    // value.
    m_confirm->open();
}

void EventDetail::runUndo()
{
    if (m_undoing)
        return;
    // The flag is set before the refresh, so the rebuilt button is already disabled when the undo
    // starts.
    m_undoing = true;
    refresh();
    QCoro::Task<std::optional<QString>> pending = m_options.undo(m_event.id);
    awaitUndo(QPointer<EventDetail>(this), std::move(pending),
              [](EventDetail& pane, std::optional<QString> error) { pane.takeUndoAnswer(std::move(error)); });
}

void EventDetail::takeUndoAnswer(std::optional<QString> error)
{
    // No value means the undo succeeded and clears an earlier error. Both fields are set before
    // the refresh, which reads them, and the signal goes out last, so its listeners find the pane
    // already up to date.
    m_undoError = std::move(error);
    m_undoing = false;
    refresh();
    Q_EMIT undoFinished();
}

} // namespace tmk
