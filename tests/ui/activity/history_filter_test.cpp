/*
 * Checks the activity screen's filter from its rules up to its controls. The first tests feed
 * plain filter values and one sample event through the date bounds, the matching rules and the
 * plug titles. The fixture tests then click through a real filter bar and read the resulting
 * filter, chip texts and change signals. The last test does the same for the pager. A fixed New
 * York date a few days after the change to summer time stands in for the present throughout, so no
 * result depends on the day of the run.
 */
#include "ui/activity/HistoryFilter.h"
#include "ui/activity/HistoryFilterBar.h"
#include "ui/activity/Pager.h"

#include <QDateEdit>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace tmk {
namespace {

const QTimeZone newYork(QByteArrayLiteral("America/New_York"));

// The year is fixed at 2025. The default of 10:00 equals the time of day of the tests' now, so
// ny(3, 5) is exactly seven calendar days before ny(3, 12).
QDateTime ny(int month, int day, int hour = 10, int minute = 0)
{
    return QDateTime(QDate(2025, month, day), QTime(hour, minute), newYork);
}

// The detail and output texts occur in no other field. A search for them can therefore only hit if
// the filter starts looking into those two fields, which the table in MatchesAppPlugAndSearchText
// forbids.
ActivityEvent sample()
{
    ActivityEvent e;
    e.clientKey = "claude-code";
    e.clientName = "Claude Code";
    e.tool = "db_query";
    e.plug = "data";
    e.connectionName = "orders";
    e.title = "Read orders";
    e.input = "select * from orders";
    e.detail = "hidden-in-detail";
    e.output = "hidden-in-output";
    return e;
}

TEST(HistoryFilter, BoundsOfEveryRangeCountCalendarDays)
{
    // 12 March 2025, 10:00 in New York: summer time began on 9 March.
    const QDateTime now = ny(3, 12);
    struct Row {
        HistoryFilter::Range range;
        QDateTime start;
        QDateTime end;
    };
    // The start is later in the day than the end on purpose. A custom range counts whole days, so
    // 3 March 15:00 to 3 March 09:00 must come out as 3 March 00:00 to 4 March 00:00.
    HistoryFilter custom = HistoryFilter::initial(now, newYork);
    custom.from = ny(3, 3, 15);
    custom.to = ny(3, 3, 9);
    // Week, Month and Quarter go back 7, 30 and 90 calendar days and keep the time of day: 30 days
    // before 12 March is 10 February, 90 days before is 12 December. Today starts at midnight
    // instead, and Custom alone does not end at now.
    const Row rows[] = {
        {HistoryFilter::Range::Today, ny(3, 12, 0), now},
        {HistoryFilter::Range::Week, ny(3, 5), now},
        {HistoryFilter::Range::Month, QDateTime(QDate(2025, 2, 10), QTime(10, 0), newYork), now},
        {HistoryFilter::Range::Quarter, QDateTime(QDate(2024, 12, 12), QTime(10, 0), newYork), now},
        {HistoryFilter::Range::All, QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc()), now},
        {HistoryFilter::Range::Custom, ny(3, 3, 0), ny(3, 4, 0)},
    };
    for (const Row& row : rows) {
        // Each copy keeps the custom dates of 3 March, which shows that the other ranges ignore
        // them: Week still starts on 5 March at 10:00.
        HistoryFilter filter = custom;
        filter.range = row.range;
        const auto [start, end] = filter.bounds(now, newYork);
        EXPECT_EQ(start, row.start) << HistoryFilter::rangeID(row.range).toStdString() << " " << start.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(end, row.end) << HistoryFilter::rangeID(row.range).toStdString();
    }
    // An hour less than seven times 86,400 seconds, because of the change to summer time.
    HistoryFilter week = HistoryFilter::initial(now, newYork);
    // In UTC the week runs from 5 March 15:00 to 12 March 14:00, which is 601,200 seconds. Going
    // back by a fixed number of seconds would miss 10:00 local time by an hour.
    EXPECT_EQ(week.bounds(now, newYork).first.secsTo(now), 7 * 86400 - 3600);
    HistoryFilter all = week;
    all.range = HistoryFilter::Range::All;
    // Comparing two QDateTime values compares only the instant, so the text is needed to pin the
    // UTC form of the earliest date as well.
    EXPECT_EQ(all.bounds(now, newYork).first.toString(Qt::ISODate), "0001-01-01T00:00:00Z");
}

