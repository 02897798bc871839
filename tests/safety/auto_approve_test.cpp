/*
 * Checks when a request is approved without asking: whether a schedule covers a moment, whether
 * the settings then apply to one request, and which text names the open window. Schedules are
 * built in minutes after midnight and moments as January 2027 dates, both read through one
 * calendar with a fixed zone and locale, so results don't follow the machine's settings. Weekdays
 * run from 1 for Sunday to 7 for Saturday, and a window takes in its start but not its end. Two
 * case tables drive the coverage and the settings checks; the remaining tests compare labels.
 */
#include "safety/AutoApproveWindows.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using tmk::autoApproveAppliesTo;
using tmk::autoApproveSummary;
using tmk::AutoSchedule;
using tmk::autoScheduleSummary;
using tmk::Calendar;
using tmk::Risk;
using tmk::scheduleCovers;
using tmk::Tier;

namespace {

// Shares its name with the settings struct, which is therefore written tmk::AutoApprove inside the
// tests.
class AutoApprove : public ::testing::Test {
protected:
    // A zone the system doesn't know would make the dates below invalid, so setup stops here
    // instead.
    void SetUp() override { ASSERT_TRUE(calendar.zone.isValid()); }

    // 4 January 2027 is a Monday.
    QDateTime at(int day, int hour, int minute) const { return QDateTime(QDate(2027, 1, day), QTime(hour, minute), calendar.zone); }

    // Leaves name, enabled, start and end at their built-in values. The default days {1, 7} are
    // Sunday and Saturday.
    static AutoSchedule schedule(AutoSchedule::Kind kind, int from, int to, std::set<int> days = {1, 7})
    {
        AutoSchedule s;
        s.kind = kind;
        s.fromMinute = from;
        s.toMinute = to;
        s.weekdays = std::move(days);
        return s;
    }

    Calendar calendar{QTimeZone(QByteArrayLiteral("Europe/Berlin")), QLocale(QStringLiteral("en_US"))};
};

} // namespace

TEST_F(AutoApprove, LabelPrecedence)
{
    const QDateTime now = at(4, 12, 0);
    // From 0 to 0 covers the whole day, so this schedule is open at any time the test picks.
    AutoSchedule allDay = schedule(AutoSchedule::Kind::Daily, 0, 0);
    allDay.name = QStringLiteral("All day");

    tmk::AutoApprove forever;
    forever.manualForever = true;
    // A minute in the past, to show that manualForever wins over an end time that has already gone
    // by.
    forever.manualUntil = now.addSecs(-60);
    EXPECT_EQ(autoApproveSummary(forever, now, calendar), QStringLiteral("on until you turn it off"));

    tmk::AutoApprove untilNow;
    // An end equal to now is already over. With no schedule there is no label; with one that
    // covers now, the schedule's name takes its place.
    untilNow.manualUntil = now;
    EXPECT_EQ(autoApproveSummary(untilNow, now, calendar), std::nullopt);
    untilNow.schedules = {allDay};
    EXPECT_EQ(autoApproveSummary(untilNow, now, calendar), QStringLiteral("All day"));

    tmk::AutoApprove later = untilNow;
    // Now the manual end lies ahead and All day covers the moment too: the manual window gives the
    // label.
    later.manualUntil = at(4, 21, 30);
    const auto label = autoApproveSummary(later, now, calendar);
    ASSERT_TRUE(label.has_value());
    // The locale's short time alone, no date.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^on until 9:30\\sPM$")).match(*label).hasMatch()) << label->toStdString();
}

