#pragma once

#include "activity/ActivityEvent.h"
#include "safety/Calendar.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

namespace tmk {

class Theme;

// One call's life as a chain of steps: who asked, the approval, the outcome. The steps are
// rebuilt from the event and the time on every tick of the owner's clock. Main thread.
class CallTimeline : public QWidget {
    Q_OBJECT
public:
    struct Step {
        QString title;
        QString detail;
        QColor color;
        QString symbol;
        bool done = false;
        bool operator==(const Step&) const = default;
    };

    CallTimeline(ActivityEvent event, QDateTime now, Calendar calendar, QWidget* parent = nullptr);

    void setEvent(const ActivityEvent& event);
    void setNow(const QDateTime& now);
    const QList<Step>& steps() const { return m_steps; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    ActivityEvent m_event;
    QDateTime m_now;
    Calendar m_calendar;
    QList<Step> m_steps;
};

QList<CallTimeline::Step> callTimelineSteps(const ActivityEvent& event, const QDateTime& now, const Calendar& calendar,
                                            const Theme& theme);

// The time of a moment with seconds and without its zone: "3:04:05 PM" in en_US.
QString standardTimeText(const QDateTime& date, const Calendar& calendar);

} // namespace tmk
