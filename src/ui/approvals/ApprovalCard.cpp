/*
 * Builds the widget that puts one request to the user and sends the answer to the approval center.
 * The constructor stacks header, optional preview, optional input and footer, then starts the
 * countdown timer and puts an event filter on the card and its children. Button clicks and
 * accepted keys end in the same send(), where m_working lets out one answer at a time. The filter
 * reports focus and mouse events to ApprovalKeys, which decides whether Return or Escape counts.
 * The requester line and the answer buttons each rearrange their own child widgets between a wide
 * and a narrow form.
 */
#include "ui/approvals/ApprovalCard.h"

#include "platform/Threads.h"
#include "safety/ApprovalCenter.h"
#include "ui/approvals/ApprovalCardTexts.h"
#include "ui/approvals/FirstFit.h"
#include "ui/shell/Card.h"
#include "ui/shell/CodeBlock.h"
#include "ui/shell/DiffView.h"
#include "ui/shell/IconTile.h"
#include "ui/shell/MiniTable.h"
#include "ui/shell/RiskBadge.h"
#include "ui/shell/SectionLabel.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Tag.h"
#include "ui/shell/TextStyle.h"
#include "ui/shell/Theme.h"
#include "ui/shell/TierPill.h"

#include <QApplication>
#include <QDir>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tmk {

namespace {

// A symbol and a text in one row.
QWidget* symbolLine(const QString& symbol, const QColor& symbolColour, const QString& text, Theme::TextStyle style,
                    Tone tone, QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* icon = new QLabel(line);
    const int size = Theme::pixelSize(style) + 2;
    icon->setPixmap(symbols::icon(symbol, symbolColour).pixmap(size, size));
    row->addWidget(icon, 0, Qt::AlignTop);
    QLabel* label = makeLabel(text, style, tone, line);
    label->setWordWrap(true);
    row->addWidget(label, 1);
    return line;
}

// One line of text cut in the middle to its width; the whole text as tooltip.
class MiddleElidedLabel : public QLabel {
public:
    MiddleElidedLabel(QString text, QWidget* parent) : QLabel(parent), m_full(std::move(text))
    {
        setToolTip(m_full);
        setAccessibleName(m_full);
        // The Ignored policy keeps a long path from widening the card, and the zero minimum width
        // below lets the label shrink under its text's width, so the text is cut instead.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(m_full);
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        // Cuts from m_full and not from text(), which may already be shortened; otherwise a label
        // that grew again could not get its lost characters back.
        setText(fontMetrics().elidedText(m_full, Qt::ElideMiddle, width()));
    }

private:
    QString m_full;
};

// The accent-tinted rounded box behind a preview.
class PreviewBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintTintedPanel(painter, QRectF(rect()), Theme::accent(), 0.06f);
    }
};

// Sets up what the answers share. Auto-default is off because in a dialog Return could otherwise
// click such a button while the focus is outside the card, where the card's event filter does not
// see the key.
QPushButton* answerButton(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAccessibleName(text);
    button->setAutoDefault(false);
    button->setMinimumHeight(30);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

} // namespace