TEST(HistoryFilter, DefaultIsTheWeekAndUnfiltered)
{
    const QDateTime now = ny(3, 12);
    const HistoryFilter filter = HistoryFilter::initial(now, newYork);
    EXPECT_EQ(filter.range, HistoryFilter::Range::Week);
    EXPECT_EQ(filter.from, ny(3, 5));
    EXPECT_EQ(filter.to, now);
    EXPECT_FALSE(filter.isFiltered());
    struct Row {
        std::function<void(HistoryFilter&)> change;
        bool filtered;
    };
    // Each row makes one change to the default. A single space counts as a search, because nothing
    // is trimmed. The last row moves a custom date while the range is still Week: that has no
    // effect on the result, so it does not count as filtering.
    const Row rows[] = {
        {[](HistoryFilter& f) { f.range = HistoryFilter::Range::Today; }, true},
        {[](HistoryFilter& f) { f.app = "x"; }, true},
        {[](HistoryFilter& f) { f.plug = "data"; }, true},
        {[](HistoryFilter& f) { f.search = " "; }, true},
        {[](HistoryFilter& f) { f.from = f.from.addDays(-3); }, false},
    };
    for (const Row& row : rows) {
        HistoryFilter f = filter;
        row.change(f);
        EXPECT_EQ(f.isFiltered(), row.filtered);
        // Equality is stricter than isFiltered: it also sees the moved custom date, so the two
        // cannot be swapped for each other.
        EXPECT_NE(f, filter);
    }
}

TEST(HistoryFilter, MatchesAppPlugAndSearchText)
{
    struct Row {
        QString app, plug, search;
        bool matches;
    };
    // An empty field sets no limit, and the fields that are set must all agree: the last two rows
    // share app and search text and differ only in the plug. App is compared exactly, while the
    // search ignores case and may hit any one of several fields.
    const Row rows[] = {
        {"", "", "", true},
        {"claude-code", "", "", true},
        {"Claude-Code", "", "", false}, // exact key
        {"", "data", "", true},
        {"", "files", "", false},
        {"", "", "SELECT", true},        // case ignored
        {"", "", "claude", true},        // client name
        {"", "", "ORDERS", true},        // connection name or title
        {"", "", "db_q", true},          // tool
        {"", "", "hidden-in-detail", false},
        {"", "", "hidden-in-output", false},
        {"", "", " ", true},             // not trimmed: the fields hold spaces
        {"", "", " select", false},      // not trimmed
        {"claude-code", "data", "from", true},
        {"claude-code", "files", "from", false},
    };
    const ActivityEvent e = sample();
    for (const Row& row : rows) {
        HistoryFilter f = HistoryFilter::initial(ny(3, 12), newYork);
        f.app = row.app;
        f.plug = row.plug;
        f.search = row.search;
        EXPECT_EQ(f.matches(e), row.matches) << row.app.toStdString() << "|" << row.plug.toStdString() << "|" << row.search.toStdString();
    }
    // This is the counterpart of the single-space row above. The titles and names that held spaces
    // are replaced, and the tool name has none, so the same search must now fail.
    ActivityEvent spaceless = sample();
    spaceless.title = "x";
    spaceless.input = "y";
    spaceless.clientName = "z";
    spaceless.connectionName.clear();
    HistoryFilter space = HistoryFilter::initial(ny(3, 12), newYork);
    space.search = " ";
    EXPECT_FALSE(space.matches(spaceless));
}

// The search ignores case the way lower-casing both sides does, for plain and other scripts alike.
TEST(HistoryFilter, SearchLowerCasesLikeQString)
{
    const QString titles[] = {"Read RECENT orders", "\u00c4rger im B\u00fcro", "KELVIN \u212a", "Stra\u00dfe", "\u0130stanbul", "\u017fort", "x"};
    const QString searches[] = {"orders", "RECENT", "\u00e4rger", "B\u00dcRO", "k", "kelvin k", "stra\u00dfe", "i", "\u0130", "s", "\u017f", "ort"};
    for (const QString& title : titles) {
        ActivityEvent e = sample();
        e.title = title;
        // The other searched fields get a dash, which no search contains, so a hit can only come
        // from the title.
        e.input = e.clientName = e.connectionName = e.tool = "-";
        for (const QString& search : searches) {
            HistoryFilter f = HistoryFilter::initial(ny(3, 12), newYork);
            f.search = search;
            // The expected value is computed from the rule itself instead of being listed, which
            // covers all 84 pairs of title and search.
            EXPECT_EQ(HistoryMatch(f)(e), title.toLower().contains(search.toLower())) << title.toStdString() << "|" << search.toStdString();
        }
    }
}

