/*
 * Builds the section's widgets once, then keeps pulling the model's state into them. Clicks,
 * typing and paging go to the model, which signals a change; those signals, with the router's and
 * the undo store's, queue a single refresh(). That pass fills the tabs, filter bar, search field,
 * live strip, list and pager, and ends with the right-hand pane. The timers bypass it and only
 * move displayed times forward in place. Results load only after the model is started, which the
 * first show event does.
 */
#include "ui/activity/ActivityView.h"

#include "activity/ActivityLog.h"
#include "activity/UndoStore.h"
#include "ui/activity/ActivityList.h"
#include "ui/activity/ActivityOverview.h"
#include "ui/activity/ActivityPulse.h"
#include "ui/activity/HistoryFilterBar.h"
#include "ui/activity/LiveCallCard.h"
#include "ui/activity/Pager.h"
#include "ui/shell/EmptyStateView.h"
#include "ui/shell/Router.h"
#include "ui/shell/SectionLabel.h"
#include "ui/shell/StatusDot.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"

#include <QAction>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tmk {

namespace {

using Tab = ActivityWindowModel::Tab;
using ClearChoice = ActivityWindowModel::ClearChoice;

// A fixed key for the button's object name. The visible text comes from the model's tabLabel(),
// which can carry a count and so can't serve as a name.
QString tabName(Tab tab)
{
    switch (tab) {
    case Tab::All: return QStringLiteral("all");
    case Tab::Changes: return QStringLiteral("changes");
    case Tab::Waiting: return QStringLiteral("waiting");
    case Tab::Problems: return QStringLiteral("problems");
    }
    // Reached only for a value outside the enum. With no default case above, a compiler can warn
    // when a new tab is left out.
    return {};
}

} // namespace

// `count` is the number of calls beyond the three cards of the strip: 5 live calls give "and 2
// more running".
QString ActivityView::moreRunningText(qsizetype count)
{
    return QStringLiteral("and %1 more running").arg(count);
}

QString ActivityView::searchPlaceholder()
{
    return QStringLiteral("Search calls, SQL, commands");
}