// The requester: "<app> wants to" with the risk badge and tier pill in one row, or the words
// above the badges when the row does not fit.
class RequesterLine : public FirstFit {
public:
    // Creates the widgets of both arrangements up front, and arrange() picks which to show. m_both
    // repeats the words of m_name and m_wants as one wrapping label for the narrow form. m_pill
    // stays null for a request without a tier, so each use checks it.
    RequesterLine(const ApprovalRequest& request, QWidget* parent) : FirstFit(parent)
    {
        QFont semibold = Theme::font(Theme::TextStyle::Caption, QFont::DemiBold);
        m_name = new QLabel(request.clientName, this);
        m_name->setFont(semibold);
        m_name->setObjectName(QStringLiteral("requester"));
        QPalette accent = m_name->palette();
        accent.setColor(QPalette::WindowText, Theme::accent());
        m_name->setPalette(accent);
        m_wants = makeLabel(QStringLiteral("wants to"), Theme::TextStyle::Caption, Tone::Secondary, this);
        m_both = new QLabel(request.clientName + QStringLiteral(" wants to"), this);
        m_both->setFont(semibold);
        m_both->setPalette(accent);
        m_both->setWordWrap(true);
        m_badge = new RiskBadge(request.risk, this);
        if (request.tier)
            m_pill = new TierPill(*request.tier, this);
        // Comes last because the overrides below dereference the widgets made above. It is called
        // here and not in the base constructor, where virtual calls would not reach this class.
        start();
    }

protected:
    int wideWidth() const override
    {
        // The 6 px gaps must match the spacing in arrange(). Hints of 50, 55 and 60 with a pill of
        // 40 need 50+6+55+6+60+6+40 = 223 px.
        int width = m_name->sizeHint().width() + 6 + m_wants->sizeHint().width() + 6 + m_badge->sizeHint().width();
        if (m_pill)
            width += 6 + m_pill->sizeHint().width();
        return width;
    }
    int narrowWidth() const override
    {
        int badges = m_badge->sizeHint().width() + (m_pill ? 6 + m_pill->sizeHint().width() : 0);
        return std::min(badges, 120) + 0 * m_both->minimumSizeHint().width();
    }
    void arrange(bool wide) override
    {
        // A widget holds one layout at a time, so the old one must go before the next is
        // installed. Deleting it leaves the labels and badges alive, as they are children of this
        // widget and not of the layout. With no layout yet, deleting null does nothing.
        delete layout();
        if (wide) {
            auto* row = new QHBoxLayout(this);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(6);
            row->addWidget(m_name);
            row->addWidget(m_wants);
            row->addWidget(m_badge);
            if (m_pill)
                row->addWidget(m_pill);
            row->addStretch(1);
            m_name->show();
            m_wants->show();
            m_both->hide();
        } else {
            auto* column = new QVBoxLayout(this);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(4);
            column->addWidget(m_both);
            auto* badges = new QHBoxLayout;
            badges->setSpacing(6);
            badges->addWidget(m_badge);
            if (m_pill)
                badges->addWidget(m_pill);
            badges->addStretch(1);
            column->addLayout(badges);
            m_name->hide();
            m_wants->hide();
            m_both->show();
        }
    }

private:
    QLabel* m_name;
    QLabel* m_wants;
    QLabel* m_both;
    RiskBadge* m_badge;
    TierPill* m_pill = nullptr;
};

// Decline, Always allow and Approve in one row after a flexible space, or Approve across the
// width above the other two.
class AnswerButtons : public FirstFit {
public:
    // The buttons are made once and moved between layouts, so the connections the card makes to
    // them survive a change of width. A destructive request gets no Always allow button: the
    // pointer stays null and its users must check it.
    AnswerButtons(const ApprovalRequest& request, QWidget* parent) : FirstFit(parent)
    {
        const bool destructive = request.risk == Risk::Destructive;
        decline = answerButton(QStringLiteral("Decline"), QStringLiteral("decline"), this);
        decline->setMinimumWidth(70);
        QPalette red = decline->palette();
        red.setColor(QPalette::ButtonText, Theme::red());
        decline->setPalette(red);
        if (!destructive) {
            always = answerButton(QStringLiteral("Always allow"), QStringLiteral("alwaysAllow"), this);
            always->setToolTip(approvalCard::alwaysAllowTooltip(request.clientName, request.connectionName));
        }
        approve = answerButton(QStringLiteral("Approve"), QStringLiteral("approve"), this);
        approve->setMinimumWidth(90);
        const QString symbol = request.requireAuth ? QStringLiteral("touchid") : QStringLiteral("checkmark");
        approve->setProperty("symbol", symbol);
        approve->setIcon(symbols::icon(symbol, Qt::white));
        const QColor tint = destructive ? Theme::red() : Theme::accent();
        approve->setProperty("tint", tint);
        // Fills in the tint, a darker shade for pressed and the tint at 40% opacity for disabled.
        // The last is written as HexArgb because the plain name() form drops the alpha, and a
        // disabled button would then look enabled.
        approve->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; border: none;"
                                              " border-radius: 6px; padding: 5px 14px; font-weight: 600; }"
                                              "QPushButton:pressed { background-color: %2; }"
                                              "QPushButton:disabled { background-color: %3; }")
                                   .arg(tint.name(), tint.darker(120).name(),
                                        QColor::fromRgbF(tint.redF(), tint.greenF(), tint.blueF(), 0.4f).name(QColor::HexArgb)));
        start();
    }

    QPushButton* decline;
    QPushButton* always = nullptr;
    QPushButton* approve;

