/*
 * Decides whether auto-approve is on at a given moment and whether it covers a given call.
 * autoApproveSummary finds the open window, by hand or by schedule through scheduleCovers, and
 * autoApproveAppliesTo starts from that result before it narrows by risk, tier and app. Times of
 * day are minutes since midnight in the calendar's zone.
 */
#include "safety/AutoApproveWindows.h"

#include <QStringList>

#include <algorithm>

namespace tmk {

namespace {

// Qt counts Monday 1 to Sunday 7; the schedules count Sunday 1 to Saturday 7.
int scheduleWeekday(const QDate& date)
{
    // Sunday is 7 in Qt and gives 7 % 7 + 1 = 1; Monday gives 2 and Saturday 7.
    return date.dayOfWeek() % 7 + 1;
}

// The inverse of scheduleWeekday, for days 1 to 7: Sunday 1 gives 7, Monday 2 gives 1.
int qtWeekday(int scheduleDay)
{
    return scheduleDay == 1 ? 7 : scheduleDay - 1;
}

// Minute 425 gives "07:05".
QString minuteText(int minute)
{
    return QStringLiteral("%1:%2").arg(minute / 60, 2, 10, QLatin1Char('0')).arg(minute % 60, 2, 10, QLatin1Char('0'));
}

QString timesText(const AutoSchedule& schedule)
{
    return minuteText(schedule.fromMinute) + QChar(0x2013) + minuteText(schedule.toMinute);
}

} // namespace

bool scheduleCovers(const AutoSchedule& schedule, const QDateTime& now, const Calendar& calendar)
{
    // The start belongs to the window and the end does not, as with the daily minutes below, so
    // back-to-back windows don't overlap.
    if (schedule.kind == AutoSchedule::Kind::Once)
        return schedule.start <= now && now < schedule.end;

    const QDateTime local = now.toTimeZone(calendar.zone);
    const QTime time = local.time();
    const int m = time.isValid() ? time.hour() * 60 + time.minute() : 0;
    const int from = schedule.fromMinute;
    const int to = schedule.toMinute;
    // Equal times also count as running past midnight: every minute is then either at or after
    // from, or before to, so the window lasts a full day.
    const bool pastMidnight = !(from < to);
    const bool inWindow = pastMidnight ? (m >= from || m < to) : (from <= m && m < to);
    if (!inWindow)
        return false;
    if (schedule.kind == AutoSchedule::Kind::Daily)
        return true;

    // A weekly window belongs to the day it opens. With Friday (6) and 22:00 to 07:00, Saturday
    // 06:59 is minute 419, before 420, so day 7 becomes 6 and is covered; Saturday 22:30 stays day
    // 7 and is not.
    const bool afterMidnightPart = pastMidnight && m < to;
    int day = local.date().isValid() ? scheduleWeekday(local.date()) : 1;
    if (afterMidnightPart)
        day = day == 1 ? 7 : day - 1; // the window opened the day before
    return schedule.weekdays.count(day) > 0;
}

std::optional<QString> autoApproveSummary(const AutoApprove& settings, const QDateTime& now, const Calendar& calendar)
{
    if (settings.manualForever)
        return QStringLiteral("on until you turn it off");
    if (settings.manualUntil && *settings.manualUntil > now)
        return QStringLiteral("on until ")
            + calendar.locale.toString(settings.manualUntil->toTimeZone(calendar.zone).time(), QLocale::ShortFormat);
    // With several open schedules the first in the list gives the label.
    for (const AutoSchedule& schedule : settings.schedules) {
        if (schedule.enabled && scheduleCovers(schedule, now, calendar))
            return schedule.name;
    }
    return std::nullopt;
}

bool autoApproveAppliesTo(const AutoApprove& settings, const QDateTime& now, const Calendar& calendar, Risk risk,
                          std::optional<Tier> tier, const QString& clientKey, bool requireAuth)
{
    if (!autoApproveSummary(settings, now, calendar))
        return false;
    if (requireAuth)
        return false;
    // Holds whatever upTo and tiers allow.
    if (tier == Tier::Prod && risk == Risk::Destructive)
        return false;
    if (settings.upTo < risk)
        return false;
    // A call without a tier is governed by includeLocal alone; the tiers set is not consulted.
    if (tier ? settings.tiers.count(*tier) == 0 : !settings.includeLocal)
        return false;
    // An empty app list means every app, not none.
    return settings.apps.isEmpty() || settings.apps.contains(clientKey);
}

QString autoScheduleSummary(const AutoSchedule& schedule, const Calendar& calendar)
{
    switch (schedule.kind) {
    case AutoSchedule::Kind::Once:
        // Qt has no medium date style: the locale's short date with its short time.
        return calendar.locale.toString(schedule.start.toTimeZone(calendar.zone), QLocale::ShortFormat)
            + QStringLiteral(" \u2013 ")
            + calendar.locale.toString(schedule.end.toTimeZone(calendar.zone), QLocale::ShortFormat);
    case AutoSchedule::Kind::Daily:
        return QStringLiteral("Every day, ") + timesText(schedule);
    case AutoSchedule::Kind::Weekly:
        break;
    }
    QStringList days;
    for (int day : schedule.weekdays) { // a std::set: ascending
        // Numbers outside 1 to 7 have no day name, so they are shown as they are.
        if (day >= 1 && day <= 7)
            days.append(calendar.locale.dayName(qtWeekday(day), QLocale::ShortFormat));
        else
            days.append(QString::number(day));
    }
    const QString dayText = days.isEmpty() ? QStringLiteral("No days") : days.join(QLatin1Char(' '));
    return dayText + QStringLiteral(", ") + timesText(schedule);
}

} // namespace tmk
