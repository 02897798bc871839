/*
 * Loads the activity of a date range and derives from it the rows, the page and the filter choices
 * of the approvals screen. A load runs from reload() through startLoad() to recompute(), which
 * sifts m_results into m_decisions and emits changed; a new outcome or filter goes to recompute()
 * directly. m_loading and m_queued keep loads from overlapping, and m_alive tells a resumed load
 * whether the model still exists.
 */
#include "ui/approvals/ApprovalsModel.h"

#include "activity/ActivityLog.h"
#include "platform/Threads.h"
#include "ui/shell/Router.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace tmk {

namespace {

// Timeouts are told apart by wording alone, here and in timedOutDecline(): the text written into
// these fields and the text matched here must change together.
bool timedOutApproval(const ActivityEvent& e)
{
    return e.approvedBy.startsWith(QLatin1String("No answer"));
}

bool timedOutDecline(const ActivityEvent& e)
{
    return e.detail.contains(QLatin1String("in time"));
}

} // namespace

// The initialiser of m_filter calls now(), which reads m_options, so m_options must stay declared
// before it.
ApprovalsModel::ApprovalsModel(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_filter(HistoryFilter::initial(now(), m_options.zone))
{
    if (m_options.activity) {
        connect(m_options.activity, &ActivityLog::eventFinished, this, &ApprovalsModel::reload);
        connect(m_options.activity, &ActivityLog::eventsChanged, this, &ApprovalsModel::watchNewest);
        watchNewest(); // the initial value is only noted
    }
}

// A load in flight holds its own share of the flag and reads it after its wait, before touching
// the model.
ApprovalsModel::~ApprovalsModel()
{
    *m_alive = false;
}

QDateTime ApprovalsModel::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc();
}

QList<ApprovalsModel::Decision> ApprovalsModel::decisionCases()
{
    return {Decision::All, Decision::Approved, Decision::Declined, Decision::TimedOut};
}

QString ApprovalsModel::decisionTitle(Decision decision)
{
    switch (decision) {
    case Decision::All:
        return QStringLiteral("All");
    case Decision::Approved:
        return QStringLiteral("Approved");
    case Decision::Declined:
        return QStringLiteral("Declined");
    case Decision::TimedOut:
        return QStringLiteral("Timed out");
    }
    return {};
}

bool ApprovalsModel::isListed(const ActivityEvent& e, Decision decision)
{
    // An unset asked counts as not asked; such an event is still listed if approvedBy names
    // someone.
    if (!e.asked.value_or(false) && e.approvedBy.isEmpty())
        return false;
    if (e.status == ActivityEvent::Status::Waiting || e.status == ActivityEvent::Status::Running)
        return false;
    // A denied event with "in time" in its detail falls under TimedOut, not Declined. An asked
    // event with no approver, no denial and no timeout wording shows up only under All.
    switch (decision) {
    case Decision::All:
        return true;
    case Decision::Approved:
        return !e.approvedBy.isEmpty() && !timedOutApproval(e);
    case Decision::Declined:
        return e.status == ActivityEvent::Status::Denied && !timedOutDecline(e);
    case Decision::TimedOut:
        return timedOutDecline(e) || timedOutApproval(e);
    }
    return false;
}

QString ApprovalsModel::outcomeText(const ActivityEvent& e)
{
    if (e.status == ActivityEvent::Status::Denied)
        return timedOutDecline(e) ? QStringLiteral("Timed out") : QStringLiteral("Declined");
    return e.approvedBy;
}

bool ApprovalsModel::outcomeIsRed(const ActivityEvent& e)
{
    return e.status == ActivityEvent::Status::Denied;
}

QList<ActivityEvent> ApprovalsModel::pageItems() const
{
    const qsizetype n = m_decisions.size();
    if (n == 0)
        return {};
    // With 120 decisions, page 2 starts at 100 and ends at min(150, 120) = 120, giving 20 rows.
    const qsizetype start = std::min<qsizetype>(qsizetype(m_page) * perPage, n - 1);
    const qsizetype end = std::min<qsizetype>(start + perPage, n);
    if (start == 0 && end == n)
        return m_decisions;
    return m_decisions.mid(start, end - start);
}

void ApprovalsModel::setFilter(const HistoryFilter& filter)
{
    const bool newRange = filter.range != m_filter.range || filter.from != m_filter.from || filter.to != m_filter.to;
    m_filter = filter;
    m_page = 0;
    // The rows already loaded are sifted and shown at once; for a new range they stand until the
    // load below replaces them.
    recompute();
    if (newRange)
        reload();
}

