/*
 * Builds the tray popover once and then updates it in two ways: refresh() sets values on lasting
 * widgets in the header and the auto-approve row, while the cards and recent calls are thrown away
 * and rebuilt from the services' lists. Signals from the store, approvals, activity and service
 * choose which of these runs. Clicks go the other way, to the approval center, the pause helper or
 * a callback from the options, and the display follows through the signals. Services and callbacks
 * may be missing; the view then shows idle values or does nothing.
 */
#include "ui/shell/MenuBarView.h"

#include "activity/ActivityLog.h"
#include "mcp/McpService.h"
#include "platform/Threads.h"
#include "platform/TimeTexts.h"
#include "safety/ApprovalCenter.h"
#include "safety/AutoApproveWindows.h"
#include "state/Store.h"
#include "ui/shell/Card.h"
#include "ui/shell/Divider.h"
#include "ui/shell/IconTile.h"
#include "ui/shell/MenuBarModel.h"
#include "ui/shell/PauseSwitch.h"
#include "ui/shell/SectionLabel.h"
#include "ui/shell/SettingsCommand.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/TextStyle.h"
#include "ui/shell/TierPill.h"
#include "ui/shell/WindowOpener.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace tmk {

namespace {

// A card's amber wash, radius 9.
class CardBackground : public QFrame {
public:
    using QFrame::QFrame;

protected:
    // The base class's painting is not called, so no QFrame border appears, just the tinted panel.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintTintedPanel(painter, QRectF(rect()), Theme::amber(), 0.1f);
    }
};

// The 7 px status circle of a recent row.
class Dot : public QWidget {
public:
    // The colour is fixed for the dot's lifetime; a call that changes status gets a new dot when
    // rebuildRecent() runs on eventsChanged.
    explicit Dot(QColor colour, QWidget* parent = nullptr) : QWidget(parent), m_colour(colour) { setFixedSize(7, 7); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_colour);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_colour;
};

// The button shows an icon without text, so the name has to serve as both tooltip and accessible
// name.
QToolButton* symbolButton(const QString& symbol, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(symbols::icon(symbol, Theme::current().secondary));
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

QPushButton* smallButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setAccessibleName(text);
    QFont font = button->font();
    font.setPixelSize(Theme::pixelSize(Theme::TextStyle::Subheadline));
    button->setFont(font);
    button->setAutoDefault(false);
    return button;
}

// Empties a layout whose items are plain widgets, which holds for the cards and the recent rows. A
// nested layout's widgets would not be deleted by it.
void clear(QVBoxLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        // takeAt() hands over the layout item but not its widget, so each is disposed of
        // separately. The widget goes later because a rebuild can be reached from a click on one
        // of its own buttons, whose signal is then still being delivered.
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
}

} // namespace