TEST(HistoryFilter, PlugDisplayTitles)
{
    // "data" has a title of its own. The others get a capital on each word and lower case for the
    // rest, so "FOO" becomes "Foo", and an empty id stays empty.
    const std::pair<QString, QString> rows[] = {
        {"data", "Databases"}, {"tandemark", "Tandemark"}, {"foo bar", "Foo Bar"}, {"FOO", "Foo"}, {"", ""},
    };
    for (const auto& [id, title] : rows)
        EXPECT_EQ(plugDisplayTitle(id), title) << id.toStdString();
}

// Members are built in the order they are declared, so the clock value and the calendar must stay
// above the bar that is constructed from them. The bar asks for the time through the lambda and
// sees whatever now holds at that moment.
struct BarFixture : ::testing::Test {
    QDateTime now = ny(3, 12);
    Calendar calendar{newYork, QLocale(QLocale::English, QLocale::UnitedStates)};
    HistoryFilterBar bar{{[this] { return now; }, calendar}};

    QToolButton* chip(const char* name) { return bar.findChild<QToolButton*>(name); }
    QPushButton* reset() { return bar.findChild<QPushButton*>("resetButton"); }
    // Finds a menu entry by its exact visible text, or returns null. The menu is read afresh on
    // each call, so entries set by an earlier setApps or setPlugs are found.
    QAction* item(const char* chipName, const QString& text)
    {
        for (QAction* a : chip(chipName)->menu()->actions()) {
            if (a->text() == text)
                return a;
        }
        return nullptr;
    }
};

