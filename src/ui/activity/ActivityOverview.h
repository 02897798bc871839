#pragma once

#include "activity/ActivityEvent.h"
#include "safety/Calendar.h"
#include "ui/activity/BreakdownCard.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <array>
#include <functional>

namespace tmk {

// What the calls shown add up to, when no call is picked: counts, the busiest apps, plugs and
// connections, the hours they came in, the calls that need a look and the slowest. Derived from
// its events each time it is made; it keeps nothing. Main thread.
class ActivityOverview : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const QUuid&)> onPick;
        std::function<void(const QString&)> onApp;
        std::function<void(const QString&)> onPlug;
    };

    struct Hours {
        std::array<int, 24> counts{};
        int peak = 0;
        QString peakLabel;
        int scale = 1;
    };

    ActivityOverview(QList<ActivityEvent> events, QString rangeLabel, Actions actions, Calendar calendar, QDateTime now,
                     QWidget* parent = nullptr);

    static QList<BreakdownCard::Row> appBreakdown(const QList<ActivityEvent>& events);
    static QList<BreakdownCard::Row> plugBreakdown(const QList<ActivityEvent>& events);
    static QList<BreakdownCard::Row> connectionBreakdown(const QList<ActivityEvent>& events);
    static Hours hourHistogram(const QList<ActivityEvent>& events, const Calendar& calendar, const QDateTime& now);
    static double barHeight(int count, int scale);
    static QString hourTooltip(int hour, int count);
    static QList<ActivityEvent> needsLookEvents(const QList<ActivityEvent>& events);
    static QList<ActivityEvent> slowestEvents(const QList<ActivityEvent>& events);
    static QString headerText(const QString& rangeLabel);

private:
    Actions m_actions;
};

} // namespace tmk
