#pragma once

#include "activity/ActivityEvent.h"
#include "safety/Calendar.h"
#include "ui/activity/HistoryFilter.h"
#include "ui/activity/HistoryFilterBar.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace tmk {

class ActivityLog;
class Router;

// The state of the Activity section: tab, filter, the loaded results of the filter's date range,
// page and a clear waiting for confirmation, with everything the screen derives from them and the
// log's memory. Loading awaits the log, whose day files are read on its writer thread; a result
// is taken only if no later reload was asked and the model still exists. Main thread.
class ActivityWindowModel : public QObject {
    Q_OBJECT
public:
    enum class Tab { All, Changes, Waiting, Problems };
    enum class ClearChoice { Week = 7, Month = 30, Everything = 0 };

    struct DayGroup {
        QDateTime day; // the first instant of the day
        QList<ActivityEvent> items;
    };

    struct Options {
        ActivityLog* log = nullptr;       // required
        Router* router = nullptr;         // required
        std::function<QDateTime()> now;   // empty: the system clock
        Calendar calendar = Calendar::system();
    };

    // Events of `results()` in list order, not copied: valid until the results are next taken.
    using EventRefs = QList<const ActivityEvent*>;

    static constexpr int perPage = 100;

    explicit ActivityWindowModel(Options options, QObject* parent = nullptr);

    const Options& options() const { return m_options; }
    QDateTime now() const;

    // Coming on screen: the first reload, and from then on the reactions to the log.
    void start();

    Tab tab() const { return m_tab; }
    void setTab(Tab tab);
    const HistoryFilter& filter() const { return m_filter; }
    void setFilter(const HistoryFilter& filter);
    const QList<ActivityEvent>& results() const { return m_results; }
    int page() const { return m_page; }
    void setPage(int page);
    std::optional<ClearChoice> confirmClear() const { return m_confirmClear; }
    bool reloading() const { return m_reloading; }

    QList<ActivityEvent> liveEvents() const;
    EventRefs listedEvents() const;
    EventRefs pageEvents() const;
    QList<DayGroup> dayGroups() const;
    QList<HistoryFilterBar::App> appChoices() const;
    QStringList plugChoices() const;
    QString tabLabel(Tab tab) const;
    std::optional<ActivityEvent> pickedEvent() const;
    QList<ActivityEvent> overviewEvents() const;
    QString rangeLabel() const;

    // The pure rules behind the derived values.
    static EventRefs pageOf(const EventRefs& listed, int page, int perPage);
    static QList<DayGroup> groupByDay(const EventRefs& events, const QTimeZone& zone);
    static QList<DayGroup> groupByDay(const QList<ActivityEvent>& events, const QTimeZone& zone);
    static bool tabKeeps(Tab tab, const ActivityEvent& event);
    static QList<Tab> tabs();
    static QString clearTitle(ClearChoice choice);
    static QString clearMessage();
    static QString clearItemText(ClearChoice choice);

    void reloadResults();
    void resetPage();
    void pickEvent(const QUuid& id);
    void openEvent(const QUuid& id);
    void filterByApp(const QString& key);
    void filterByPlug(const QString& plug);
    void closeDetail();
    void openApprovals();
    void clearSearch();
    void askClear(ClearChoice choice);
    void dismissClear();
    void performClear();

Q_SIGNALS:
    // Anything the screen shows may have changed.
    void changed();
    void resultsChanged();
    void confirmClearChanged();

private:
    void logChanged();
    void takeResults(QList<ActivityEvent> results);
    void clampPage();
    void notify();

    Options m_options;
    Tab m_tab = Tab::All;
    HistoryFilter m_filter;
    QList<ActivityEvent> m_results;
    int m_page = 0;
    std::optional<ClearChoice> m_confirmClear;
    bool m_started = false;
    bool m_reloading = false;
    bool m_reloadAgain = false;
    // The newest in-memory event as last seen: a change of its id or status reloads.
    std::optional<QUuid> m_newestID;
    std::optional<ActivityEvent::Status> m_newestStatus;
};

} // namespace tmk
