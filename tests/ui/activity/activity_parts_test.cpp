// The small rules of the activity screens as tables: counts and clocks, the rows' texts and
// bars, day names, the replay clock, the overview's derivations and the live card's summary.
#include "ui/activity/ActivityHelpers.h"
#include "ui/activity/ActivityOverview.h"
#include "ui/activity/ActivityRow.h"
#include "ui/activity/LiveCallCard.h"
#include "ui/activity/ReplayModel.h"
#include "ui/shell/Theme.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tmk {
namespace {

using Status = ActivityEvent::Status;

// Both zones are named outright, so no expected text depends on the zone of the machine that runs
// the tests. The US English locale is fixed for the same reason: it is what makes a clock time
// read "9:00 AM".
const QTimeZone kNewYork(QByteArrayLiteral("America/New_York"));
const QTimeZone kBerlin(QByteArrayLiteral("Europe/Berlin"));
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

// Builds one call of a fixed app and plug. Without seconds, endedAt stays unset, so the call has
// no duration and must stay out of averages and rankings. Negative seconds are allowed and put the
// end before the start, which the summary table below uses.
ActivityEvent ev(Status status, QDateTime startedAt, std::optional<double> seconds = std::nullopt, Risk risk = Risk::Read)
{
    ActivityEvent e;
    e.status = status;
    e.risk = risk;
    // The start is kept as a UTC instant, so code that groups by day or hour has to convert it
    // into the calendar's zone first. t0, 10:00 in New York, is stored as 14:00 UTC.
    e.startedAt = startedAt.toUTC();
    // Seconds become whole milliseconds: 0.9 gives 900 ms, just under the 1 s limit of the slowest
    // list.
    if (seconds)
        e.endedAt = e.startedAt.addMSecs(qint64(*seconds * 1000));
    e.clientKey = "claude-code";
    e.clientName = "Claude Code";
    e.plug = "data";
    return e;
}

// New York moved its clocks on 9 March 2025, so stepping back six or seven days from here crosses
// a day of 23 hours. Rules that divide seconds by 86400 instead of counting dates can go wrong
// there.
const QDateTime t0(QDate(2025, 3, 12), QTime(10, 0), kNewYork);

TEST(ActivityHelpers, SummaryOfCalls)
{
    struct Row {
        QList<ActivityEvent> events;
        ActivitySummary summary;
    };
    // The numbers are, in order: all calls, changes, problems, calls in progress, mean seconds.
    // Done in 2 s and Failed in 4 s give 2 calls, 1 problem and (2 + 4) / 2 = 3. Write and
    // Destructive count as changes, Denied as a problem, Waiting as in progress. Without a
    // finished duration the mean is nullopt, not 0.
    const Row rows[] = {
        {{}, {0, 0, 0, 0, std::nullopt}},
        {{ev(Status::Running, t0, std::nullopt, Risk::Write)}, {1, 1, 0, 1, std::nullopt}},
        {{ev(Status::Done, t0, 2.0), ev(Status::Failed, t0, 4.0)}, {2, 0, 1, 0, 3.0}},
        {{ev(Status::Undone, t0, 1.0), ev(Status::Done, t0, 1.0, Risk::Destructive)}, {2, 1, 0, 0, 1.0}},
        {{ev(Status::Denied, t0), ev(Status::Waiting, t0)}, {2, 0, 1, 1, std::nullopt}},
        {{ev(Status::Done, t0, -2.0)}, {1, 0, 0, 0, -2.0}}, // used as it is
    };
    for (const Row& row : rows)
        EXPECT_EQ(ActivitySummary::of(row.events), row.summary);
}

TEST(ActivityHelpers, ClockTexts)
{
    // Fractions are cut, not rounded: 59.9 stays 0:59 and 3599.5 stays 59:59. The hour part
    // appears from 3600 s on, and minutes then get two digits: 3725 = 1 h + 2 min + 5 s. Negative,
    // NaN and 1e300 all read 0:00; the last two fit no integer, so they have to be caught before a
    // cast, whose result would be undefined.
    const std::pair<double, const char*> rows[] = {
        {0, "0:00"}, {59.9, "0:59"}, {61, "1:01"}, {3599.5, "59:59"}, {3600, "1:00:00"}, {3725, "1:02:05"}, {-5, "0:00"},
        {std::numeric_limits<double>::quiet_NaN(), "0:00"}, {1e300, "0:00"},
    };
    for (const auto& [seconds, text] : rows)
        EXPECT_EQ(clockText(seconds), text) << seconds;
    EXPECT_EQ(callCountText(1), "1 call");
    EXPECT_EQ(callCountText(12), "12 calls");
}

TEST(ActivityRows, TimeTextsAndDayNames)
{
    const Calendar calendar{kNewYork, kEnglish};
    // Ages are seconds before t0, so -30 is a start in the future, which two clocks that disagree
    // can produce. Minutes are cut: 50 s is "0m ago" and 3599 s is 59m. From one full hour on, the
    // row shows the clock time instead, here 10:00 minus 1 h.
    const std::pair<int, const char*> ages[] = {{-30, "just now"}, {30, "just now"}, {50, "0m ago"}, {3599, "59m ago"}, {3600, "9:00 AM"}};
    for (const auto& [age, text] : ages)
        EXPECT_EQ(ActivityRow::rowTimeText(t0.addSecs(-age), t0, calendar), text) << age;

    // 12 March 2025 is a Wednesday.
    const std::pair<int, const char*> days[] = {{0, "Today"}, {1, "Yesterday"}, {2, "Monday"}, {6, "Thursday"}, {7, "Wed, Mar 5"}, {-1, "Thursday"}};
    // Names go by calendar date in the given zone, hence startOfDay(kNewYork). Two to six days
    // back a weekday name is unique; at seven it would be Wednesday again, the same as today, so
    // the date is added. Tomorrow gets its plain weekday name.
    for (const auto& [back, text] : days)
        EXPECT_EQ(DayHeader::dayLabel(t0.date().addDays(-back).startOfDay(kNewYork), t0, calendar), text) << back;
    // A line break becomes one space and nothing is trimmed, so the final break leaves a space at
    // the end.
    EXPECT_EQ(ActivityRow::inputLine("a\nb\n"), "a b ");
}

TEST(ActivityRows, DurationBarsAndColours)
{
    struct Row {
        double seconds;
        double width;
        QColor colour;
    };
    // The width is logarithmic: 17 at 1 s, and 8.5 more for a tenfold duration, up to 34 at 100 s.
    // For 0.5 s that is 17 + 8.5 × log10(0.5) = 14.44. At 0.01 s the formula gives 0, so the
    // minimum of 2.72 applies, and NaN gets that minimum too. Colours change with the duration: 1
    // s is already sky, 10 s already amber. NaN compares false with everything, so its amber needs
    // keeping in mind when the comparisons are reordered.
    const Row rows[] = {
        {0.01, 2.72, Theme::green()}, {0.5, 14.44, Theme::green()}, {1, 17, Theme::sky()},
        {10, 25.5, Theme::amber()},   {100, 34, Theme::amber()},    {std::numeric_limits<double>::quiet_NaN(), 2.72, Theme::amber()},
    };
    for (const Row& row : rows) {
        EXPECT_NEAR(DurationBar::filled(row.seconds), row.width, 0.01) << row.seconds;
        EXPECT_EQ(DurationBar::colour(row.seconds), row.colour) << row.seconds;
    }
    using H = ActivityRow::Highlight;
    // The arguments are selected, fresh and hovered, and the first true one wins. A selected row
    // therefore keeps its look under the mouse and while it is new.
    EXPECT_EQ(ActivityRow::highlight(true, true, true), H::Selected);
    EXPECT_EQ(ActivityRow::highlight(false, true, true), H::Fresh);
    EXPECT_EQ(ActivityRow::highlight(false, false, true), H::Hover);
    EXPECT_EQ(ActivityRow::highlight(false, false, false), H::None);
    // QColor keeps its channels as integers, so the alpha is compared with a tolerance.
    EXPECT_NEAR(ActivityRow::rowColour(H::Selected, Theme::current()).alphaF(), 0.13, 0.01);
    EXPECT_NEAR(ActivityRow::rowColour(H::Fresh, Theme::current()).alphaF(), 0.10, 0.01);
    // The limit of 6 s is exclusive: 5.9 s after the start a row is still fresh, at exactly 6 s it
    // is not.
    EXPECT_TRUE(ActivityRow::isFresh(t0, t0.addMSecs(5900)));
    EXPECT_FALSE(ActivityRow::isFresh(t0, t0.addSecs(6)));

    struct StatusRow {
        Status status;
        const char* symbol;
        std::optional<QString> word;
    };
    // Running and Done have no word at all. The nullopt is distinct from an empty string, so a
    // change that returns "" for them fails here.
    const StatusRow table[] = {
        {Status::Waiting, "hourglass", "Waiting for you"}, {Status::Running, "ellipsis", std::nullopt}, {Status::Done, "checkmark", std::nullopt},
        {Status::Failed, "xmark", "Failed"},               {Status::Denied, "hand.raised.fill", "Blocked"}, {Status::Undone, "arrow.uturn.backward", "Undone"},
    };
    for (const StatusRow& row : table) {
        EXPECT_EQ(ActivityRow::statusSymbol(row.status), row.symbol);
        EXPECT_EQ(ActivityRow::statusWord(row.status), row.word);
    }
    // A denied call counts as a problem in the summary, yet its row takes the theme's secondary
    // colour.
    EXPECT_EQ(ActivityRow::statusTint(Status::Denied, Theme::current()), Theme::current().secondary);
}

TEST(Replay, ClockStepsPausesAndEnds)
{
    // At 1×, frames at 0, 1 and 2 s: the second shows from 1 s, the replay ends at 2 s.
    ReplayModel model({{0, "a"}, {1, "b"}, {2, "c"}});
    // A new model plays at once from position 0, where the frame at 0 already shows.
    EXPECT_TRUE(model.playing());
    EXPECT_EQ(model.shownText(), "a");
    // The limit of 100 keeps a replay that fails to end from hanging the test.
    int steps = 0;
    while (model.ticking() && steps < 100) {
        model.step();
        ++steps;
        // Twenty additions of 0.05 need not sum to exactly 1.0 in floating point, so the check
        // allows for a tiny shortfall.
        if (model.position() >= 1.0 - 1e-9)
            EXPECT_TRUE(model.shownText().startsWith("ab"));
    }
    // One step is 0.05 s at 1×, and 2 s / 0.05 s = 40. Rounding must neither drop a step nor add a
    // 41st.
    EXPECT_EQ(steps, 40);
    EXPECT_EQ(model.shownText(), "abc");
    EXPECT_FALSE(model.playing());
    EXPECT_EQ(model.timeText(), "2.0 s / 2.0 s");

    // Play at the end starts again from 0.
    model.togglePlay();
    EXPECT_TRUE(model.playing());
    EXPECT_EQ(model.position(), 0);

    // A pause mid-play takes one more step, then stops.
    model.step();
    // playing() and ticking() differ on purpose here: the pause ends playing() at once, while
    // ticking() stays true until one more step has run. That step still moves the position by
    // 0.05; further ones change nothing.
    const double before = model.position();
    model.togglePlay();
    EXPECT_FALSE(model.playing());
    EXPECT_TRUE(model.ticking());
    model.step();
    EXPECT_NEAR(model.position(), before + 0.05, 1e-9);
    EXPECT_FALSE(model.ticking());
    model.step();
    EXPECT_NEAR(model.position(), before + 0.05, 1e-9);

    // A drag pauses at once; speed counts from the next step.
    model.togglePlay();
    // Unlike a pause, a drag lets no last step through, which would push the position away from
    // where the user holds it.
    model.startDrag();
    EXPECT_FALSE(model.ticking());
    model.setPosition(1.0);
    model.togglePlay();
    // A step is 0.05 s times the speed: 8 × 0.05 = 0.4, so 1.0 becomes 1.4. Setting the speed does
    // not move the position by itself.
    model.setSpeed(8);
    model.step();
    EXPECT_NEAR(model.position(), 1.4, 1e-9);

    // All frames at 0: everything at once, the end is 0.1, two steps at 1×.
    ReplayModel zero({{0, "x"}, {0, "y"}});
    // The end is held to at least 0.1, so a recording without length still has a range to play
    // through: 0.1 / 0.05 = 2 steps.
    EXPECT_EQ(zero.shownText(), "xy");
    EXPECT_DOUBLE_EQ(zero.end(), 0.1);
    zero.step();
    zero.step();
    EXPECT_FALSE(zero.ticking());

    // A frame listed later with a smaller t shows once the position passes it.
    ReplayModel late({{0, "a"}, {1.5, "b"}, {0.5, "c"}, {2, "d"}});
    late.setPosition(0.6);
    // Shown are the frames whose t has been reached, joined in list order, not time order. At 0.6
    // that is a and c; at 1.6 the b is inserted between them, giving "abc" and not "acb". Code
    // that only appends new text, or stops at the first later frame, fails here.
    EXPECT_EQ(late.shownText(), "ac");
    late.setPosition(1.6);
    EXPECT_EQ(late.shownText(), "abc");
    EXPECT_DOUBLE_EQ(ReplayModel({}).end(), 0.1);
}

TEST(Overview, RankingsHistogramAndLists)
{
    QList<ActivityEvent> events;
    for (int i = 0; i < 6; ++i) {
        // Six apps with one call each, one more than a breakdown shows. The list runs from newest
        // to oldest, as i seconds are taken off t0.
        ActivityEvent e = ev(Status::Done, t0.addSecs(-i), 0.5);
        e.clientKey = QStringLiteral("app%1").arg(i);
        e.clientName = QStringLiteral("App %1").arg(i);
        events.append(e);
    }
    // A second call of app0 under another name, put in front as the newest. Calls are grouped by
    // key, so app0 leads with 2, and the name comes from its newest call.
    ActivityEvent newer = ev(Status::Done, t0, 0.5);
    newer.clientKey = "app0";
    newer.clientName = "App zero, newest";
    events.prepend(newer);
    const QList<BreakdownCard::Row> apps = ActivityOverview::appBreakdown(events);
    ASSERT_EQ(apps.size(), 5);
    EXPECT_EQ(apps[0].id, "app0");
    EXPECT_EQ(apps[0].name, "App zero, newest");
    EXPECT_EQ(apps[0].count, 2);
    // Lengths are relative to the largest count in the rows: 1 / 400 of 200 would be 0.5 and is
    // raised to 4, so a small count stays visible. 200 / 400 of 200 is 100.
    EXPECT_DOUBLE_EQ(BreakdownCard::barLength(1, {{"a", "a", 400, "", {}}}, 200), 4);
    EXPECT_DOUBLE_EQ(BreakdownCard::barLength(200, {{"a", "a", 400, "", {}}}, 200), 100);

    ActivityEvent own = ev(Status::Done, t0);
    own.plug = "tandemark";
    const auto plugs = ActivityOverview::plugBreakdown({own});
    EXPECT_EQ(plugs[0].name, "Tandemark");
    EXPECT_EQ(plugs[0].symbol, "powerplug");
    // None of these calls has a connection name, and such calls add no row, not even a nameless
    // one.
    EXPECT_TRUE(ActivityOverview::connectionBreakdown(events).isEmpty());
    ActivityEvent named = ev(Status::Done, t0);
    named.connectionName = "orders";
    named.tier = Tier::Staging;
    EXPECT_EQ(ActivityOverview::connectionBreakdown({named})[0].color, Theme::amber());

    // Two hours with the same largest count: the earlier one is the peak.
    const Calendar newYork{kNewYork, kEnglish};
    // Calls fall into hours by their local time in the calendar's zone: 9:05 and 9:50 share hour
    // 9. Hours 9 and 14 both hold 2, which is also the scale the bars are measured against.
    QList<ActivityEvent> hours = {ev(Status::Done, QDateTime(t0.date(), QTime(9, 5), kNewYork)), ev(Status::Done, QDateTime(t0.date(), QTime(9, 50), kNewYork)),
                                  ev(Status::Done, QDateTime(t0.date(), QTime(14, 0), kNewYork)), ev(Status::Done, QDateTime(t0.date(), QTime(14, 1), kNewYork))};
    const ActivityOverview::Hours h = ActivityOverview::hourHistogram(hours, newYork, t0);
    EXPECT_EQ(h.peak, 9);
    EXPECT_EQ(h.peakLabel, "9:00 AM");
    EXPECT_EQ(h.scale, 2);
    // An empty hour has a stub of 3, and an hour with calls is at least 4 high, so one call among
    // 400 still stands out from none. Otherwise the height is a share of 60: 1 / 3 gives 20.
    EXPECT_DOUBLE_EQ(ActivityOverview::barHeight(0, 400), 3);
    EXPECT_DOUBLE_EQ(ActivityOverview::barHeight(1, 400), 4);
    EXPECT_DOUBLE_EQ(ActivityOverview::barHeight(1, 3), 20);
    EXPECT_EQ(ActivityOverview::hourTooltip(9, 1), "9:00 \u2013 1 call");
    EXPECT_EQ(ActivityOverview::hourTooltip(9, 3), "9:00 \u2013 3 calls");

    // The last Sunday of March in Berlin: 2:00 does not exist, the peak reads the next hour.
    const QDateTime berlinNow(QDate(2025, 3, 30), QTime(12, 0), kBerlin);
    const QDateTime twoUtc(QDate(2025, 3, 30), QTime(0, 30), Qt::UTC); // 1:30 winter time
    QList<ActivityEvent> night = {ev(Status::Done, twoUtc.addSecs(3600))}; // 3:30 summer time, after the gap
    ActivityOverview::Hours gap = ActivityOverview::hourHistogram(night, {kBerlin, kEnglish}, berlinNow);
    EXPECT_EQ(gap.peak, 3);
    std::array<int, 24> counts{};
    counts[2] = 1;
    // With the peak at hour 2 (a call recorded at 2:xx on a day when 2:00 did exist).
    QList<ActivityEvent> atTwo = {ev(Status::Done, QDateTime(QDate(2025, 3, 29), QTime(2, 15), kBerlin))};
    // The histogram counts this call although it is from the day before. The label, however, is
    // made from the peak hour on the day of now, 30 March, where 2:00 is skipped, so it reads 3:00
    // AM.
    EXPECT_EQ(ActivityOverview::hourHistogram(atTwo, {kBerlin, kEnglish}, berlinNow).peakLabel, "3:00 AM");

    // Needs a look: the first five problems in list order. Slowest: at least 1 s, stable.
    QList<ActivityEvent> problems;
    for (int i = 0; i < 7; ++i)
        problems.append(ev(i % 2 ? Status::Denied : Status::Failed, t0.addSecs(-i)));
    const auto look = ActivityOverview::needsLookEvents(problems);
    ASSERT_EQ(look.size(), 5);
    EXPECT_EQ(look[0].id, problems[0].id);
    EXPECT_EQ(look[4].id, problems[4].id);
    // 0.9 s is too short and the running call has no duration. 3.0 s comes first; the two calls of
    // exactly 1.0 s keep their list order, which needs a stable sort.
    QList<ActivityEvent> slow = {ev(Status::Done, t0, 0.9), ev(Status::Done, t0, 1.0), ev(Status::Done, t0, 3.0), ev(Status::Done, t0, 1.0),
                                 ev(Status::Running, t0)};
    const auto slowest = ActivityOverview::slowestEvents(slow);
    ASSERT_EQ(slowest.size(), 3);
    EXPECT_EQ(slowest[0].id, slow[2].id);
    EXPECT_EQ(slowest[1].id, slow[1].id);
    EXPECT_EQ(slowest[2].id, slow[3].id);
    EXPECT_EQ(ActivityOverview::headerText("Last 7 days"), "Last 7 days \u00b7 pick a call on the left to see what ran, who approved it and undo it.");
}

TEST(Overview, EmptyAndConnectionlessViews)
{
    const Calendar calendar{kNewYork, kEnglish};
    // No callbacks are passed, so the overview has to be built without calling any of them.
    ActivityOverview empty({}, "Today", {}, calendar, t0);
    QStringList texts;
    for (QLabel* l : empty.findChildren<QLabel*>())
        texts.append(l->text());
    EXPECT_TRUE(texts.contains("Nothing here yet"));
    EXPECT_FALSE(empty.findChild<QWidget*>("breakdown-AI apps"));

    QString picked;
    // The lambda writes to picked by reference, so picked is declared before the overview and
    // outlives it. A running call has no connection, is no problem and has no duration, so three
    // of the cards are left out altogether rather than shown empty.
    ActivityOverview one({ev(Status::Running, t0)}, "Today", {{}, [&](const QString& key) { picked = key; }, {}}, calendar, t0);
    EXPECT_TRUE(one.findChild<QWidget*>("breakdown-AI apps"));
    EXPECT_FALSE(one.findChild<QWidget*>("breakdown-Busiest connections"));
    EXPECT_FALSE(one.findChild<QWidget*>("needsLookCard"));
    EXPECT_FALSE(one.findChild<QWidget*>("slowestCard"));
    auto* row = one.findChild<QWidget*>("breakdown-AI apps")->findChild<QAbstractButton*>("breakdownRow");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->toolTip(), "Show only Claude Code");
    row->click();
    EXPECT_EQ(picked, "claude-code");
}