// The parameter is moved from in the initialiser list, so the body reads `m_options`, never
// `options`. Widgets are made top to bottom, and the closing refresh() touches nearly all of them,
// so a new widget that refresh() uses has to be made before that call.
ActivityView::ActivityView(Options options, QWidget* parent) : QWidget(parent), m_options(std::move(options))
{
    setObjectName(QStringLiteral("activityView"));
    // Made before the widgets because the filter bar takes its first filter from it and the
    // handlers below call it. It shares the view's clock and calendar, so both work with the same
    // day.
    m_model = new ActivityWindowModel({m_options.log, m_options.router, m_options.now, m_options.calendar}, this);
    // Colours are read here and written into icons, palettes and style sheets as the widgets are
    // built; refresh() doesn't set them again.
    const Theme& theme = Theme::current();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // The list column.
    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("listColumn"));
    column->setMinimumWidth(400);
    column->setMaximumWidth(560);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(18, 18, 18, 18);
    stack->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Activity"), column);
    title->setFont(Theme::font(Theme::TextStyle::Title, QFont::Bold));
    header->addWidget(title);
    header->addStretch(1);
    auto* clear = new QToolButton(column);
    clear->setObjectName(QStringLiteral("clearMenu"));
    clear->setIcon(symbols::icon(QStringLiteral("trash"), theme.secondary));
    clear->setToolTip(QStringLiteral("Clear activity history"));
    // The button shows only an icon, so a screen reader needs this name.
    clear->setAccessibleName(clear->toolTip());
    clear->setAutoRaise(true);
    // The button has no action of its own: a press opens the menu at once. The style sheet below
    // hides the arrow Qt would add for it.
    clear->setPopupMode(QToolButton::InstantPopup);
    clear->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* clearMenu = new QMenu(clear);
    for (const ClearChoice choice : {ClearChoice::Week, ClearChoice::Month, ClearChoice::Everything}) {
        if (choice == ClearChoice::Everything)
            clearMenu->addSeparator();
        QAction* item = clearMenu->addAction(ActivityWindowModel::clearItemText(choice));
        // Qt's menus have no destructive role: the item carries it for the accessible tree and tests.
        item->setProperty("destructive", choice == ClearChoice::Everything);
        // Choosing an item deletes nothing. askClear() only records the choice, and its signal
        // brings up the confirmation. `choice` is captured by value because the loop variable is
        // gone by the time the item is triggered.
        connect(item, &QAction::triggered, this, [this, choice] { m_model->askClear(choice); });
    }
    clear->setMenu(clearMenu);
    header->addWidget(clear);
    stack->addLayout(header);

    m_pulse = new ActivityPulse({m_options.log, m_options.now, m_options.calendar, false}, column);
    stack->addWidget(m_pulse);

    // Tabs: one group of checkable buttons, a segmented control.
    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(0);
    m_tabs = new QButtonGroup(this);
    m_tabs->setExclusive(true);
    for (const Tab tab : ActivityWindowModel::tabs()) {
        auto* b = new QPushButton(column);
        b->setObjectName(QStringLiteral("tab-") + tabName(tab));
        b->setCheckable(true);
        b->setChecked(tab == Tab::All);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // HexArgb keeps the alpha of the translucent colours, which a plain name() would drop. The
        // three values go in through one arg() call, and %3 is used twice.
        b->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; padding: 4px 8px; background: transparent; }"
                                        "QPushButton:checked { background: %2; color: %3; font-weight: 600; }"
                                        "QPushButton:focus { border-color: %3; }")
                             .arg(theme.hairline.name(QColor::HexArgb), QColor::fromRgbF(0.36f, 0.35f, 0.97f, 0.16f).name(QColor::HexArgb),
                                  Theme::accent().name()));
        // The tab's enum value is the button's id. The click handler casts it back to a Tab, and
        // refresh() finds the button by it.
        m_tabs->addButton(b, int(tab));
        tabs->addWidget(b);
    }
    // idClicked comes from a click, not from setChecked(), so refresh() can set the checked tab
    // without calling back into the model.
    connect(m_tabs, &QButtonGroup::idClicked, this, [this](int id) { m_model->setTab(Tab(id)); });
    stack->addLayout(tabs);

    m_filterBar = new HistoryFilterBar({m_options.now, m_options.calendar}, column);
    // Set before the connection below is made, so this first filter can't come back as a change.
    // Later sets from refresh() end in the model, whose setFilter() ignores an equal filter.
    m_filterBar->setFilter(m_model->filter());
    connect(m_filterBar, &HistoryFilterBar::filterChanged, this, [this](const HistoryFilter& f) { m_model->setFilter(f); });
    stack->addWidget(m_filterBar);

    // Search.
    auto* searchBox = new QWidget(column);
    searchBox->setObjectName(QStringLiteral("searchBox"));
    searchBox->setAttribute(Qt::WA_StyledBackground);
    QColor searchFill = theme.primary;
    searchFill.setAlphaF(0.05f);
    searchBox->setStyleSheet(QStringLiteral("#searchBox { background: %1; border-radius: 9px; }").arg(searchFill.name(QColor::HexArgb)));
    auto* search = new QHBoxLayout(searchBox);
    search->setContentsMargins(10, 7, 10, 7);
    search->setSpacing(6);
    auto* glass = new QLabel(searchBox);
    glass->setPixmap(symbols::icon(QStringLiteral("magnifyingglass"), theme.secondary).pixmap(14, 14));
    search->addWidget(glass);
    m_search = new QLineEdit(searchBox);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(searchPlaceholder());
    m_search->setAccessibleName(QStringLiteral("Search"));
    m_search->setFrame(false);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    search->addWidget(m_search, 1);
    m_clearSearch = new QToolButton(searchBox);
    m_clearSearch->setObjectName(QStringLiteral("clearSearch"));
    m_clearSearch->setIcon(symbols::icon(QStringLiteral("xmark.circle.fill"), theme.tertiary));
    m_clearSearch->setAutoRaise(true);
    m_clearSearch->setToolTip(QStringLiteral("Clear search"));
    m_clearSearch->setAccessibleName(m_clearSearch->toolTip());
    m_clearSearch->setVisible(false);
    search->addWidget(m_clearSearch);
    // textEdited fires for the user's edits but not for setText(), so refresh() can write the
    // field without a loop. The handler copies the whole filter and replaces only the search,
    // which leaves the range, app and plug as they were.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) {
        HistoryFilter f = m_model->filter();
        f.search = text;
        m_model->setFilter(f);
    });
    // The field isn't emptied here. The model drops its search text, and the next refresh() sees
    // the difference and clears the field.
    connect(m_clearSearch, &QToolButton::clicked, this, [this] { m_model->clearSearch(); });
    stack->addWidget(searchBox);

    // The calls happening now.
    m_strip = new QWidget(column);
    m_strip->setObjectName(QStringLiteral("liveStrip"));
    // Order matters in this layout: the header is item 0, the cards follow from item 1, and the
    // "more running" label comes last. refreshStrip() inserts cards by that position.
    m_cards = new QVBoxLayout(m_strip);
    m_cards->setContentsMargins(0, 0, 0, 0);
    m_cards->setSpacing(8);
    auto* stripHeader = new QHBoxLayout;
    stripHeader->setSpacing(6);
    stripHeader->addWidget(new StatusDot(Theme::accent(), true, m_strip));
    stripHeader->addWidget(new SectionLabel(QStringLiteral("Happening now"), m_strip));
    stripHeader->addStretch(1);
    m_cards->addLayout(stripHeader);
    m_more = new QLabel(m_strip);
    m_more->setObjectName(QStringLiteral("moreRunning"));
    m_more->setFont(Theme::font(Theme::TextStyle::Caption));
    QPalette morePalette = m_more->palette();
    morePalette.setColor(QPalette::WindowText, theme.secondary);
    m_more->setPalette(morePalette);
    m_cards->addWidget(m_more);
    m_strip->setVisible(false);
    stack->addWidget(m_strip);

    // The list, or its empty state.
    m_listStack = new QStackedWidget(column);
    m_list = new ActivityList({m_options.now, m_options.calendar}, m_listStack);
    connect(m_list, &ActivityList::picked, this, [this](const QUuid& id) { m_model->pickEvent(id); });
    m_listStack->addWidget(m_list);
    auto* emptyPage = new QWidget(m_listStack);
    m_emptyHolder = new QVBoxLayout(emptyPage);
    m_emptyHolder->setContentsMargins(0, 10, 0, 0);
    m_listStack->addWidget(emptyPage);
    stack->addWidget(m_listStack, 1);

    m_pager = new Pager(ActivityWindowModel::perPage, column);
    // The pager's page goes to the model, and refresh() hands the model's page back. setPage()
    // there returns on an unchanged page, which ends the round trip.
    connect(m_pager, &Pager::pageChanged, this, [this](int page) { m_model->setPage(page); });
    stack->addWidget(m_pager);
    row->addWidget(column, 0);

    auto* divider = new QWidget(this);
    divider->setFixedWidth(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(theme.hairline.name(QColor::HexArgb)));
    row->addWidget(divider);

    auto* detailPane = new QWidget(this);
    detailPane->setObjectName(QStringLiteral("detailPane"));
    // Holds one widget at a time, either the picked call's detail or the overview; refreshDetail()
    // swaps them.
    m_detailHolder = new QVBoxLayout(detailPane);
    m_detailHolder->setContentsMargins(0, 0, 0, 0);
    row->addWidget(detailPane, 1);

    // The tab order follows the column, top to bottom, then the detail.
    setTabOrder(clear, m_tabs->button(int(Tab::All)));
    // Walks the button ids as 0, 1, 2 and so on, so the Tab values have to count up from 0 in the
    // order of tabs(). With four tabs, i runs from 0 to 2 and links three pairs.
    for (int i = 0; i + 1 < int(ActivityWindowModel::tabs().size()); ++i)
        setTabOrder(m_tabs->button(i), m_tabs->button(i + 1));

    // A pick reaches the view twice, through the model's changed() and straight from the router
    // below. Both only queue, so it still costs one redraw.
    connect(m_model, &ActivityWindowModel::changed, this, &ActivityView::scheduleRefresh);
    connect(m_model, &ActivityWindowModel::confirmClearChanged, this, &ActivityView::openClearConfirmation);
    connect(m_options.undoStore, &UndoStore::recordsChanged, this, &ActivityView::scheduleRefresh);
    connect(m_options.router, &Router::eventIDChanged, this, &ActivityView::scheduleRefresh);

    // Three rates for three costs: the few live cards each second, the pulse every 5 seconds, the
    // list's relative times every 30.
    m_second.setInterval(1000);
    connect(&m_second, &QTimer::timeout, this, &ActivityView::tickSecond);
    m_pulseClock.setInterval(5000);
    connect(&m_pulseClock, &QTimer::timeout, this, &ActivityView::tickPulse);
    m_listClock.setInterval(30000);
    connect(&m_listClock, &QTimer::timeout, this, &ActivityView::tickList);
    if (m_options.startTimers) {
        m_second.start();
        m_pulseClock.start();
        m_listClock.start();
    }
    // Fills the widgets before the first show. The model isn't started yet, so the list's results
    // arrive later through changed().
    refresh();
}

