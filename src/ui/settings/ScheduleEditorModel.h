#pragma once

#include "safety/Calendar.h"
#include "state/AutoSchedule.h"

#include <QLocale>
#include <QStringList>
#include <QTime>

namespace tmk {

class Store;

// The schedule editor's working copy and its rules, without widgets. Every field stays in the
// copy whatever the kind shows; Save puts the copy into the store's current safety defaults,
// in its place or at the end. Main thread.
class ScheduleEditorModel {
public:
    static QString titleText() { return QStringLiteral("Schedule"); }
    static QString namePlaceholder() { return QStringLiteral("Nights, Weekends, Release day\u2026"); }
    static QString pastMidnightText() { return QStringLiteral("Runs past midnight into the next morning."); }

    ScheduleEditorModel(AutoSchedule schedule, Calendar calendar);

    const AutoSchedule& schedule() const { return m_schedule; }
    AutoSchedule& schedule() { return m_schedule; }
    const Calendar& calendar() const { return m_calendar; }

    // Spaces and tabs only count as blank; a line break does not.
    static bool nameIsBlank(const QString& name);
    bool canSave() const;
    bool runsPastMidnight() const { return m_schedule.fromMinute >= m_schedule.toMinute; }
    QString summary() const;
    void toggleDay(int day);

    // The locale's narrow weekday names, Sunday first whatever the locale's first day.
    static QStringList dayLabels(const QLocale& locale);
    static QTime timeOf(int minute);
    static int minuteOf(const QTime& time);

    void save(Store& store) const;

private:
    AutoSchedule m_schedule;
    Calendar m_calendar;
};

} // namespace tmk