protected:
    int wideWidth() const override
    {
        // Counts the 10 px gaps of arrange() and 40 px on top. Hints of 80 (decline), 110 (always)
        // and 100 (approve) give 80+10+100+10+110+40 = 350, or 230 without Always allow.
        int width = decline->sizeHint().width() + 10 + approve->sizeHint().width();
        if (always)
            width += 10 + always->sizeHint().width();
        return width + 40;
    }
    int narrowWidth() const override
    {
        const int lower = decline->minimumSizeHint().width() + (always ? 8 + always->minimumSizeHint().width() : 0);
        return std::max(lower, approve->minimumSizeHint().width());
    }
    void arrange(bool wide) override
    {
        delete layout();
        if (wide) {
            auto* row = new QHBoxLayout(this);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(10);
            row->addStretch(1);
            for (QPushButton* button : {decline, always, approve})
                if (button) {
                    // The policy is set again at each switch because the buttons are reused.
                    // Preferred leaves the spare width to the stretch in front; the narrow form
                    // goes back to Expanding so that the buttons fill the width.
                    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
                    row->addWidget(button);
                }
        } else {
            auto* column = new QVBoxLayout(this);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(8);
            approve->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            column->addWidget(approve);
            auto* lower = new QHBoxLayout;
            lower->setSpacing(8);
            for (QPushButton* button : {decline, always})
                if (button) {
                    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
                    lower->addWidget(button, 1);
                }
            column->addLayout(lower);
        }
    }
};

// Member order matters: seconds() reads m_options through now(), so m_options must stay declared
// before m_keys. The body reads the members because request and options have been moved from.
// m_keys starts its one-second wait at construction. The center is held by reference and must
// outlive the card.
ApprovalCard::ApprovalCard(ApprovalRequest request, bool compact, ApprovalCenter& center, Options options,
                           QWidget* parent)
    : QWidget(parent)
    , m_request(std::move(request))
    , m_compact(compact)
    , m_center(center)
    , m_options(std::move(options))
    , m_keys(seconds())
{
    setObjectName(QStringLiteral("approvalCard"));
    // Lets the card itself take the focus, so a click on a part that takes none, such as a plain
    // label, can still bring the focus in as the user's own doing.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(m_request.title);
    const int margin = compact ? 16 : 20;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(14);
    column->addWidget(makeHeader());
    if (m_request.preview)
        column->addWidget(makePreview(*m_request.preview));
    if (!m_request.input.isEmpty())
        column->addWidget(makeInput());
    column->addWidget(makeFooter());

    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &ApprovalCard::tick);
    m_timer->start();
    // The timer first fires after a second, so the countdown is filled in at once. watch() must
    // follow the building of the sections, since it covers only children that exist when it runs.
    tick();
    watch(this);
}

ApprovalCard::~ApprovalCard() = default;

QDateTime ApprovalCard::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc();
}

double ApprovalCard::seconds() const
{
    return double(now().toMSecsSinceEpoch()) / 1000.0;
}

QWidget* ApprovalCard::makeHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    const QString symbol = m_request.risk == Risk::Destructive ? QStringLiteral("exclamationmark.triangle.fill")
                                                               : QStringLiteral("hand.raised.fill");
    auto* tile = new IconTile(symbol, RiskBadge::colour(m_request.risk), 40, header);
    tile->setObjectName(QStringLiteral("riskTile"));
    row->addWidget(tile, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel* title = makeLabel(m_request.title, Theme::TextStyle::Headline, Tone::Primary, header);
    title->setObjectName(QStringLiteral("title"));
    title->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(new RequesterLine(m_request, header));

    const QString home = m_options.home.isEmpty() ? QDir::homePath() : m_options.home;
    const QString program = approvalCard::programText(m_request.verifiedIdentity, home);
    QLabel* programLabel = nullptr;
    // programText() makes the same test for an empty identity, so text and label always match. The
    // warning wraps to stay readable in full, while a path is cut in the middle, which keeps its
    // start and its file name visible.
    if (m_request.verifiedIdentity.isEmpty()) {
        programLabel = new QLabel(program, header);
        programLabel->setFont(Theme::font(Theme::TextStyle::Caption));
        programLabel->setWordWrap(true);
        QPalette amber = programLabel->palette();
        amber.setColor(QPalette::WindowText, Theme::amber());
        programLabel->setPalette(amber);
    } else {
        programLabel = new MiddleElidedLabel(program, header);
        programLabel->setFont(Theme::monoCaption());
        styleLabel(programLabel, Tone::Secondary);
    }
    programLabel->setObjectName(QStringLiteral("program"));
    texts->addWidget(programLabel);

    if (!m_request.reason.isEmpty()) {
        QLabel* reason = makeLabel(m_request.reason, Theme::TextStyle::Caption, Tone::Secondary, header);
        reason->setObjectName(QStringLiteral("reason"));
        reason->setWordWrap(true);
        texts->addWidget(reason);
    }
    row->addLayout(texts, 1);

    m_countdown = new QLabel(header);
    m_countdown->setObjectName(QStringLiteral("countdown"));
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPixelSize(Theme::pixelSize(Theme::TextStyle::Caption));
    m_countdown->setFont(digits);
    row->addWidget(m_countdown, 0, Qt::AlignTop);
    return header;
}

