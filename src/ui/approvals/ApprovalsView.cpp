/*
 * Lays out the approvals screen, with a card for each waiting request above a filtered, paged list
 * of past decisions. The cards follow the center's pendingChanged through refreshCards(), which
 * keeps the frames of requests still waiting; the list follows the model's changed through
 * refreshHistory(), which rebuilds its rows. Picker, filter bar and pager write to the model, and
 * the rows change when the model signals back. The constructor starts no load; the first
 * showEvent() does.
 */
#include "ui/approvals/ApprovalsView.h"

#include "activity/ActivityLog.h"
#include "hub/Hub.h"
#include "safety/ApprovalCenter.h"
#include "ui/activity/HistoryFilterBar.h"
#include "ui/activity/Pager.h"
#include "ui/approvals/FirstFit.h"
#include "ui/shell/Card.h"
#include "ui/shell/Divider.h"
#include "ui/shell/EmptyStateView.h"
#include "ui/shell/EventRow.h"
#include "ui/shell/RiskBadge.h"
#include "ui/shell/Router.h"
#include "ui/shell/ScreenHeader.h"
#include "ui/shell/SectionLabel.h"
#include "ui/shell/TextStyle.h"
#include "ui/shell/Theme.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tmk {

namespace {

constexpr int kContentWidth = 1100;
constexpr int kSpacing = 22;
// Used both for the label and in wideWidth(), so that the fit test and the real layout agree.
constexpr int kOutcomeWidth = 170;
constexpr int kDividerIndent = 52;

// A waiting request's card on the control background, bordered in its risk colour.
class RiskFrame : public QWidget {
public:
    RiskFrame(Risk risk, QWidget* parent) : QWidget(parent), m_border(RiskBadge::colour(risk))
    {
        m_border.setAlphaF(0.45f);
        setObjectName(QStringLiteral("pendingCard"));
        setProperty("border", m_border);
        auto* column = new QVBoxLayout(this);
        // Keeps the card inside the border, which is 1.5 thick.
        column->setContentsMargins(2, 2, 2, 2);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // Inset by half the pen's width, because a stroke is centred on its path: in a widget 100
        // wide the path runs from 0.75 to 99.25 and the stroke fills 0 to 100, with nothing
        // clipped.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 14, 14);
        painter.fillPath(shape, Theme::current().card);
        painter.setPen(QPen(m_border, 1.5));
        painter.drawPath(shape);
    }

private:
    QColor m_border;
};

// One past decision: the call row with the outcome beside it when both fit, else the row alone.
class HistoryRow : public FirstFit {
public:
    HistoryRow(const ActivityEvent& event, const EventRow::Options& rowOptions, QWidget* parent) : FirstFit(parent)
    {
        row = new EventRow(event, rowOptions, this);
        row->setObjectName(QStringLiteral("historyRow"));
        m_outcome = new QLabel(ApprovalsModel::outcomeText(event), this);
        m_outcome->setObjectName(QStringLiteral("outcome"));
        m_outcome->setFont(Theme::font(Theme::TextStyle::Caption));
        m_outcome->setFixedWidth(kOutcomeWidth);
        m_outcome->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_outcome->setWordWrap(true);
        if (ApprovalsModel::outcomeIsRed(event)) {
            QPalette red = m_outcome->palette();
            red.setColor(QPalette::WindowText, Theme::red());
            m_outcome->setPalette(red);
        } else {
            styleLabel(m_outcome, Tone::Secondary);
        }
        // Comes last: the overrides below read row and m_outcome, and virtual calls made in the
        // base class's constructor would not reach them.
        start();
    }

    // Public because the view connects to its pressed signal.
    EventRow* row;

protected:
    // The 8 is the spacing set in arrange() and must match it: a row needing 400 asks for 400 + 8
    // + 170 = 578.
    int wideWidth() const override { return row->minimumSizeHint().width() + 8 + kOutcomeWidth; }
    int narrowWidth() const override { return row->minimumSizeHint().width(); }
    void arrange(bool wide) override
    {
        // A widget holds one layout at a time, so the old one must go before the new one is set.
        // Deleting a layout leaves its widgets alive, and on the first call there is none, which
        // delete accepts.
        delete layout();
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(row, 1);
        if (wide) {
            line->addWidget(m_outcome);
            m_outcome->show();
        } else {
            // Still a child though outside the layout, so without this it would stay visible at
            // its old place.
            m_outcome->hide();
        }
    }

private:
    QLabel* m_outcome;
};

// Gives the model a log to watch when none was passed. Without a loader the model also reads its
// events from that log, so a null one could not be used.
ApprovalsModel::Options withActivity(ApprovalsModel::Options options)
{
    if (!options.activity)
        options.activity = &Hub::shared().activity();
    return options;
}

} // namespace

ApprovalsView::ApprovalsView() : ApprovalsView(Options{}) {}

