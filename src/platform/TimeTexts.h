#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>

// How screens and tool replies write a moment and a duration. Pure: the clock, zone and locale
// come in as arguments.
namespace tmk {

// "just now", "12m ago", the short time today, "Yesterday 3:45 PM", else the abbreviated date
// with the short time. The minute rule comes before the day tests.
QString relativeTimeText(const QDateTime& date, const QDateTime& now, const QTimeZone& zone, const QLocale& locale);
// The same in the system's zone and the default locale, for tool replies about this computer.
QString relativeTimeText(const QDateTime& date, const QDateTime& now = QDateTime::currentDateTime());

// "" when absent, "250 ms" below a second, "12.3 s" below a minute, else "2m 5s".
QString durationText(std::optional<double> seconds);

// "Dec 23, 2026 at 3:45 PM": the abbreviated date with the short time, in the given zone.
QString abbreviatedDateTimeText(const QDateTime& date, const QTimeZone& zone, const QLocale& locale);

// The time of the moment alone in the locale's short form, in the given zone.
QString shortTimeText(const QDateTime& date, const QTimeZone& zone, const QLocale& locale);

} // namespace tmk
