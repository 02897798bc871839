#pragma once

#include "safety/Calendar.h"
#include "ui/activity/ActivityWindowModel.h"
#include "ui/activity/EventDetail.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QMessageBox;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace tmk {

class ActivityList;
class ActivityLog;
class HistoryFilterBar;
class LiveCallCard;
class Pager;
class ActivityPulse;
class Router;
class UndoStore;

// The Activity section: the list column (clear menu, pulse, tabs, filter bar, search, the calls
// happening now, the day-grouped page and the pager) beside the picked call's detail or the
// overview. Made anew each time the section is shown; its state is its model's. It redraws at
// most once per event-loop turn, however many changes arrive. Main thread.
class ActivityView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        ActivityLog* log = nullptr;         // required
        UndoStore* undoStore = nullptr;     // required
        Router* router = nullptr;           // required
        EventDetail::Undo undo;             // the hub's undo of an event; required
        std::function<QDateTime()> now;     // empty: the system clock
        Calendar calendar = Calendar::system();
        bool startTimers = true;            // the 1 s and 30 s clocks; tests step them by hand
    };

    explicit ActivityView(Options options, QWidget* parent = nullptr);
    ~ActivityView() override;

    ActivityWindowModel& model() { return *m_model; }
    EventDetail* detail() const { return m_detail; }
    ActivityList* list() const { return m_list; }
    // Redraws now rather than on the next turn.
    void refreshNow();
    // One tick of the 1-second clock, of the list's 30-second one and of the pulse's 5-second one.
    void tickSecond();
    void tickList();
    void tickPulse();

    static QString moreRunningText(qsizetype count);
    static QString searchPlaceholder();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QDateTime now() const;
    void scheduleRefresh();
    void refresh();
    void refreshStrip();
    void refreshDetail();
    void openClearConfirmation();

    Options m_options;
    ActivityWindowModel* m_model;
    bool m_refreshQueued = false;
    QButtonGroup* m_tabs;
    HistoryFilterBar* m_filterBar;
    QLineEdit* m_search;
    QToolButton* m_clearSearch;
    QWidget* m_strip;
    QVBoxLayout* m_cards;
    QLabel* m_more;
    QList<LiveCallCard*> m_liveCards;
    QStackedWidget* m_listStack;
    ActivityList* m_list;
    QWidget* m_empty = nullptr;
    QVBoxLayout* m_emptyHolder;
    bool m_emptyForLog = false;
    Pager* m_pager;
    QVBoxLayout* m_detailHolder;
    EventDetail* m_detail = nullptr;
    QWidget* m_overview = nullptr;
    QList<ActivityEvent> m_overviewEvents; // what the overview shows, so an unchanged one is kept
    QString m_overviewRange;
    std::optional<QUuid> m_detailID;
    QPointer<QMessageBox> m_clearBox;
    QTimer m_second;
    QTimer m_pulseClock;
    QTimer m_listClock;
    ActivityPulse* m_pulse;
};

} // namespace tmk