// Nothing to delete by hand: the model and the widgets have Qt parents, which free them.
ActivityView::~ActivityView() = default;

QDateTime ActivityView::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTime();
}

void ActivityView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget can be shown many times. start() does its work on the first call and returns at
    // once on later ones.
    m_model->start();
}

// Ten signals in one event-loop turn give one refresh(): the first sets the flag and queues the
// call, the other nine return.
void ActivityView::scheduleRefresh()
{
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    // Queued also because the signal may come from a click inside a card, the detail or the
    // overview, widgets that refresh() may delete. A direct call could destroy the sender while
    // its own handler is still running. Qt drops the queued call if the view is destroyed first.
    QMetaObject::invokeMethod(this, &ActivityView::refresh, Qt::QueuedConnection);
}

void ActivityView::refreshNow()
{
    // A refresh already queued isn't cancelled; it runs on its turn and sets the same state again.
    refresh();
}

void ActivityView::tickSecond()
{
    // Read once, so the cards all count from the same instant.
    const QDateTime t = now();
    for (LiveCallCard* card : m_liveCards)
        card->setNow(t);
}

void ActivityView::tickPulse()
{
    m_pulse->refresh();
}

void ActivityView::tickList()
{
    m_list->setNow(now());
}

void ActivityView::refresh()
{
    // Cleared before the work, so a change signalled during this pass queues another instead of
    // being lost.
    m_refreshQueued = false;
    for (const Tab tab : ActivityWindowModel::tabs()) {
        QAbstractButton* b = m_tabs->button(int(tab));
        b->setText(m_model->tabLabel(tab));
        // In an exclusive group Qt ignores unchecking the checked button; checking the new one
        // releases the old. So the loop ends right whichever of the two it meets first.
        b->setChecked(tab == m_model->tab());
    }
    m_filterBar->setApps(m_model->appChoices());
    m_filterBar->setPlugs(m_model->plugChoices());
    m_filterBar->setFilter(m_model->filter());
    // While the user types, field and filter already agree. Writing the text anyway would move the
    // cursor to the end and wipe the field's undo history.
    if (m_search->text() != m_model->filter().search)
        m_search->setText(m_model->filter().search);
    m_clearSearch->setVisible(!m_model->filter().search.isEmpty());

    refreshStrip();

    // These are pointers into the model's results, good only until the next load replaces them.
    // They are used within this pass, and groupByDay() copies the events it groups. The same list
    // also gives the pager its total.
    const ActivityWindowModel::EventRefs listed = m_model->listedEvents();
    m_list->setGroups(ActivityWindowModel::groupByDay(ActivityWindowModel::pageOf(listed, m_model->page(), ActivityWindowModel::perPage),
                                                      m_options.calendar.zone));
    m_list->setSelectedID(m_options.router->eventID());
    if (listed.isEmpty()) {
        const bool logHasEvents = !m_options.log->events().isEmpty();
        // The placeholder is kept from pass to pass and rebuilt only when the reason for the
        // emptiness changes: filters that match nothing, or a log without events. On the first use
        // `m_empty` is null, and deleting null does nothing.
        if (!m_empty || m_emptyForLog != logHasEvents) {
            delete m_empty;
            m_empty = logHasEvents
                          ? new EmptyStateView(QStringLiteral("line.3.horizontal.decrease.circle"), QStringLiteral("Nothing matches"),
                                               QStringLiteral("Try another tab, a wider date range or fewer filters."))
                          : new EmptyStateView(QStringLiteral("sparkles"), QStringLiteral("No calls yet"),
                                               QStringLiteral("When an AI app uses Tandemark, each call appears here the moment it starts."));
            m_empty->setObjectName(QStringLiteral("listEmptyState"));
            m_emptyHolder->addWidget(m_empty, 0, Qt::AlignTop);
            m_emptyForLog = logHasEvents;
        }
        m_listStack->setCurrentIndex(1);
    } else {
        m_listStack->setCurrentIndex(0);
    }
    // The total goes in before the page, so the page is set against the count it belongs to.
    m_pager->setTotal(int(listed.size()));
    m_pager->setPage(m_model->page());

    refreshDetail();
}