TEST_F(AutoApprove, FirstEnabledCoveringScheduleNamesTheWindow)
{
    AutoSchedule first = schedule(AutoSchedule::Kind::Daily, 0, 0);
    first.name = QStringLiteral("First");
    AutoSchedule second = first;
    second.name = QStringLiteral("Second");
    AutoSchedule third = first;
    third.name = QStringLiteral("Third");
    // Weekly with no days covers nothing, even with 0 to 0 as its minutes.
    AutoSchedule noDays = schedule(AutoSchedule::Kind::Weekly, 0, 0, {});
    noDays.name = QStringLiteral("No days");

    tmk::AutoApprove settings;
    // The list order decides, not the first entry as such: noDays is passed over because it
    // doesn't cover 03:00, then First names the window before Second is looked at.
    settings.schedules = {noDays, first, second};
    EXPECT_EQ(autoApproveSummary(settings, at(4, 3, 0), calendar), QStringLiteral("First"));
    // Index 1 is First; disabled, it is skipped although it still covers the time.
    settings.schedules[1].enabled = false;
    EXPECT_EQ(autoApproveSummary(settings, at(4, 3, 0), calendar), QStringLiteral("Second"));
    settings.schedules = {noDays};
    EXPECT_EQ(autoApproveSummary(settings, at(4, 3, 0), calendar), std::nullopt);
}

TEST_F(AutoApprove, WindowsCoverTheirMinutesAndDays)
{
    struct Case {
        std::string name;
        AutoSchedule schedule;
        QDateTime now;
        bool covers;
    };
    // 1320 is 22 x 60 and 420 is 7 x 60. A start later than its end runs past midnight, here from
    // 22:00 to 07:00.
    const auto daily = schedule(AutoSchedule::Kind::Daily, 1320, 420);
    // 540 is 09:00 and 1020 is 17:00, a window within one day.
    const auto office = schedule(AutoSchedule::Kind::Daily, 540, 1020);
    // Day 2 is Monday, the day the window starts. The hours after midnight still belong to it:
    // Tuesday 03:00 is covered, Monday 03:00 would need Sunday.
    const auto mondayNights = schedule(AutoSchedule::Kind::Weekly, 1320, 420, {2});
    // Starting at midnight, equal minutes fill exactly the calendar Monday and reach nothing on
    // Tuesday.
    const auto mondayAllDay = schedule(AutoSchedule::Kind::Weekly, 0, 0, {2});
    // Equal minutes past 00:00 run past midnight: the hours before them count the day before.
    const auto mondayFromTen = schedule(AutoSchedule::Kind::Weekly, 600, 600, {2});
    // A Once schedule goes by start and end alone. By its minutes, 0 to 1, it could cover only
    // 00:00, yet 10:00 is covered.
    AutoSchedule once = schedule(AutoSchedule::Kind::Once, 0, 1, {});
    once.start = at(4, 10, 0);
    once.end = at(4, 11, 0);

    // Each window is tried on both sides of its edges, such as 06:59 in and 07:00 out. 10 January
    // is a Sunday, so its 01:00 falls in the window that began on Saturday: days {7} cover it and
    // {1} do not.
    const std::vector<Case> cases = {
        {"daily 22-07 at 22:00", daily, at(4, 22, 0), true},
        {"daily 22-07 at 23:59", daily, at(4, 23, 59), true},
        {"daily 22-07 at 00:00", daily, at(5, 0, 0), true},
        {"daily 22-07 at 06:59", daily, at(5, 6, 59), true},
        {"daily 22-07 at 07:00", daily, at(5, 7, 0), false},
        {"daily 22-07 at 21:59", daily, at(5, 21, 59), false},
        {"daily 09-17 at 09:00", office, at(4, 9, 0), true},
        {"daily 09-17 at 16:59", office, at(4, 16, 59), true},
        {"daily 09-17 at 17:00", office, at(4, 17, 0), false},
        {"daily equal minutes at 03:00", schedule(AutoSchedule::Kind::Daily, 600, 600), at(4, 3, 0), true},
        {"daily equal minutes at 10:00", schedule(AutoSchedule::Kind::Daily, 600, 600), at(4, 10, 0), true},
        {"weekly {Mon} 22-07 Monday 23:00", mondayNights, at(4, 23, 0), true},
        {"weekly {Mon} 22-07 Tuesday 03:00", mondayNights, at(5, 3, 0), true},
        {"weekly {Mon} 22-07 Monday 03:00", mondayNights, at(4, 3, 0), false},
        {"weekly {Mon} 22-07 Tuesday 23:00", mondayNights, at(5, 23, 0), false},
        {"weekly {Sat} 22-07 Sunday 01:00 counts Saturday", schedule(AutoSchedule::Kind::Weekly, 1320, 420, {7}), at(10, 1, 0), true},
        {"weekly {Sun} 22-07 Sunday 01:00 counts Saturday", schedule(AutoSchedule::Kind::Weekly, 1320, 420, {1}), at(10, 1, 0), false},
        {"weekly {Mon} equal minutes Monday 01:00", mondayAllDay, at(4, 1, 0), true},
        {"weekly {Mon} equal minutes Monday 23:00", mondayAllDay, at(4, 23, 0), true},
        {"weekly {Mon} equal minutes Tuesday 12:00", mondayAllDay, at(5, 12, 0), false},
        {"weekly {Mon} 10:00-10:00 Monday 01:00 counts Sunday", mondayFromTen, at(4, 1, 0), false},
        {"weekly {Mon} 10:00-10:00 Tuesday 09:59 counts Monday", mondayFromTen, at(5, 9, 59), true},
        {"weekly {Mon} 10:00-10:00 Monday 10:00", mondayFromTen, at(4, 10, 0), true},
        {"weekly with no days", schedule(AutoSchedule::Kind::Weekly, 0, 0, {}), at(4, 12, 0), false},
        {"once at its start", once, at(4, 10, 0), true},
        {"once at its end", once, at(4, 11, 0), false},
        {"once before its start", once, at(4, 9, 59), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scheduleCovers(c.schedule, c.now, calendar), c.covers);
    }
}

