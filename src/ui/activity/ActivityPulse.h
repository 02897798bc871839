#pragma once

#include "activity/ActivitySession.h"
#include "safety/Calendar.h"

#include <QColor>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;

namespace tmk {

class ActivityLog;
class PulseBars;
class StatusDot;

// The card that says whether AI apps are at work: Working, Live or Quiet with one line of
// detail, today's counts, and a bar a minute for the last hour. Re-reads the log on its changes
// and on the owner's 5-second tick. Main thread.
class ActivityPulse : public QWidget {
    Q_OBJECT
public:
    struct State {
        QString title;
        QString detail;
        QColor tint;
        bool live = false;
    };

    struct Options {
        ActivityLog* log = nullptr;       // required
        std::function<QDateTime()> now;   // empty: the system clock
        Calendar calendar = Calendar::system();
        bool compact = false;
    };

    explicit ActivityPulse(Options options, QWidget* parent = nullptr);

    void refresh();

    // The connected AI apps: the name of the first session of each live client key, sorted.
    static QStringList connectedNames(const QMap<QString, QDateTime>& liveClients, const QList<ActivitySession>& sessions);
    static State stateOf(const ActivityLog& log, const QDateTime& now, const Calendar& calendar);

private:
    QDateTime now() const;

    Options m_options;
    StatusDot* m_dot = nullptr;
    QLabel* m_pill;
    QWidget* m_pillBox;
    QLabel* m_detail;
    QHBoxLayout* m_marks;
    QList<QLabel*> m_numbers;
    PulseBars* m_bars;
};

} // namespace tmk