// Matches the cards to the live calls by place, reusing a card where it can. If A, B and C are
// live and A ends, the third card is deleted, then places 0 and 1 get new cards for B and C,
// because each held another call.
void ActivityView::refreshStrip()
{
    const QList<ActivityEvent> live = m_model->liveEvents();
    m_strip->setVisible(!live.isEmpty());
    const qsizetype shown = std::min<qsizetype>(live.size(), 3);
    // Surplus cards go from the end. takeLast() removes the pointer before the delete, so the list
    // never holds a dead card.
    while (m_liveCards.size() > shown)
        delete m_liveCards.takeLast();
    // With nothing picked this is empty, and an empty optional equals no id, so no card is marked
    // as selected.
    const std::optional<QUuid> picked = m_options.router->eventID();
    for (qsizetype i = 0; i < shown; ++i) {
        const ActivityEvent& e = live[i];
        const bool selected = picked == e.id;
        const bool waiting = e.status == ActivityEvent::Status::Waiting;
        // The review action is handed over only when a card is made. A card is therefore reused
        // only if the call is the same and it is still waiting, or still not waiting; other
        // changes go through setEvent().
        if (i < m_liveCards.size() && m_liveCards[i]->event().id == e.id &&
            (m_liveCards[i]->event().status == ActivityEvent::Status::Waiting) == waiting) {
            m_liveCards[i]->setEvent(e, selected);
            continue;
        }
        // A different call in this place, or a change of its review action: a new card.
        std::function<void()> review;
        // For a call that isn't waiting the function stays empty.
        if (waiting)
            review = [this] { m_model->openApprovals(); };
        auto* card = new LiveCallCard(e, selected, review, now(), m_strip);
        // The id is captured by value because `e` refers into `live`, which ends with this method.
        connect(card, &LiveCallCard::pressed, this, [this, id = e.id] { m_model->pickEvent(id); });
        if (i < m_liveCards.size()) {
            // Deleting the old card also takes it out of the layout, so position 1 + i below is
            // again right after the cards before it.
            delete m_liveCards[i];
            m_liveCards[i] = card;
        } else {
            m_liveCards.append(card);
        }
        m_cards->insertWidget(int(1 + i), card);
    }
    // Three calls fit on cards, so the label shows from the fourth on. The number in its text has
    // meaning only then.
    m_more->setVisible(live.size() >= 4);
    m_more->setText(moreRunningText(live.size() - 3));
}

