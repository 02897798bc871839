/*
 * Decides which recorded calls the section lists, from two sources: the log's in-memory events,
 * for what is live now, and `m_results`, loaded asynchronously for the filter's date range. Tab,
 * app, plug, search and page are applied when the lists are asked for, so changing them needs no
 * load. State changes end in notify(), which brings the page into range before it emits changed().
 * start() has to run before log changes are followed. The picked call lives in the router, not
 * here.
 */
#include "ui/activity/ActivityWindowModel.h"

#include "activity/ActivityLog.h"
#include "platform/Threads.h"
#include "ui/shell/Router.h"

#include <QPointer>
#include <QSet>

#include <algorithm>

namespace tmk {

namespace {

// The reload's await, apart from the model: an answer for a model that is gone is dropped.
Detached awaitResults(QPointer<ActivityWindowModel> model, QCoro::Task<QList<ActivityEvent>> pending,
                      std::function<void(ActivityWindowModel&, QList<ActivityEvent>)> take)
{
    // The parameters are taken by value so that they live in the coroutine's frame; references
    // could dangle once it suspends. The model may be destroyed during this wait, so the pointer
    // is tested only afterwards.
    QList<ActivityEvent> results = co_await pending;
    if (model)
        take(*model, std::move(results));
}

} // namespace

// The filter's initialiser calls now(), which reads `m_options`, so `m_options` has to be declared
// before `m_filter` in the class. The router is followed from here on, the log only from start().
ActivityWindowModel::ActivityWindowModel(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_filter(HistoryFilter::initial(now(), m_options.calendar.zone))
{
    Router* router = m_options.router;
    connect(router, &Router::eventIDChanged, this, &ActivityWindowModel::notify);
    connect(router, &Router::replayChanged, this, &ActivityWindowModel::notify);
}

QDateTime ActivityWindowModel::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTime();
}

void ActivityWindowModel::start()
{
    if (m_started)
        return;
    m_started = true;
    // Notes the log's first event as the newest one before connecting, so that the first change
    // signal is compared with the state this load starts from.
    const QList<ActivityEvent>& events = m_options.log->events();
    if (!events.isEmpty()) {
        m_newestID = events.first().id;
        m_newestStatus = events.first().status;
    }
    connect(m_options.log, &ActivityLog::eventsChanged, this, &ActivityWindowModel::logChanged);
    reloadResults();
}

// Loads the range again only when the newest event is another one or has a new status. An emptied
// log counts too, since an empty id differs from the one remembered. Other changes still notify,
// because the live calls and the waiting count are read straight from the log.
void ActivityWindowModel::logChanged()
{
    const QList<ActivityEvent>& events = m_options.log->events();
    std::optional<QUuid> id;
    std::optional<ActivityEvent::Status> status;
    if (!events.isEmpty()) {
        id = events.first().id;
        status = events.first().status;
    }
    const bool reload = id != m_newestID || status != m_newestStatus;
    m_newestID = id;
    m_newestStatus = status;
    if (reload)
        reloadResults();
    notify();
}

void ActivityWindowModel::setTab(Tab tab)
{
    if (tab == m_tab)
        return;
    // The tab is applied by listedEvents(), so a new one needs a first page but no load.
    m_tab = tab;
    resetPage();
    notify();
}

// Two separate effects: a new range, app, plug or search goes back to the first page, and a new
// range or new dates load again. Typing a search thus only filters what is already loaded, while
// moving a custom date loads and leaves the page to clampPage().
void ActivityWindowModel::setFilter(const HistoryFilter& filter)
{
    if (filter == m_filter)
        return;
    const HistoryFilter old = m_filter;
    // Stored before the calls below, since reloadResults() takes its dates from `m_filter`; `old`
    // is what the comparisons need.
    m_filter = filter;
    if (filter.range != old.range)
        resetPage();
    if (filter.app != old.app || filter.plug != old.plug || filter.search != old.search)
        resetPage();
    if (filter.range != old.range || filter.from != old.from || filter.to != old.to)
        reloadResults();
    notify();
}

void ActivityWindowModel::setPage(int page)
{
    if (page == m_page)
        return;
    // Any number is accepted here; notify() clamps it before listeners hear of it.
    m_page = page;
    notify();
}

// Tells nobody. Callers finish with notify() themselves.
void ActivityWindowModel::resetPage()
{
    m_page = 0;
}

void ActivityWindowModel::reloadResults()
{
    // One load at a time: a reload asked meanwhile runs once after it, so the last answer taken
    // always comes from a load started after the last trigger.
    if (m_reloading) {
        // Three triggers during one load set the same flag and cost one further load, not three.
        m_reloadAgain = true;
        return;
    }
    m_reloading = true;
    m_reloadAgain = false;
    // The dates are worked out anew for each load, so a range relative to today moves along with
    // the clock.
    const auto [from, to] = m_filter.bounds(now(), m_options.calendar.zone);
    QCoro::Task<QList<ActivityEvent>> pending = m_options.log->events(from, to.addSecs(1));
    // The lambda is written inside a member function and so has the class's access to
    // takeResults(), which the free function may lack.
    awaitResults(QPointer<ActivityWindowModel>(this), std::move(pending),
                 [](ActivityWindowModel& model, QList<ActivityEvent> results) { model.takeResults(std::move(results)); });
}

void ActivityWindowModel::takeResults(QList<ActivityEvent> results)
{
    // Cleared first: with it still set, the reloadResults() below would only raise the flag again
    // and no load would start. An answer that was overtaken by a new trigger is dropped whole.
    m_reloading = false;
    if (m_reloadAgain) {
        reloadResults();
        return;
    }
    // Pointers handed out earlier by listedEvents() are invalid from here on.
    m_results = std::move(results);
    Q_EMIT resultsChanged();
    notify();
}

void ActivityWindowModel::clampPage()
{
    // Rounds up: at 20 a page, 41 calls give (41 + 19) / 20 = 3 pages, so the last page is 2. An
    // empty list gives 0 pages, and the inner max keeps the upper bound at 0, as std::clamp needs
    // a bound not below the lower one.
    const int pages = int((listedEvents().size() + perPage - 1) / perPage);
    m_page = std::clamp(m_page, 0, std::max(0, pages - 1));
}

void ActivityWindowModel::notify()
{
    // A list that shrank may have left the page past its end, so this comes before the signal.
    clampPage();
    Q_EMIT changed();
}

// Empty on the Waiting tab on purpose: listedEvents() leaves out whatever is returned here, and
// that tab's list is where calls in progress should appear. The other tabs don't narrow the
// result; only the filter does.
QList<ActivityEvent> ActivityWindowModel::liveEvents() const
{
    QList<ActivityEvent> live;
    if (m_tab == Tab::Waiting)
        return live;
    const HistoryMatch match(m_filter);
    for (const ActivityEvent& e : m_options.log->events()) {
        if (isEventInProgress(e) && match(e))
            live.append(e);
    }
    return live;
}

bool ActivityWindowModel::tabKeeps(Tab tab, const ActivityEvent& e)
{
    switch (tab) {
    case Tab::All: return true;
    // Judged by risk alone, so a change that failed or is still running is kept as well.
    case Tab::Changes: return e.risk != Risk::Read;
    case Tab::Waiting: return isEventInProgress(e);
    case Tab::Problems: return e.status == ActivityEvent::Status::Failed || e.status == ActivityEvent::Status::Denied;
    }
    return true;
}

ActivityWindowModel::EventRefs ActivityWindowModel::listedEvents() const
{
    // Calls shown as live are left out of the list, or the same call would appear twice.
    QSet<QUuid> live;
    for (const ActivityEvent& e : liveEvents())
        live.insert(e.id);
    const HistoryMatch match(m_filter);
    // Holds pointers rather than copies, so it must not outlive the current `m_results`.
    EventRefs listed;
    listed.reserve(m_results.size());
    for (const ActivityEvent& e : m_results) {
        if (!live.contains(e.id) && tabKeeps(m_tab, e) && match(e))
            listed.append(&e);
    }
    return listed;
}

ActivityWindowModel::EventRefs ActivityWindowModel::pageOf(const EventRefs& listed, int page, int perPage)
{
    const qsizetype n = listed.size();
    if (n == 0)
        return {};
    // The product is computed as qsizetype so a large page can't overflow an int. A negative page
    // counts as 0, and one past the end starts at the last event: 45 events at 20 a page give 40
    // to 44 for page 2, and only event 44 for page 5. The early return keeps n - 1 from being -1.
    const qsizetype start = std::min<qsizetype>(qsizetype(std::max(page, 0)) * perPage, n - 1);
    const qsizetype end = std::min<qsizetype>(start + perPage, n);
    return listed.mid(start, end - start);
}

ActivityWindowModel::EventRefs ActivityWindowModel::pageEvents() const
{
    return pageOf(listedEvents(), m_page, perPage);
}

// Starts a new group whenever the day differs from the previous event's, so events have to arrive
// ordered by time; a day met again later would get a second group. The events are copied, so the
// groups may outlive the pointers.
QList<ActivityWindowModel::DayGroup> ActivityWindowModel::groupByDay(const EventRefs& events, const QTimeZone& zone)
{
    QList<DayGroup> groups;
    for (const ActivityEvent* e : events) {
        // The day is that of the given zone: a call at 23:30 UTC belongs to the next day in a zone
        // two hours ahead. startOfDay() also copes with days whose midnight is skipped by a clock
        // change.
        const QDateTime day = e->startedAt.toTimeZone(zone).date().startOfDay(zone);
        if (groups.isEmpty() || groups.last().day != day)
            groups.append({day, {}});
        groups.last().items.append(*e);
    }
    return groups;
}

QList<ActivityWindowModel::DayGroup> ActivityWindowModel::groupByDay(const QList<ActivityEvent>& events, const QTimeZone& zone)
{
    EventRefs refs;
    refs.reserve(events.size());
    for (const ActivityEvent& e : events)
        refs.append(&e);
    return groupByDay(refs, zone);
}

QList<ActivityWindowModel::DayGroup> ActivityWindowModel::dayGroups() const
{
    return groupByDay(pageEvents(), m_options.calendar.zone);
}

// Built from the loaded results without applying the filter, so picking one app doesn't remove the
// others from the choices. A key seen twice keeps the first name met, and the stable sort keeps
// apps of equal name in the order found.
QList<HistoryFilterBar::App> ActivityWindowModel::appChoices() const
{
    QList<HistoryFilterBar::App> apps;
    QSet<QString> seen;
    for (const ActivityEvent& e : m_results) {
        if (!seen.contains(e.clientKey)) {
            seen.insert(e.clientKey);
            apps.append({e.clientKey, e.clientName});
        }
    }
    // By code point, not by UTF-16 unit: an astral character sorts after U+FFFF.
    std::stable_sort(apps.begin(), apps.end(), [](const HistoryFilterBar::App& a, const HistoryFilterBar::App& b) {
        return a.name.toUcs4() < b.name.toUcs4();
    });
    return apps;
}

QStringList ActivityWindowModel::plugChoices() const
{
    QSet<QString> seen;
    QStringList plugs;
    for (const ActivityEvent& e : m_results) {
        if (!seen.contains(e.plug)) {
            seen.insert(e.plug);
            plugs.append(e.plug);
        }
    }
    // The names are unique here, so no ties need a stable sort.
    std::sort(plugs.begin(), plugs.end(), [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
    return plugs;
}

QList<ActivityWindowModel::Tab> ActivityWindowModel::tabs()
{
    return {Tab::All, Tab::Changes, Tab::Waiting, Tab::Problems};
}

// The counts ignore the app, plug and search filters. Waiting counts the log's events in memory;
// Problems counts today's among the loaded results, so it depends on the range. A count of 0
// leaves the bare word.
QString ActivityWindowModel::tabLabel(Tab tab) const
{
    switch (tab) {
    case Tab::All:
        return QStringLiteral("All");
    case Tab::Changes:
        return QStringLiteral("Changes");
    case Tab::Waiting: {
        qsizetype count = 0;
        for (const ActivityEvent& e : m_options.log->events())
            count += isEventInProgress(e) ? 1 : 0;
        return count == 0 ? QStringLiteral("Waiting") : QStringLiteral("Waiting ") + QString::number(count);
    }
    case Tab::Problems: {
        // Today as an interval, so no event's time is converted to the zone.
        const QTimeZone& zone = m_options.calendar.zone;
        const QDate today = now().toTimeZone(zone).date();
        const QDateTime start = today.startOfDay(zone);
        // The start of the next day, not 24 hours on, because a day with a clock change has 23 or
        // 25. The end is exclusive, so a call at midnight belongs to one day only.
        const QDateTime end = today.addDays(1).startOfDay(zone);
        qsizetype count = 0;
        for (const ActivityEvent& e : m_results) {
            if (tabKeeps(Tab::Problems, e) && start <= e.startedAt && e.startedAt < end)
                ++count;
        }
        return count == 0 ? QStringLiteral("Problems") : QStringLiteral("Problems ") + QString::number(count);
    }
    }
    return {};
}

// Asks the log first, whose copy carries the current status, then the loaded results. An id found
// in neither gives nothing, and the view then shows the overview.
std::optional<ActivityEvent> ActivityWindowModel::pickedEvent() const
{
    const std::optional<QUuid> id = m_options.router->eventID();
    if (!id)
        return std::nullopt;
    if (std::optional<ActivityEvent> inMemory = m_options.log->event(*id))
        return inMemory;
    for (const ActivityEvent& e : m_results) {
        if (e.id == *id)
            return e;
    }
    return std::nullopt;
}

QList<ActivityEvent> ActivityWindowModel::overviewEvents() const
{
    // Shares the results while every one matches; copies only from the first one dropped.
    const HistoryMatch match(m_filter);
    QList<ActivityEvent> events;
    bool all = true;
    for (qsizetype i = 0; i < m_results.size(); ++i) {
        const ActivityEvent& e = m_results[i];
        const bool keep = match(e);
        if (!keep && all) {
            // With five results and the third dropped, i is 2: the first two are copied here, and
            // the fourth and fifth are appended as they match.
            all = false;
            events.reserve(m_results.size() - 1);
            events.append(m_results.first(i));
        } else if (keep && !all) {
            events.append(e);
        }
    }
    return all ? m_results : events;
}

QString ActivityWindowModel::rangeLabel() const
{
    return m_filter.range == HistoryFilter::Range::Custom ? QStringLiteral("Custom range") : HistoryFilter::rangeTitle(m_filter.range);
}

QString ActivityWindowModel::clearTitle(ClearChoice choice)
{
    if (choice == ClearChoice::Everything)
        return QStringLiteral("Clear all activity?");
    // The enum's value is used as the age in days, here and in performClear(). The menu texts
    // spell out their days separately and have to agree with it.
    return QStringLiteral("Clear activity older than %1 days?").arg(int(choice));
}

QString ActivityWindowModel::clearMessage()
{
    return QStringLiteral("This can't be undone. Undo points for recent changes are kept.");
}

QString ActivityWindowModel::clearItemText(ClearChoice choice)
{
    switch (choice) {
    case ClearChoice::Week: return QStringLiteral("Clear Older Than 7 Days\u2026");
    case ClearChoice::Month: return QStringLiteral("Clear Older Than 30 Days\u2026");
    case ClearChoice::Everything: return QStringLiteral("Clear All Activity\u2026");
    }
    return {};
}

// Picking the open call again closes it. Replay is switched off either way, so it doesn't carry
// over to the next call.
void ActivityWindowModel::pickEvent(const QUuid& id)
{
    Router& router = *m_options.router;
    router.setEventID(router.eventID() == id ? std::nullopt : std::optional<QUuid>(id));
    router.setReplay(false);
}

// Never toggles, and leaves replay as it is.
void ActivityWindowModel::openEvent(const QUuid& id)
{
    m_options.router->setEventID(id);
}

void ActivityWindowModel::filterByApp(const QString& key)
{
    HistoryFilter f = m_filter;
    f.app = key;
    setFilter(f);
}

void ActivityWindowModel::filterByPlug(const QString& plug)
{
    HistoryFilter f = m_filter;
    f.plug = plug;
    setFilter(f);
}

void ActivityWindowModel::closeDetail()
{
    m_options.router->setEventID(std::nullopt);
    m_options.router->setReplay(false);
}

void ActivityWindowModel::openApprovals()
{
    m_options.router->setSection(AppSection::Approvals);
}

void ActivityWindowModel::clearSearch()
{
    HistoryFilter f = m_filter;
    f.search.clear();
    setFilter(f);
}

// Only records the question; the log is untouched until performClear().
void ActivityWindowModel::askClear(ClearChoice choice)
{
    m_confirmClear = choice;
    Q_EMIT confirmClearChanged();
}

void ActivityWindowModel::dismissClear()
{
    // Closing the confirmation leads back here after a choice was settled; returning without a
    // signal ends that circle.
    if (!m_confirmClear)
        return;
    m_confirmClear.reset();
    Q_EMIT confirmClearChanged();
}

void ActivityWindowModel::performClear()
{
    if (const std::optional<ClearChoice> choice = m_confirmClear) {
        // Reset before the signal, which closes the box and may bring in dismissClear(). The local
        // copy still says what to clear.
        m_confirmClear.reset();
        Q_EMIT confirmClearChanged();
        // The log queues its file deletions before the reload's reading on its one writer.
        if (*choice == ClearChoice::Everything)
            m_options.log->clearAll();
        else
            m_options.log->clear(int(*choice));
    }
    // The picked call may be among those cleared, so the detail is closed.
    m_options.router->setEventID(std::nullopt);
    // Asked for explicitly because clearing old events can leave the newest one as it was, and
    // logChanged() wouldn't load again then.
    reloadResults();
    notify();
}

} // namespace tmk
