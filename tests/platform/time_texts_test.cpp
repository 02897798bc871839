// Moments and durations as screens and tool replies write them.
#include "platform/TimeTexts.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

namespace {

using namespace tmk;

struct Calendar {
    QTimeZone zone;
    QLocale locale;
};

Calendar berlin()
{
    return Calendar{QTimeZone("Europe/Berlin"), QLocale(QLocale::English, QLocale::UnitedStates)};
}

TEST(TimeTexts, RelativeTimesAndDurations)
{
    const Calendar calendar = berlin();
    // Ten past midnight sets calendar day against elapsed time: 20 minutes back is 23:50 on the
    // 22nd yet still reads "20m ago", while two hours back is 22:10 and reads "Yesterday".
    const QDateTime now(QDate(2026, 12, 23), QTime(0, 10), calendar.zone); // ten past midnight in Berlin
    struct Row {
        qint64 secondsAgo;
        QString expected;
    };
    const QString twoHoursAgo = calendar.locale.toString(now.addSecs(-7200).toTimeZone(calendar.zone).time(), QLocale::ShortFormat);
    // "just now" ends at 45 seconds, and minutes are cut, not rounded: 45 / 60 gives 0, 3599 / 60
    // gives 59. The negative row is a moment in the future.
    const QList<Row> rows{
        {44, "just now"}, {45, "0m ago"}, {3599, "59m ago"}, {-300, "just now"}, {20 * 60, "20m ago"},
        {7200, "Yesterday " + twoHoursAgo},
    };
    for (const Row& row : rows)
        EXPECT_EQ(relativeTimeText(now.addSecs(-row.secondsAgo), now, calendar.zone, calendar.locale), row.expected) << row.secondsAgo;
    const QDateTime noon(QDate(2026, 12, 23), QTime(12, 0), calendar.zone);
    EXPECT_EQ(relativeTimeText(noon.addSecs(-7200), noon, calendar.zone, calendar.locale),
              calendar.locale.toString(QTime(10, 0), QLocale::ShortFormat));
    EXPECT_TRUE(relativeTimeText(noon.addDays(-3), noon, calendar.zone, calendar.locale).startsWith("Dec 20, 2026"));

    // The unit is picked before rounding, so 59.96 stays in seconds and prints as 60.0 s.
    // Fractions are cut in the other units (0.9999 gives 999 ms), and 7200 s stays 120m, with no
    // hours.
    const QList<std::pair<std::optional<double>, QString>> durations{
        {std::nullopt, ""}, {0.0, "0 ms"}, {0.9999, "999 ms"}, {1.0, "1.0 s"}, {12.34, "12.3 s"}, {59.96, "60.0 s"},
        {60.0, "1m 0s"}, {125.0, "2m 5s"}, {3725.9, "62m 5s"}, {7200.0, "120m 0s"},
    };
    for (const auto& [seconds, expected] : durations)
        EXPECT_EQ(durationText(seconds), expected);
}

} // namespace