TEST_F(AutoApprove, AppliesToTestsEachConditionInTurn)
{
    struct Case {
        std::string name;
        // Empty means the built-in settings. Otherwise it runs after the manual window has been
        // opened, so a case can close it again.
        std::function<void(tmk::AutoApprove&)> settings;
        Risk risk;
        // No value stands for a request without a connection, which is judged by includeLocal and
        // not by the list of tiers.
        std::optional<Tier> tier;
        QString clientKey;
        bool requireAuth;
        bool applies;
    };
    // The first case is covered, and most others change one thing about it. Destructive on prod is
    // refused even with upTo and tiers that allow it, and the next case keeps those settings with
    // a write, which runs; so the refusal comes from the pair and not from the settings. The
    // built-in settings take writes on dev and staging but not on prod, and no destructive
    // request.
    const std::vector<Case> cases = {
        {"open window, write on dev", {}, Risk::Write, Tier::Dev, "cursor", false, true},
        {"no window open", [](tmk::AutoApprove& a) { a.manualForever = false; }, Risk::Write, Tier::Dev, "cursor", false, false},
        {"ask needs the owner", {}, Risk::Write, Tier::Dev, "cursor", true, false},
        {"destructive on prod, even when covered",
         [](tmk::AutoApprove& a) { a.upTo = Risk::Destructive; a.tiers = {Tier::Prod}; }, Risk::Destructive, Tier::Prod, "cursor", false, false},
        {"destructive on prod covered otherwise, prod write runs",
         [](tmk::AutoApprove& a) { a.upTo = Risk::Destructive; a.tiers = {Tier::Prod}; }, Risk::Write, Tier::Prod, "cursor", false, true},
        {"above upTo", [](tmk::AutoApprove& a) { a.upTo = Risk::Read; }, Risk::Write, Tier::Dev, "cursor", false, false},
        {"tier not listed", {}, Risk::Write, Tier::Prod, "cursor", false, false},
        {"no connection without includeLocal",
         [](tmk::AutoApprove& a) { a.includeLocal = false; a.tiers = {Tier::Dev, Tier::Staging, Tier::Prod}; }, Risk::Write, std::nullopt, "cursor", false, false},
        {"no connection with includeLocal and no tiers", [](tmk::AutoApprove& a) { a.tiers.clear(); }, Risk::Write, std::nullopt, "cursor", false, true},
        {"app not listed", [](tmk::AutoApprove& a) { a.apps = {QStringLiteral("claude")}; }, Risk::Write, Tier::Dev, "cursor", false, false},
        {"app listed", [](tmk::AutoApprove& a) { a.apps = {QStringLiteral("claude"), QStringLiteral("cursor")}; }, Risk::Write, Tier::Dev, "cursor", false, true},
        {"app key compared exactly", [](tmk::AutoApprove& a) { a.apps = {QStringLiteral("Cursor")}; }, Risk::Write, Tier::Dev, "cursor", false, false},
        // The built-in settings with a window open.
        {"built-in: write on staging", {}, Risk::Write, Tier::Staging, "cursor", false, true},
        {"built-in: destructive on dev", {}, Risk::Destructive, Tier::Dev, "cursor", false, false},
    };
    const QDateTime now = at(4, 12, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case, so no change carries over to the next.
        tmk::AutoApprove settings;
        settings.manualForever = true;
        // Calling an empty std::function would throw.
        if (c.settings)
            c.settings(settings);
        EXPECT_EQ(autoApproveAppliesTo(settings, now, calendar, c.risk, c.tier, c.clientKey, c.requireAuth), c.applies);
    }
}

