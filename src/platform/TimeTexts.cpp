/*
 * Turns moments and durations into short display texts. A moment is measured against the caller's
 * now, first by elapsed seconds, then by calendar day in the given zone, and falls back to the
 * full date. The shorter overload fills in the system's zone and the default locale.
 */
#include "platform/TimeTexts.h"

#include <cmath>

namespace tmk {

QString shortTimeText(const QDateTime& date, const QTimeZone& zone, const QLocale& locale)
{
    return locale.toString(date.toTimeZone(zone).time(), QLocale::ShortFormat);
}

QString relativeTimeText(const QDateTime& date, const QDateTime& now, const QTimeZone& zone, const QLocale& locale)
{
    const qint64 seconds = date.secsTo(now);
    // A date later than now gives negative seconds and lands here too.
    if (seconds < 45)
        return QStringLiteral("just now");
    // Integer division drops the rest: 3599 seconds read 59m.
    if (seconds < 3600)
        return QString::number(seconds / 60) + QStringLiteral("m ago");
    const QDateTime local = date.toTimeZone(zone);
    const QDate today = now.toTimeZone(zone).date();
    const QString time = locale.toString(local.time(), QLocale::ShortFormat);
    if (local.date() == today)
        return time;
    // Calendar days count, not spans of 24 hours: at 01:00, a moment two hours back already
    // belongs to yesterday.
    if (local.date() == today.addDays(-1))
        return QStringLiteral("Yesterday ") + time;
    return abbreviatedDateTimeText(date, zone, locale);
}

QString abbreviatedDateTimeText(const QDateTime& date, const QTimeZone& zone, const QLocale& locale)
{
    // Qt has no abbreviated style: the locale's short month name, the day and the year.
    const QDateTime local = date.toTimeZone(zone);
    return locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(" at ") +
           locale.toString(local.time(), QLocale::ShortFormat);
}

QString relativeTimeText(const QDateTime& date, const QDateTime& now)
{
    return relativeTimeText(date, now, QTimeZone::systemTimeZone(), QLocale());
}

QString durationText(std::optional<double> seconds)
{
    if (!seconds)
        return {};
    const double s = *seconds;
    // Truncating keeps 0.9999 at 999 ms.
    if (s < 1)
        return QString::number(static_cast<qint64>(std::trunc(s * 1000))) + QStringLiteral(" ms");
    if (s < 60)
        return QString::asprintf("%.1f s", s);
    // 125.9 becomes 125, then 2m 5s.
    const qint64 whole = static_cast<qint64>(std::trunc(s));
    return QString::number(whole / 60) + QStringLiteral("m ") + QString::number(whole % 60) + QStringLiteral("s");
}

} // namespace tmk