TEST_F(BarFixture, ChipsAtRestAndActive)
{
    bar.setApps({{"claude-code", "Claude Code"}, {"cursor", "Cursor"}});
    bar.setPlugs({"data", "tandemark"});
    // A child widget reports itself visible only once its window is shown, so without this the
    // later check that the reset button appears would fail.
    bar.show();
    EXPECT_EQ(chip("rangeMenu")->text(), "Last 7 days");
    EXPECT_EQ(chip("appMenu")->text(), "Every app");
    EXPECT_EQ(chip("plugMenu")->text(), "Every plug");
    for (const char* name : {"rangeMenu", "appMenu", "plugMenu"})
        EXPECT_FALSE(chip(name)->property("active").toBool()) << name;
    EXPECT_FALSE(reset()->isVisible());

    QSignalSpy changed(&bar, &HistoryFilterBar::filterChanged);
    // The entry is picked by its label, but the filter must store the key: "Cursor" gives "cursor"
    // and, below, "Databases" gives "data".
    item("appMenu", "Cursor")->trigger();
    item("plugMenu", "Databases")->trigger();
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(bar.filter().app, "cursor");
    EXPECT_EQ(bar.filter().plug, "data");
    EXPECT_EQ(chip("appMenu")->text(), "Cursor");
    EXPECT_EQ(chip("plugMenu")->text(), "Databases");
    EXPECT_TRUE(chip("appMenu")->property("active").toBool());
    EXPECT_TRUE(reset()->isVisible());

    // A key no longer offered still filters, while the chip reads "Every app".
    bar.setApps({{"claude-code", "Claude Code"}});
    EXPECT_EQ(chip("appMenu")->text(), "Every app");
    EXPECT_TRUE(chip("appMenu")->property("active").toBool());

    QTest::mouseClick(reset(), Qt::LeftButton);
    EXPECT_EQ(bar.filter(), HistoryFilter::initial(now, newYork));
    EXPECT_FALSE(reset()->isVisible());
    // Two signals came from the menus and one from the reset, although it cleared two fields at
    // once. The count also shows that the second setApps sent none.
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(BarFixture, CustomRangeOpensThePanelAndKeepsItsDates)
{
    bar.show();
    EXPECT_FALSE(bar.customPanelOpen());
    item("rangeMenu", "Custom\u2026")->trigger();
    EXPECT_TRUE(bar.customPanelOpen());
    EXPECT_EQ(bar.filter().range, HistoryFilter::Range::Custom);

    auto* from = bar.findChild<QDateEdit*>("customFrom");
    auto* to = bar.findChild<QDateEdit*>("customTo");
    ASSERT_TRUE(from && to);
    // The latest day on offer comes from the injected clock, read in the calendar's zone, and not
    // from the computer's own date.
    EXPECT_EQ(from->maximumDate(), QDate(2025, 3, 12));
    EXPECT_EQ(to->maximumDate(), QDate(2025, 3, 12));
    to->setDate(QDate(2025, 3, 5));
    from->setDate(QDate(2025, 3, 3));
    // The stored values are instants, so they are turned back into New York time before the day is
    // read. In another zone the same instant can fall on a neighbouring day.
    EXPECT_EQ(bar.filter().from.toTimeZone(newYork).date(), QDate(2025, 3, 3));
    EXPECT_EQ(bar.filter().to.toTimeZone(newYork).date(), QDate(2025, 3, 5));
    EXPECT_EQ(chip("rangeMenu")->text(), "Mar 3, 2025 \u2013 Mar 5, 2025");
    // The earliest end date follows the chosen start, so the editors cannot produce a range that
    // runs backwards.
    EXPECT_EQ(to->minimumDate(), QDate(2025, 3, 3));

    // Done only closes the panel. The range stays Custom, and the chip keeps the dates and its
    // active look.
    QTest::mouseClick(bar.findChild<QPushButton*>("customDone"), Qt::LeftButton);
    EXPECT_FALSE(bar.customPanelOpen());
    EXPECT_EQ(chip("rangeMenu")->text(), "Mar 3, 2025 \u2013 Mar 5, 2025");
    EXPECT_TRUE(chip("rangeMenu")->property("active").toBool());
}

TEST(Pager, CountAndPageControls)
{
    struct Row {
        int total;
        int page;
        QString count;
        bool controls;
        bool previous;
        bool next;
        QString pageText;
    };
    // Pages count from 0 in the code and from 1 on screen. With 100 calls to a page, exactly 100
    // still fit on one page and need no controls, 101 make two pages and 250 make three.
    const Row rows[] = {
        {0, 0, "0 calls", false, false, false, ""},
        {1, 0, "1 call", false, false, false, ""},
        {100, 0, "100 calls", false, false, false, ""},
        {101, 0, "101 calls", true, false, true, "Page 1 of 2"},
        {101, 1, "101 calls", true, true, false, "Page 2 of 2"},
        {250, 1, "250 calls", true, true, true, "Page 2 of 3"},
    };
    for (const Row& row : rows) {
        Pager pager(100);
        pager.setTotal(row.total);
        pager.setPage(row.page);
        pager.show();
        auto* previous = pager.findChild<QToolButton*>("pagerPrevious");
        auto* next = pager.findChild<QToolButton*>("pagerNext");
        EXPECT_EQ(pager.findChild<QLabel*>("pagerCount")->text(), row.count);
        EXPECT_EQ(previous->isVisible(), row.controls) << row.total;
        EXPECT_EQ(next->isVisible(), row.controls);
        // Hidden buttons have no state worth pinning, so the last three columns count only for
        // rows that show the controls.
        if (row.controls) {
            EXPECT_EQ(previous->isEnabled(), row.previous) << row.total << " " << row.page;
            EXPECT_EQ(next->isEnabled(), row.next) << row.total << " " << row.page;
            EXPECT_EQ(pager.findChild<QLabel*>("pagerPage")->text(), row.pageText);
        }
    }
    Pager pager(50);
    pager.setTotal(120);
    pager.show();
    // The spy is attached after the total is set, so it counts only moves made by the clicks.
    QSignalSpy moved(&pager, &Pager::pageChanged);
    auto* next = pager.findChild<QToolButton*>("pagerNext");
    QTest::mouseClick(next, Qt::LeftButton);
    QTest::mouseClick(next, Qt::LeftButton);
    QTest::mouseClick(next, Qt::LeftButton); // disabled on the last page
    // 120 calls at 50 to a page make pages 0, 1 and 2. Two clicks reach the last one, and the
    // third must neither move nor send a signal.
    EXPECT_EQ(moved.count(), 2);
    EXPECT_EQ(pager.page(), 2);
    QTest::mouseClick(pager.findChild<QToolButton*>("pagerPrevious"), Qt::LeftButton);
    EXPECT_EQ(pager.page(), 1);
}

} // namespace
} // namespace tmk