// As a Qt::Popup window it closes on a click outside and grabs mouse and keyboard while open,
// which matters to answer() when another dialog has to appear.
MenuBarView::MenuBarView(Options options, QWidget* parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), m_options(std::move(options))
{
    setObjectName(QStringLiteral("popover"));
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    setFixedWidth(width);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    m_headerTile = new IconTile(menuBar::headerSymbol(false), Theme::accent(), 30, this);
    header->addWidget(m_headerTile, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    titles->addWidget(makeLabel(QStringLiteral("Tandemark"), Theme::TextStyle::Headline, Tone::Primary, this));
    m_status = makeLabel(QString(), Theme::TextStyle::Caption, Tone::Secondary, this);
    m_status->setObjectName(QStringLiteral("status"));
    titles->addWidget(m_status);
    header->addLayout(titles);
    header->addStretch();
    m_runSwitch = new QCheckBox(this);
    m_runSwitch->setObjectName(QStringLiteral("runSwitch"));
    // clicked reports the user's action and not setChecked(), so refresh() can set the box without
    // pausing or resuming anything. Checked means running, hence the negation: unticking passes
    // true for paused.
    connect(m_runSwitch, &QCheckBox::clicked, this, [this](bool on) {
        if (m_options.store && m_options.approvals)
            setAllPaused(*m_options.store, *m_options.approvals, !on);
    });
    header->addWidget(m_runSwitch, 0, Qt::AlignVCenter);
    column->addLayout(header);

    // Auto-approve.
    auto* autoRow = new QHBoxLayout;
    m_autoIcon = new QLabel(this);
    m_autoText = makeLabel(QString(), Theme::TextStyle::Caption, Tone::Primary, this);
    m_autoText->setObjectName(QStringLiteral("autoApproveText"));
    m_autoMenu = new QToolButton(this);
    m_autoMenu->setObjectName(QStringLiteral("autoApproveMenu"));
    m_autoMenu->setPopupMode(QToolButton::InstantPopup);
    m_autoMenu->setAutoRaise(true);
    m_autoMenu->setFocusPolicy(Qt::StrongFocus);
    m_autoMenu->setFont(Theme::font(Theme::TextStyle::Caption));
    auto* autoMenu = new QMenu(m_autoMenu);
    // The entries are made anew at each opening, so they reflect the state at that moment.
    // Clearing first keeps the previous opening's entries from piling up.
    connect(autoMenu, &QMenu::aboutToShow, this, [this, autoMenu] {
        autoMenu->clear();
        if (m_options.autoApproveMenu)
            m_options.autoApproveMenu(autoMenu);
    });
    m_autoMenu->setMenu(autoMenu);
    autoRow->addWidget(m_autoIcon);
    autoRow->addWidget(m_autoText);
    autoRow->addStretch();
    autoRow->addWidget(m_autoMenu);
    column->addLayout(autoRow);

    m_cards = new QWidget(this);
    m_cardsLayout = new QVBoxLayout(m_cards);
    m_cardsLayout->setContentsMargins(0, 0, 0, 0);
    m_cardsLayout->setSpacing(12);
    column->addWidget(m_cards);

    column->addWidget(new SectionLabel(QStringLiteral("Recent"), this));
    m_recent = new QWidget(this);
    m_recentLayout = new QVBoxLayout(m_recent);
    m_recentLayout->setContentsMargins(0, 0, 0, 0);
    m_recentLayout->setSpacing(6);
    column->addWidget(m_recent);

    column->addWidget(new Divider(this));

    auto* bottom = new QHBoxLayout;
    auto* open = new QPushButton(QStringLiteral("Open Tandemark"), this);
    open->setObjectName(QStringLiteral("openMain"));
    open->setAutoDefault(false);
    connect(open, &QPushButton::clicked, this, [] { WindowOpener::shared().open(QStringLiteral("main")); });
    bottom->addWidget(open);
    bottom->addStretch();
    auto* settings = new SettingsButton(QStringLiteral("Settings"), QStringLiteral("gearshape"), this);
    settings->setFocusPolicy(Qt::StrongFocus);
    bottom->addWidget(settings);
    QToolButton* power = symbolButton(QStringLiteral("power"), QStringLiteral("Quit Tandemark"), this);
    power->setObjectName(QStringLiteral("quit"));
    // The popover is closed before the callback runs, so its grab is gone by the time quitting
    // begins.
    connect(power, &QToolButton::clicked, this, [this] {
        hide();
        if (m_options.quit)
            m_options.quit();
    });
    bottom->addWidget(power);
    column->addLayout(bottom);

    if (m_options.store) {
        connect(m_options.store, &Store::pausedChanged, this, &MenuBarView::refresh);
        connect(m_options.store, &Store::safetyDefaultsChanged, this, &MenuBarView::refresh);
    }
    // This signal needs no separate connection to refresh(), because rebuildCards() calls it on
    // both of its ways out.
    if (m_options.approvals)
        connect(m_options.approvals, &ApprovalCenter::pendingChanged, this, &MenuBarView::rebuildCards);
    if (m_options.activity) {
        connect(m_options.activity, &ActivityLog::eventsChanged, this, &MenuBarView::rebuildRecent);
        connect(m_options.activity, &ActivityLog::liveClientsChanged, this, &MenuBarView::refresh);
    }
    if (m_options.service)
        connect(m_options.service, &McpService::socketRunningChanged, this, &MenuBarView::refresh);
    // Fills the popover from the current values, since the connections above report nothing by
    // themselves until something changes.
    refresh();
    rebuildCards();
    rebuildRecent();
}

// The options can supply the clock; otherwise it is the system time. Both the auto-approve summary
// and the relative times go through here, so they follow the same clock.
QDateTime MenuBarView::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTime();
}

// Time passes without a signal, so the auto-approve summary and the relative times can be out of
// date after the popover was closed. Both are redone before it appears; the cards hold no
// clock-dependent text and stay as they are.
void MenuBarView::showEvent(QShowEvent* event)
{
    refresh();
    rebuildRecent();
    QWidget::showEvent(event);
}