TEST(LiveCard, SummaryTintAndReview)
{
    struct Row {
        QString output;
        QString input;
        QString summary;
    };
    const Row rows[] = {
        {"a\r\nb\u2028  \t", "in", "b"},
        {"\u00a0x\u00a0", "in", "\u00a0x\u00a0"},
        {"\n  \n\t\n", "SELECT 1\nFROM t", "SELECT 1 FROM t"},
        {"", "a\nb", "a b"},
        {"one\ntwo\n   ", "in", "two"},
        {"x\u0085y\u000bz\u000c", "in", "z"},
    };
    for (const Row& row : rows) {
        ActivityEvent e = ev(Status::Running, t0);
        e.output = row.output;
        e.input = row.input;
        EXPECT_EQ(LiveCallCard::summary(e), row.summary) << row.output.toStdString();
    }
    EXPECT_EQ(LiveCallCard::tint(Status::Waiting), Theme::amber());
    // Waiting alone stands out in amber; even a failed call keeps the accent colour on a live
    // card.
    for (const Status s : {Status::Running, Status::Done, Status::Failed, Status::Denied, Status::Undone})
        EXPECT_EQ(LiveCallCard::tint(s), Theme::accent());
    EXPECT_EQ(LiveCallCard::statusWord(Status::Denied), "Blocked");

    int reviews = 0;
    LiveCallCard waiting(ev(Status::Waiting, t0), false, [&] { ++reviews; }, t0.addSecs(5));
    // isVisible() is false for a child of a hidden widget, so the card has to be shown before its
    // button is checked.
    waiting.show();
    auto* review = waiting.findChild<QPushButton*>("reviewButton");
    ASSERT_TRUE(review && review->isVisible());
    review->click();
    EXPECT_EQ(reviews, 1);
    // The button needs both a waiting call and an action to run. Missing either one, it still
    // exists but is hidden, which is why findChild can be used without a null check.
    LiveCallCard noAction(ev(Status::Waiting, t0), false, {}, t0);
    noAction.show();
    EXPECT_FALSE(noAction.findChild<QPushButton*>("reviewButton")->isVisible());
    LiveCallCard running(ev(Status::Running, t0), false, [] {}, t0);
    running.show();
    EXPECT_FALSE(running.findChild<QPushButton*>("reviewButton")->isVisible());
}

} // namespace
} // namespace tmk