// The later initialisers read m_options, since the parameter has been moved from by then;
// m_options must therefore be declared before them.
ApprovalsView::ApprovalsView(Options options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
    , m_approvals(m_options.approvals ? m_options.approvals : &ApprovalCenter::shared())
    , m_router(m_options.router ? m_options.router : &Router::shared())
    , m_model(new ApprovalsModel(withActivity(m_options.history), this))
{
    setObjectName(QStringLiteral("approvalsView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With the bar always there, the content's width stays put as cards and rows come and go.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll);

    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    page->setBackgroundRole(QPalette::Window);
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(Theme::screenPadding, Theme::screenPadding, Theme::screenPadding, Theme::screenPadding);
    auto* contentWidget = new QWidget(page);
    contentWidget->setMaximumWidth(kContentWidth);
    centre->addWidget(contentWidget, 1);
    // Takes the spare width once the content has reached its maximum of 1100, which keeps the
    // content at the left.
    centre->addStretch(0);
    auto* column = new QVBoxLayout(contentWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);
    scroll->setWidget(page);

    column->addWidget(new ScreenHeader(title, subtitle, nullptr, contentWidget));
    if (m_options.banner)
        if (QWidget* banner = m_options.banner())
            column->addWidget(banner);

    m_cardColumn = new QVBoxLayout;
    m_cardColumn->setSpacing(kSpacing);
    auto* waiting = new Card(20, contentWidget);
    waiting->setObjectName(QStringLiteral("nothingWaiting"));
    auto* waitingLayout = new QVBoxLayout;
    waitingLayout->addWidget(new EmptyStateView(QStringLiteral("checkmark.shield"), nothingWaitingTitle,
                                                nothingWaitingMessage, std::nullopt, {}, waiting));
    waiting->setContentLayout(waitingLayout);
    m_nothingWaiting = waiting;
    // Stays behind the cards: refreshCards() inserts frames from index 0 on and only shows or
    // hides this one.
    m_cardColumn->addWidget(m_nothingWaiting);
    column->addLayout(m_cardColumn);

    // The history head.
    auto* head = new QVBoxLayout;
    head->setSpacing(10);
    head->addWidget(new SectionLabel(QStringLiteral("Decisions"), contentWidget));
    auto* pickerRow = new QWidget(contentWidget);
    pickerRow->setObjectName(QStringLiteral("decisionPicker"));
    pickerRow->setMaximumWidth(460);
    auto* pickerLayout = new QHBoxLayout(pickerRow);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(0);
    m_picker = new QButtonGroup(this);
    m_picker->setExclusive(true);
    for (const ApprovalsModel::Decision decision : ApprovalsModel::decisionCases()) {
        auto* button = new QPushButton(ApprovalsModel::decisionTitle(decision), pickerRow);
        button->setCheckable(true);
        button->setAutoDefault(false);
        button->setObjectName(QStringLiteral("decision-") + ApprovalsModel::decisionTitle(decision));
        button->setChecked(decision == m_model->decision());
        // The button's id is the enum's value: the click handler casts it back, and
        // refreshHistory() finds the button by it.
        m_picker->addButton(button, int(decision));
        pickerLayout->addWidget(button, 1);
    }
    // idClicked comes from clicks, not from setChecked(), so refreshHistory() can set the picker
    // without calling back into the model.
    connect(m_picker, &QButtonGroup::idClicked, this,
            [this](int id) { m_model->setDecision(ApprovalsModel::Decision(id)); });
    head->addWidget(pickerRow);
    // In a scroll area of its own, the filter bar can be wider than a narrow window without
    // forcing the whole page to that width.
    auto* strip = new QScrollArea(contentWidget);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setWidgetResizable(true);
    HistoryFilterBar::Options barOptions;
    barOptions.now = m_options.history.now;
    m_filterBar = new HistoryFilterBar(barOptions);
    m_filterBar->setObjectName(QStringLiteral("filterBar"));
    // Set before filterChanged is connected, so this first value is not sent back to the model as
    // a change.
    m_filterBar->setFilter(m_model->filter());
    strip->setWidget(m_filterBar);
    strip->setFixedHeight(m_filterBar->sizeHint().height() + 2);
    connect(m_filterBar, &HistoryFilterBar::filterChanged, this,
            [this](const HistoryFilter& filter) { m_model->setFilter(filter); });
    head->addWidget(strip);
    column->addLayout(head);

    // The history.
    m_noDecisions = makeLabel(noDecisionsText, Theme::TextStyle::Callout, Tone::Secondary, contentWidget);
    m_noDecisions->setObjectName(QStringLiteral("noDecisions"));
    column->addWidget(m_noDecisions);
    m_rowsCard = new Card(6, contentWidget);
    m_rowsCard->setObjectName(QStringLiteral("decisions"));
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(0);
    m_rowsCard->setContentLayout(m_rows);
    column->addWidget(m_rowsCard);
    m_pager = new Pager(ApprovalsModel::perPage, contentWidget);
    m_pager->setObjectName(QStringLiteral("pager"));
    connect(m_pager, &Pager::pageChanged, m_model, &ApprovalsModel::setPage);
    column->addWidget(m_pager);
    column->addStretch(1);

    connect(m_approvals, &ApprovalCenter::pendingChanged, this, &ApprovalsView::refreshCards);
    connect(m_model, &ApprovalsModel::changed, this, &ApprovalsView::refreshHistory);
    // Both are drawn once by hand: requests may be waiting already, and the model has not
    // signalled to this view yet.
    refreshCards();
    refreshHistory();
}

QList<ApprovalCard*> ApprovalsView::cards() const
{
    QList<ApprovalCard*> list;
    // refreshCards() sets m_order and m_frames together, so each id here has a frame, and the
    // cards come in the order of the pending list.
    for (const QUuid& id : m_order)
        list.append(m_frames.value(id)->findChild<ApprovalCard*>());
    return list;
}

void ApprovalsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Coming back to the screen does not load again; from then on the model reloads by its own
    // signals and by changes of range.
    if (!m_appeared) {
        m_appeared = true;
        m_model->appear();
    }
}

void ApprovalsView::refreshCards()
{
    const QList<ApprovalRequest>& pending = m_approvals->pending();
    QList<QUuid> order;
    for (const ApprovalRequest& request : pending)
        order.append(request.id);
    // Gone requests take their cards along; later, when the card's own click has returned.
    for (auto it = m_frames.begin(); it != m_frames.end();) {
        if (!order.contains(it.key())) {
            it.value()->hide();
            it.value()->deleteLater();
            // erase() returns the next entry; stepping on from the erased one would be invalid.
            it = m_frames.erase(it);
        } else {
            ++it;
        }
    }
    for (const ApprovalRequest& request : pending) {
        // A frame already there is left alone, so its card keeps its state when other requests
        // arrive or go.
        if (m_frames.contains(request.id))
            continue;
        auto* frame = new RiskFrame(request.risk, this);
        frame->layout()->addWidget(new ApprovalCard(request, false, *m_approvals, m_options.card, frame));
        m_frames.insert(request.id, frame);
        frame->show();
    }
    // Inserting a frame the layout already holds moves it, so this puts old and new frames in
    // pending order: for C, A with A already shown, C lands at 0 and A at 1.
    for (int i = 0; i < order.size(); ++i)
        m_cardColumn->insertWidget(i, m_frames.value(order[i]));
    m_order = order;
    m_nothingWaiting->setVisible(order.isEmpty());
}

void ApprovalsView::refreshHistory()
{
    // Brings the controls in line with the model. The comparisons skip the write when both agree,
    // as after a change made with the control itself.
    if (m_picker->checkedId() != int(m_model->decision()))
        m_picker->button(int(m_model->decision()))->setChecked(true);
    m_filterBar->setApps(m_model->appChoices());
    m_filterBar->setPlugs(m_model->plugChoices());
    if (!(m_filterBar->filter() == m_model->filter()))
        m_filterBar->setFilter(m_model->filter());

    // takeAt() hands over only the layout item, so the widget and the item are disposed of
    // separately.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hidden now, because the deferred deletion would leave the old row on screen beside
            // the new ones until the event loop runs.
            widget->hide();
            widget->deleteLater(); // a row may be inside its own click
        }
        delete item;
    }
    const QList<ActivityEvent> items = m_model->pageItems();
    EventRow::Options rowOptions;
    rowOptions.compact = true;
    // The same clock as the model and the filter bar, so all three agree on the current time.
    rowOptions.now = m_options.history.now;
    for (const ActivityEvent& event : items) {
        auto* row = new HistoryRow(event, rowOptions, m_rowsCard);
        // The event is captured by value: items is local, and a reference would dangle by the time
        // of a click.
        connect(row->row, &EventRow::pressed, this, [this, event] { ApprovalsModel::open(event, *m_router); });
        m_rows->addWidget(row);
        // The indent sits in a wrapper widget, not in a nested layout: the clearing loop above
        // deletes only items that have a widget, so a Divider in a bare layout would be left
        // behind.
        auto* divider = new QWidget(m_rowsCard);
        auto* indent = new QHBoxLayout(divider);
        indent->setContentsMargins(kDividerIndent, 0, 0, 0);
        indent->addWidget(new Divider(divider));
        m_rows->addWidget(divider);
        row->show();
        divider->show();
    }
    const bool empty = m_model->decisions().isEmpty();
    m_noDecisions->setVisible(empty);
    m_rowsCard->setVisible(!empty);
    m_pager->setVisible(!empty);
    // The total is that of all sifted decisions, not of this page. It is set before the page, so
    // the pager already has the new total when the page number arrives.
    m_pager->setTotal(int(m_model->decisions().size()));
    m_pager->setPage(m_model->page());
}

} // namespace tmk