// Safe to repeat at any time after construction has made the widgets, since it just sets values on
// them. A missing store reads as not paused, a missing service as not running and a missing
// activity log as zero clients.
void MenuBarView::refresh()
{
    const Theme& theme = Theme::current();
    const bool paused = m_options.store && m_options.store->paused();
    const bool running = m_options.service && m_options.service->socketRunning();
    const int live = m_options.activity ? int(m_options.activity->liveClients().size()) : 0;
    m_headerTile->setSymbol(menuBar::headerSymbol(paused));
    m_headerTile->setColor(menuBar::headerColour(paused, theme));
    m_status->setText(menuBar::statusText(paused, running, live));
    // The box is ticked while apps may run, the opposite of the store's flag. The tooltip and
    // accessible name describe what a click would do next, so both change with it.
    m_runSwitch->setChecked(!paused);
    m_runSwitch->setToolTip(menuBar::runSwitchToolTip(paused));
    m_runSwitch->setAccessibleName(menuBar::runSwitchToolTip(paused));

    // The presence of a summary decides everything in this row: icon, colour, text and menu title.
    // Without a store there is none, and the row reads as off.
    const std::optional<QString> summary =
        m_options.store ? autoApproveSummary(m_options.store->safetyDefaults().autoApprove, now(), m_options.calendar) : std::nullopt;
    const bool active = summary.has_value();
    const int side = Theme::pixelSize(Theme::TextStyle::Body);
    m_autoIcon->setPixmap(symbols::icon(menuBar::autoApproveSymbol(active), active ? Theme::violet() : theme.secondary).pixmap(side, side));
    m_autoText->setText(menuBar::autoApproveText(summary));
    m_autoMenu->setText(menuBar::autoApproveMenuTitle(active));
    m_autoMenu->setAccessibleName(menuBar::autoApproveMenuTitle(active));
}

// Replaces the whole card area from the pending list, cut to the first few by menuBar::cards().
// Every path ends in refresh(), so the header follows each change of the approvals.
void MenuBarView::rebuildCards()
{
    clear(m_cardsLayout);
    const QList<ApprovalRequest> shown = m_options.approvals ? menuBar::cards(m_options.approvals->pending()) : QList<ApprovalRequest>{};
    // Hiding the container, and not merely emptying it, also removes the column spacing it would
    // otherwise take.
    m_cards->setVisible(!shown.isEmpty());
    if (shown.isEmpty()) {
        refresh();
        return;
    }
    m_cardsLayout->addWidget(new SectionLabel(QStringLiteral("Waiting for you"), m_cards));
    for (const ApprovalRequest& request : shown) {
        auto* card = new CardBackground(m_cards);
        card->setObjectName(QStringLiteral("card-") + request.id.toString(QUuid::WithoutBraces));
        auto* inside = new QVBoxLayout(card);
        inside->setContentsMargins(10, 10, 10, 10);
        inside->setSpacing(6);
        auto* top = new QHBoxLayout;
        QLabel* title = makeLabel(QString(), Theme::TextStyle::Callout, Tone::Primary, card);
        title->setFont(Theme::font(Theme::TextStyle::Callout, QFont::DemiBold));
        // The semibold font is set before measuring, because the elision depends on the real glyph
        // widths; measured in the lighter font, a title could come out wider than 230 px.
        title->setText(QFontMetrics(title->font()).elidedText(request.title, Qt::ElideRight, 230));
        title->setObjectName(QStringLiteral("cardTitle"));
        top->addWidget(title);
        top->addStretch();
        // The tier is optional, and a request without one gets no pill.
        if (request.tier)
            top->addWidget(new TierPill(*request.tier, card));
        inside->addLayout(top);
        QLabel* detail = makeLabel(menuBar::cardDetail(request), Theme::TextStyle::Caption, Tone::Secondary, card);
        detail->setObjectName(QStringLiteral("cardDetail"));
        detail->setWordWrap(true);
        // At most two lines at the card's inner width.
        const QFontMetrics metrics(detail->font());
        // Takes off the popover's side margins, 2 x 14 = 28, and the card's own, 2 x 10 = 20. A
        // change to either margin has to be repeated here, or the text is measured at the wrong
        // width.
        const int inner = width - 28 - 20;
        // The 10000 px height is just ample room, so the result is the full wrapped height of the
        // text.
        const int needed = metrics.boundingRect(QRect(0, 0, inner, 10000), Qt::TextWordWrap, detail->text()).height();
        // With a line spacing of 15, five wrapped lines need about 75 px and are cut to 30, while
        // a single line keeps its own smaller height.
        detail->setFixedHeight(qMin(needed, metrics.lineSpacing() * 2));
        inside->addWidget(detail);
        auto* buttons = new QHBoxLayout;
        QPushButton* details = smallButton(QStringLiteral("Details"), card);
        details->setObjectName(QStringLiteral("details"));
        connect(details, &QPushButton::clicked, this, [this] {
            if (m_options.showPanel)
                m_options.showPanel();
        });
        QPushButton* decline = smallButton(QStringLiteral("Decline"), card);
        decline->setObjectName(QStringLiteral("decline"));
        QPushButton* approve = smallButton(QStringLiteral("Approve"), card);
        approve->setObjectName(QStringLiteral("approve"));
        approve->setDefault(true);
        // The request is captured by value: the list it comes from is local to this method and
        // gone before a button can be clicked.
        connect(decline, &QPushButton::clicked, this, [this, request] { answer(request, false); });
        connect(approve, &QPushButton::clicked, this, [this, request] { answer(request, true); });
        buttons->addWidget(details);
        buttons->addStretch();
        buttons->addWidget(decline);
        buttons->addWidget(approve);
        inside->addLayout(buttons);
        m_cardsLayout->addWidget(card);
    }
    refresh();
}