// Leaves exactly one of `m_detail` and `m_overview` set. Both are plain pointers tested on the
// next pass, so each delete has to be followed by a null or a new widget.
void ActivityView::refreshDetail()
{
    const std::optional<ActivityEvent> picked = m_model->pickedEvent();
    if (picked) {
        delete m_overview;
        m_overview = nullptr;
        // The same call is updated in place, which keeps the pane and its state while, say, its
        // status changes.
        if (m_detail && m_detailID == picked->id) {
            m_detail->setEvent(*picked);
            return;
        }
        // Another call: a new pane, so its undo state starts afresh.
        delete m_detail;
        EventDetail::Options options{m_options.undoStore, m_options.router, m_options.undo, [this] { m_model->closeDetail(); }, m_options.now,
                                     m_options.calendar};
        m_detail = new EventDetail(*picked, std::move(options), this);
        m_detailID = picked->id;
        m_detailHolder->addWidget(m_detail);
        return;
    }
    delete m_detail;
    m_detail = nullptr;
    m_detailID.reset();
    QList<ActivityEvent> events = m_model->overviewEvents();
    const QString range = m_model->rangeLabel();
    // An overview showing the same events and range is kept rather than rebuilt. After a detail
    // was open `m_overview` is null, so closing the detail makes a new one.
    if (m_overview && events == m_overviewEvents && range == m_overviewRange)
        return;
    // Kept for the comparison above and taken before `events` is moved away below. QList shares
    // its data, so this copies no events.
    m_overviewEvents = events;
    m_overviewRange = range;
    delete m_overview;
    // The overview uses openEvent(), which only opens; the list and cards use pickEvent(), which
    // closes a call picked a second time.
    ActivityOverview::Actions actions{[this](const QUuid& id) { m_model->openEvent(id); }, [this](const QString& key) { m_model->filterByApp(key); },
                                      [this](const QString& plug) { m_model->filterByPlug(plug); }};
    m_overview = new ActivityOverview(std::move(events), range, std::move(actions), m_options.calendar, now(), this);
    m_detailHolder->addWidget(m_overview);
}