QWidget* ApprovalCard::makePreview(const ApprovalPreview& preview)
{
    auto* box = new PreviewBox(this);
    box->setObjectName(QStringLiteral("preview"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto* summary = new QHBoxLayout;
    summary->setSpacing(8);
    auto* eye = new QLabel(box);
    eye->setPixmap(symbols::icon(QStringLiteral("eye"), Theme::accent()).pixmap(16, 16));
    summary->addWidget(eye);
    QLabel* text = makeLabel(preview.summary, Theme::TextStyle::Callout, Tone::Primary, box);
    text->setFont(Theme::font(Theme::TextStyle::Callout, QFont::DemiBold));
    text->setWordWrap(true);
    text->setObjectName(QStringLiteral("previewSummary"));
    summary->addWidget(text, 1);
    auto* undo = m_request.undoable ? new Tag(QStringLiteral("Can be undone"), Theme::green(), box)
                                    : new Tag(QStringLiteral("Can't be undone"), Theme::red(), box);
    undo->setObjectName(QStringLiteral("undoTag"));
    summary->addWidget(undo);
    column->addLayout(summary);

    switch (approvalCard::previewBody(preview)) {
    case approvalCard::PreviewBody::Diff: {
        // Both dereferences rely on previewBody(), which returns Diff only when before and after
        // are set.
        auto* diff = new DiffView(*preview.before, *preview.after, m_compact ? 160 : 260, box);
        diff->setObjectName(QStringLiteral("previewDiff"));
        column->addWidget(diff);
        break;
    }
    case approvalCard::PreviewBody::Table: {
        auto* table = new MiniTable(preview.columns, preview.rows, box);
        table->setObjectName(QStringLiteral("previewTable"));
        column->addWidget(table);
        if (const std::optional<QString> more = approvalCard::moreRowsText(preview)) {
            QLabel* line = makeLabel(*more, Theme::TextStyle::Caption, Tone::Secondary, box);
            line->setObjectName(QStringLiteral("moreRows"));
            column->addWidget(line);
        }
        break;
    }
    case approvalCard::PreviewBody::None:
        break;
    }
    if (preview.note) {
        QWidget* note = symbolLine(QStringLiteral("info.circle"), Theme::current().secondary, *preview.note,
                                   Theme::TextStyle::Caption, Tone::Secondary, box);
        note->setObjectName(QStringLiteral("previewNote"));
        column->addWidget(note);
    }
    return box;
}

QWidget* ApprovalCard::makeInput()
{
    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("input"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* label = new SectionLabel(approvalCard::inputLabel(m_request.plug, m_request.tool), block);
    label->setObjectName(QStringLiteral("inputLabel"));
    column->addWidget(label);
    auto* code = new CodeBlock(m_request.input, m_compact ? 90 : 160, block);
    code->setObjectName(QStringLiteral("inputCode"));
    column->addWidget(code);
    return block;
}

// Holds all the answers in one container, so that setWorking() can disable them with one call
// while the rest of the card stays as it is. The connections name the card as their context and
// end with it.
QWidget* ApprovalCard::makeFooter()
{
    m_footer = new QWidget(this);
    m_footer->setObjectName(QStringLiteral("footer"));
    auto* column = new QVBoxLayout(m_footer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    if (m_request.requireAuth) {
        QWidget* line = symbolLine(QStringLiteral("touchid"), Theme::current().secondary, approvalCard::needsPassword,
                                   Theme::TextStyle::Caption, Tone::Secondary, m_footer);
        line->setObjectName(QStringLiteral("needsPassword"));
        column->addWidget(line);
    }
    m_buttons = new AnswerButtons(m_request, m_footer);
    m_buttons->setObjectName(QStringLiteral("buttons"));
    column->addWidget(m_buttons);
    connect(m_buttons->decline, &QPushButton::clicked, this,
            [this] { send(ApprovalAnswer::deny(approvalCard::declinedByUser)); });
    if (m_buttons->always)
        connect(m_buttons->always, &QPushButton::clicked, this,
                [this] { send(ApprovalAnswer::approveAlways(ApprovalAnswer::youOnThisComputer)); });
    connect(m_buttons->approve, &QPushButton::clicked, this,
            [this] { send(ApprovalAnswer::approve(ApprovalAnswer::youOnThisComputer)); });
    return m_footer;
}

// Works from the deadline on each call instead of counting down, so late timer ticks do not add up
// to an error. Once the deadline has passed it shows 0:00 and sends nothing.
void ApprovalCard::tick()
{
    const approvalCard::Countdown left = approvalCard::countdown(m_request.deadline, now());
    m_countdown->setText(left.text);
    m_countdown->setProperty("urgent", left.urgent);
    QPalette palette = m_countdown->palette();
    palette.setColor(QPalette::WindowText, left.urgent ? Theme::red() : Theme::current().secondary);
    m_countdown->setPalette(palette);
}

// Returns early on an unchanged state, so workingChanged is emitted only for a real change.
// Disabling the footer stops clicks; keys are held back by m_working itself.
void ApprovalCard::setWorking(bool working)
{
    if (m_working == working)
        return;
    m_working = working;
    m_footer->setEnabled(!working);
    Q_EMIT workingChanged(working);
}

void ApprovalCard::send(const ApprovalAnswer& answer)
{
    // Clicks, keys and outside callers all come through here, so the guard sits here: a second
    // answer while one is open is dropped, not queued.
    if (m_working)
        return;
    // Must precede the call: an answer that returned without suspending would otherwise run
    // setWorking(false) first and leave the card greyed out.
    setWorking(true);
    // The card may be gone when the answer returns (its request left the list meanwhile).
    [](QPointer<ApprovalCard> card, ApprovalCenter* center, QUuid id, ApprovalAnswer given) -> Detached {
        // The coroutine gets everything as parameters, which are copied into its frame. Captures
        // would live in the lambda object, which is gone at the end of the statement, and would
        // dangle after a suspension. The QPointer turns null when the card is destroyed.
        auto answering = center->answer(id, std::move(given));
        co_await answering;
        if (card)
            card->setWorking(false);
    }(QPointer<ApprovalCard>(this), &m_center, m_request.id, answer);
}

// Key and focus events go to the child that holds the focus, so a filter on the card alone would
// miss them. findChildren() searches the whole tree below the widget.
void ApprovalCard::watch(QWidget* widget)
{
    widget->installEventFilter(this);
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->installEventFilter(this);
}

// Runs each time the card is shown, so showing it again restarts the delay for window activation,
// but not the one m_keys counts from construction.
void ApprovalCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_windowShownAt = seconds();
}

// Feeds m_keys and takes over Return and Escape for the whole card. With a card built at 100.0 and
// Tab moving the focus in at 100.4, Return at 100.7 is swallowed without effect, and Return at
// 101.2 sends the approval.
bool ApprovalCard::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::FocusIn: {
        // Reasons not listed below, such as a setFocus() call from code, stay Program, which
        // neither arms the keys nor undoes an earlier user action.
        ApprovalKeys::Cause cause = ApprovalKeys::Cause::Program;
        switch (static_cast<QFocusEvent*>(event)->reason()) {
        case Qt::MouseFocusReason:
            cause = ApprovalKeys::Cause::Mouse;
            break;
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
            cause = ApprovalKeys::Cause::Tab;
            break;
        case Qt::ActiveWindowFocusReason:
            // The times passed below decide this case: a window shown at 100.0 and activated at
            // 100.2 does not arm the keys, one activated at 101.5 does.
            cause = ApprovalKeys::Cause::Activation;
            break;
        default:
            break;
        }
        m_keys.focusIn(cause, seconds(), m_windowShownAt);
        break;
    }
    case QEvent::FocusOut: {
        // Focus moving between the card's own parts keeps it.
        QWidget* next = QApplication::focusWidget();
        // Qt has already moved focusWidget() on when this event arrives. Null means no widget of
        // the application has the focus, as when its window is deactivated, and that disarms the
        // keys too.
        if (!next || (next != this && !isAncestorOf(next)))
            m_keys.focusOut();
        break;
    }
    case QEvent::MouseButtonPress:
        // Matters when the focus came in by program: the press then makes it the user's own.
        // Without focus in the card, pressed() changes nothing.
        m_keys.pressed();
        break;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool approve = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const bool decline = key->key() == Qt::Key_Escape;
        if (!approve && !decline)
            break;
        // Enter on the keypad carries KeypadModifier, so that one is let through. With another
        // modifier, such as Shift, the key is no answer and goes on to the widget.
        if (key->modifiers() & ~Qt::KeypadModifier)
            break;
        if (m_keys.accepts(seconds()) && !m_working) {
            if (approve)
                send(ApprovalAnswer::approve(ApprovalAnswer::youOnThisComputer));
            else
                send(ApprovalAnswer::deny(approvalCard::declinedByUser));
        }
        return true; // never reaches a button or the window, armed or not
    }
    default:
        break;
    }
    // Focus and mouse events are only observed. Returning true for them would keep them from the
    // widgets, and the buttons would no longer react to presses.
    Q_UNUSED(watched);
    return false;
}

} // namespace tmk