// Replaces all the rows from the newest events. A missing activity log and an empty one look the
// same and give the single "No calls yet." line.
void MenuBarView::rebuildRecent()
{
    clear(m_recentLayout);
    const QList<ActivityEvent> events = m_options.activity ? menuBar::recent(m_options.activity->events()) : QList<ActivityEvent>{};
    if (events.isEmpty()) {
        QLabel* none = makeLabel(menuBar::noCallsText, Theme::TextStyle::Callout, Tone::Secondary, m_recent);
        none->setObjectName(QStringLiteral("noCalls"));
        m_recentLayout->addWidget(none);
        return;
    }
    const Theme& theme = Theme::current();
    // Taken once for the whole list, so all rows measure their age against the same moment.
    const QDateTime at = now();
    for (const ActivityEvent& event : events) {
        auto* row = new QWidget(m_recent);
        row->setObjectName(QStringLiteral("recent-") + event.id.toString(QUuid::WithoutBraces));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(new Dot(menuBar::statusColour(event.status, theme), row), 0, Qt::AlignVCenter);
        QLabel* title = makeLabel(QString(), Theme::TextStyle::Caption, Tone::Primary, row);
        // Measured with the label's own font and cut at 220 px, which keeps a long title from
        // pushing the time off the row.
        title->setText(QFontMetrics(title->font()).elidedText(event.title, Qt::ElideRight, 220));
        title->setObjectName(QStringLiteral("recentTitle"));
        line->addWidget(title);
        line->addStretch();
        QLabel* when = makeLabel(relativeTimeText(event.startedAt, at, m_options.calendar.zone, m_options.calendar.locale),
                                 Theme::TextStyle::Caption2, Tone::Tertiary, row);
        when->setObjectName(QStringLiteral("recentTime"));
        line->addWidget(when);
        m_recentLayout->addWidget(row);
    }
}

// Sends the decision and returns without waiting for the outcome. The card is not removed here; it
// goes when pendingChanged triggers rebuildCards().
void MenuBarView::answer(const ApprovalRequest& request, bool approve)
{
    if (!m_options.approvals)
        return;
    // The owner check's dialog needs the keyboard and pointer a popup holds.
    if (approve && request.requireAuth)
        hide();
    const ApprovalAnswer answer = approve ? ApprovalAnswer::approve(ApprovalAnswer::youOnThisComputer) : ApprovalAnswer::deny(menuBar::declinedText);
    // The coroutine takes its values as parameters because those are copied into its frame,
    // whereas captures would stay in the temporary lambda and be gone after the first suspension.
    // It therefore does not depend on this view or the request still existing, but the approval
    // center must outlive it.
    [](ApprovalCenter* center, QUuid id, ApprovalAnswer given) -> Detached { co_await center->answer(id, given); }(m_options.approvals, request.id,
                                                                                                                   answer);
}

} // namespace tmk