// Runs both when a clear is asked for and when the question is settled, and tells them apart by
// whether the model still holds a choice. Without one, a box that is still open is closed.
void ActivityView::openClearConfirmation()
{
    const std::optional<ClearChoice> choice = m_model->confirmClear();
    if (!choice) {
        if (m_clearBox)
            m_clearBox->close();
        return;
    }
    if (m_clearBox)
        return;
    // The title is passed twice, as window title and as text, since macOS shows no title on a
    // message box.
    auto* box = new QMessageBox(QMessageBox::Warning, ActivityWindowModel::clearTitle(*choice), ActivityWindowModel::clearTitle(*choice),
                                QMessageBox::Cancel, this);
    box->setObjectName(QStringLiteral("confirmClear"));
    box->setInformativeText(ActivityWindowModel::clearMessage());
    QPushButton* go = box->addButton(QStringLiteral("Clear"), QMessageBox::DestructiveRole);
    go->setObjectName(QStringLiteral("confirmClearButton"));
    // Enter lands on Cancel, so the history can't be cleared by a stray key press.
    box->setDefaultButton(QMessageBox::Cancel);
    // The box deletes itself when closed, and the QPointer `m_clearBox` then turns null, which
    // lets the next question open a new one.
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::buttonClicked, this, [this, go](QAbstractButton* clicked) {
        if (clicked == go)
            m_model->performClear();
        else
            m_model->dismissClear();
    });
    // Closed any other way (Escape, the window's close button): the clear is dismissed.
    connect(box, &QObject::destroyed, this, [this] { m_model->dismissClear(); });
    m_clearBox = box;
    // open() returns at once and blocks only the parent window; the answer arrives through the
    // connections above.
    box->open();
}

} // namespace tmk