void ApprovalsModel::setDecision(Decision decision)
{
    m_decision = decision;
    m_page = 0;
    recompute();
}

void ApprovalsModel::setPage(int page)
{
    // Rounds up: 101 decisions give (101 + 49) / 50 = 3 pages, numbered 0 to 2. An empty list
    // leaves page 0.
    const int pages = int((m_decisions.size() + perPage - 1) / perPage);
    m_page = std::clamp(page, 0, std::max(0, pages - 1));
    Q_EMIT changed();
}

void ApprovalsModel::appear()
{
    reload();
}

void ApprovalsModel::reload()
{
    if (m_loading) {
        // A flag, not a count: ten calls during one load lead to a single further load.
        m_queued = true; // the answer in flight is already old
        return;
    }
    startLoad();
}

void ApprovalsModel::watchNewest()
{
    const std::optional<ActivityEvent::Status> newest =
        m_options.activity->events().isEmpty() ? std::nullopt
                                               : std::optional<ActivityEvent::Status>(m_options.activity->events().first().status);
    // The first look only stores a value. After that a change of the newest event's status
    // reloads, for example from Waiting to Denied, or from an empty log to its first event.
    const bool first = !m_newestStatus.has_value();
    if (!first && *m_newestStatus == newest)
        return;
    m_newestStatus = newest;
    if (!first)
        reload();
}

void ApprovalsModel::startLoad()
{
    // Set before the loader runs, since a loader that finishes without suspending clears m_loading
    // before this method returns.
    m_loading = true;
    m_queued = false;
    ++m_loadsStarted;
    const auto [from, to] = m_filter.bounds(now(), m_options.zone);
    const QDateTime end = to.addMSecs(1000);
    Loader load = m_options.load;
    if (!load) {
        ActivityLog* activity = m_options.activity;
        load = [activity](QDateTime a, QDateTime b) { return activity->events(std::move(a), std::move(b)); };
    }
    [](ApprovalsModel* self, std::shared_ptr<bool> alive, Loader loader, QDateTime a, QDateTime b) -> Detached {
        auto loading = loader(std::move(a), std::move(b));
        QList<ActivityEvent> events = co_await loading;
        if (!*alive)
            co_return; // the screen is gone
        self->m_loading = false;
        if (self->m_queued) {
            // The bounds are worked out again there, so the new load uses the filter as it is by
            // then.
            self->startLoad(); // a newer question is waiting: this answer is dropped
            co_return;
        }
        self->m_results = std::move(events);
        self->recompute();
    }(this, m_alive, std::move(load), from, end);
}

void ApprovalsModel::recompute()
{
    const HistoryMatch matches(m_filter);
    m_decisions.clear();
    for (const ActivityEvent& e : std::as_const(m_results))
        if (isListed(e, m_decision) && matches(e))
            m_decisions.append(e);

    // The choices come from all results, not from the sifted ones, so picking one app does not
    // remove the others from the menu. The first name seen for a client key is the one used.
    QHash<QString, QString> names;
    QList<HistoryFilterBar::App> apps;
    QSet<QString> plugSet;
    for (const ActivityEvent& e : std::as_const(m_results)) {
        if (!names.contains(e.clientKey)) {
            names.insert(e.clientKey, e.clientName);
            apps.append({e.clientKey, e.clientName});
        }
        plugSet.insert(e.plug);
    }
    std::stable_sort(apps.begin(), apps.end(),
                     [](const HistoryFilterBar::App& a, const HistoryFilterBar::App& b) { return QString::compare(a.name, b.name) < 0; });
    m_apps = std::move(apps);
    // A set has no fixed order; sorting keeps the menu the same from one load to the next.
    m_plugs = QStringList(plugSet.begin(), plugSet.end());
    std::sort(m_plugs.begin(), m_plugs.end(), [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; });

    // A page past the end after the list shrank would leave the user on a page of one.
    const int pages = int((m_decisions.size() + perPage - 1) / perPage);
    m_page = std::clamp(m_page, 0, std::max(0, pages - 1));
    Q_EMIT changed();
}

void ApprovalsModel::open(const ActivityEvent& event, Router& router)
{
    // The id goes first, so whatever reacts to the change of section finds it in place.
    router.setEventID(event.id);
    router.setSection(AppSection::Activity);
}

} // namespace tmk