TEST_F(AutoApprove, Summaries)
{
    // An untouched schedule is daily from 22:00 to 07:00.
    EXPECT_EQ(autoScheduleSummary(AutoSchedule{}, calendar), QStringLiteral("Every day, 22:00\u201307:00"));
    // The days come from the helper's default {1, 7}, and Sunday leads because it has the lowest
    // number.
    EXPECT_EQ(autoScheduleSummary(schedule(AutoSchedule::Kind::Weekly, 1320, 420), calendar),
              QStringLiteral("Sun Sat, 22:00\u201307:00"));
    // The days are given as {6, 2}, but the set sorts them, so Monday comes before Friday. 5
    // minutes becomes 00:05 and 1439, the last minute of the day, 23:59.
    EXPECT_EQ(autoScheduleSummary(schedule(AutoSchedule::Kind::Weekly, 5, 1439, {6, 2}), calendar),
              QStringLiteral("Mon Fri, 00:05\u201323:59"));
    EXPECT_EQ(autoScheduleSummary(schedule(AutoSchedule::Kind::Weekly, 540, 1020, {}), calendar),
              QStringLiteral("No days, 09:00\u201317:00"));

    AutoSchedule once = schedule(AutoSchedule::Kind::Once, 0, 0);
    once.start = at(4, 10, 0);
    once.end = at(4, 11, 0);
    const QString text = autoScheduleSummary(once, calendar);
    // A Once summary has spaces around its dash, which the time ranges above don't, so this splits
    // it into start and end.
    const QStringList parts = text.split(QStringLiteral(" \u2013 "));
    ASSERT_EQ(parts.size(), 2) << text.toStdString();
    // Looks only for the parts that matter, which leaves the rest of the locale's date form open.
    EXPECT_TRUE(parts[0].contains(QStringLiteral("1/4/27")) && parts[0].contains(QStringLiteral("10:00"))) << text.toStdString();
    EXPECT_TRUE(parts[1].contains(QStringLiteral("11:00"))) << text.toStdString();
}

TEST(AutoScheduleKind, Titles)
{
    EXPECT_EQ(tmk::title(AutoSchedule::Kind::Once), QStringLiteral("Once"));
    EXPECT_EQ(tmk::title(AutoSchedule::Kind::Daily), QStringLiteral("Every day"));
    EXPECT_EQ(tmk::title(AutoSchedule::Kind::Weekly), QStringLiteral("Every week"));
}
