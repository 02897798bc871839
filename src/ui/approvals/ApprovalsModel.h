#pragma once

#include "activity/ActivityEvent.h"
#include "ui/activity/HistoryFilter.h"
#include "ui/activity/HistoryFilterBar.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QTimeZone>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tmk {

class ActivityLog;
class Router;

// The approvals screen's history: the decisions on asked calls in the filter's date range,
// narrowed by outcome, app, plug and text, 50 a page. Only a new date range, appearing, and a
// finished call load again; everything else works on the list already loaded. At most one load
// runs, with one queued behind it; the result of a load overtaken by a newer one is dropped.
// Plain model, main thread.
class ApprovalsModel : public QObject {
    Q_OBJECT
public:
    enum class Decision { All, Approved, Declined, TimedOut };
    using Loader = std::function<QCoro::Task<QList<ActivityEvent>>(QDateTime from, QDateTime to)>;

    struct Options {
        ActivityLog* activity = nullptr; // watched for finished calls; may be null in tests
        Loader load;                     // empty: activity->events(from, to)
        std::function<QDateTime()> now;  // empty: the system clock
        QTimeZone zone = QTimeZone::systemTimeZone();
    };

    static constexpr int perPage = 50;

    explicit ApprovalsModel(Options options, QObject* parent = nullptr);
    ~ApprovalsModel() override;

    static QList<Decision> decisionCases();
    static QString decisionTitle(Decision decision);
    // Whether an event is a decision under `decision` (the filter's app, plug and text aside).
    static bool isListed(const ActivityEvent& event, Decision decision);
    // The trailing text of a history row, and whether it is drawn red.
    static QString outcomeText(const ActivityEvent& event);
    static bool outcomeIsRed(const ActivityEvent& event);

    const HistoryFilter& filter() const { return m_filter; }
    Decision decision() const { return m_decision; }
    int page() const { return m_page; }
    const QList<ActivityEvent>& results() const { return m_results; }
    const QList<ActivityEvent>& decisions() const { return m_decisions; }
    QList<ActivityEvent> pageItems() const;
    const QList<HistoryFilterBar::App>& appChoices() const { return m_apps; }
    const QStringList& plugChoices() const { return m_plugs; }
    int loadsStarted() const { return m_loadsStarted; }
    bool isLoading() const { return m_loading; }

    // A new range loads; any change goes back to the first page.
    void setFilter(const HistoryFilter& filter);
    void setDecision(Decision decision);
    void setPage(int page);
    // The screen came on; loads.
    void appear();
    void reload();
    // Shows the event's call in the activity section.
    static void open(const ActivityEvent& event, Router& router);

Q_SIGNALS:
    void changed();

private:
    void startLoad();
    void recompute();
    void watchNewest();
    QDateTime now() const;

    Options m_options;
    HistoryFilter m_filter;
    Decision m_decision = Decision::All;
    int m_page = 0;
    QList<ActivityEvent> m_results;
    QList<ActivityEvent> m_decisions;
    QList<HistoryFilterBar::App> m_apps;
    QStringList m_plugs;
    bool m_loading = false;
    bool m_queued = false;
    int m_loadsStarted = 0;
    std::optional<std::optional<ActivityEvent::Status>> m_newestStatus; // outer: not watched yet
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tmk
