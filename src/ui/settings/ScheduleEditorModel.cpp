/*
 * Holds the working copy of one schedule, decides whether it may be saved, and converts between a
 * minute of the day and a time value. Edits stay in the copy until save() merges it into the store
 * by id. save() does not ask canSave(), so the caller must do that first.
 */
#include "ui/settings/ScheduleEditorModel.h"

#include "safety/AutoApproveWindows.h"
#include "state/Store.h"

namespace tmk {

ScheduleEditorModel::ScheduleEditorModel(AutoSchedule schedule, Calendar calendar)
    : m_schedule(std::move(schedule)), m_calendar(std::move(calendar))
{
}

bool ScheduleEditorModel::nameIsBlank(const QString& name)
{
    return std::all_of(name.begin(), name.end(), [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); });
}

bool ScheduleEditorModel::canSave() const
{
    if (nameIsBlank(m_schedule.name))
        return false;
    return !(m_schedule.kind == AutoSchedule::Kind::Weekly && m_schedule.weekdays.empty());
}

QString ScheduleEditorModel::summary() const
{
    return autoScheduleSummary(m_schedule, m_calendar);
}

void ScheduleEditorModel::toggleDay(int day)
{
    // erase() returns how many entries it removed: 0 means the day was off, so it is switched on.
    // Two toggles restore the set.
    if (!m_schedule.weekdays.erase(day))
        m_schedule.weekdays.insert(day);
}

QStringList ScheduleEditorModel::dayLabels(const QLocale& locale)
{
    QStringList labels;
    // Day 1 is Sunday here, but QLocale counts Monday as 1 and Sunday as 7: day 1 asks for 7, day
    // 2 for 1.
    for (int day = 1; day <= 7; ++day)
        labels.append(locale.dayName(day == 1 ? 7 : day - 1, QLocale::NarrowFormat));
    return labels;
}

QTime ScheduleEditorModel::timeOf(int minute)
{
    // 1440 becomes 1439, or 23:59, since QTime(24, 0) would be invalid.
    const int clamped = std::clamp(minute, 0, 24 * 60 - 1);
    return QTime(clamped / 60, clamped % 60);
}

int ScheduleEditorModel::minuteOf(const QTime& time)
{
    return time.isValid() ? time.hour() * 60 + time.minute() : 0;
}

void ScheduleEditorModel::save(Store& store) const
{
    store.updateSafetyDefaults([this](SafetyDefaults& defaults) {
        QList<AutoSchedule>& schedules = defaults.autoApprove.schedules;
        for (AutoSchedule& stored : schedules) {
            if (stored.id == m_schedule.id) {
                stored = m_schedule;
                // Leaves the lambda, so the append below runs just when no stored id matched.
                return;
            }
        }
        schedules.append(m_schedule);
    });
}

} // namespace tmk
