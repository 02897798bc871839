// The schedule editor: when Save is allowed, the live summary, the past-midnight text, the day
// buttons by locale, what Save writes into the store as it is at that moment, and the keys.
#include "SettingsFixture.h"

#include "safety/AutoApproveWindows.h"
#include "ui/settings/ScheduleEditor.h"

#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>

using tmk::AutoSchedule;
using tmk::SafetyDefaults;
using tmk::ScheduleEditor;
using tmk::ScheduleEditorModel;

namespace {

using Kind = AutoSchedule::Kind;

// Times are minutes after midnight: 540 is 09:00, 1020 is 17:00 and 1320 is 22:00. Days count from
// Sunday as 1, so {2, 4} is Monday and Wednesday. The name stays unset, which matters to tests
// that go through Save in the sheet.
AutoSchedule windowOf(Kind kind, int from, int to, std::set<int> days = {})
{
    AutoSchedule s;
    s.kind = kind;
    s.fromMinute = from;
    s.toMinute = to;
    s.weekdays = std::move(days);
    return s;
}

class ScheduleEditorTest : public tmk::test::SettingsFixture {};

TEST_F(ScheduleEditorTest, WhenSaveIsAllowed)
{
    struct Case {
        QString name;
        Kind kind;
        std::set<int> days;
        bool allowed;
    };
    // Two rules decide: the name must hold something other than spaces and tabs, and a weekly
    // schedule needs at least one day. Daily is allowed with no days, and having a day does not
    // make up for a blank name.
    const QList<Case> cases{
        {QStringLiteral("Nights"), Kind::Daily, {}, true},
        {QStringLiteral(" \t  "), Kind::Daily, {1}, false},
        {QString(), Kind::Once, {1}, false},
        {QStringLiteral("\nx"), Kind::Daily, {}, true},
        {QStringLiteral("\n"), Kind::Daily, {}, true}, // a line break is not blank to this test
        {QStringLiteral("Weekends"), Kind::Weekly, {}, false},
        {QStringLiteral("Weekends"), Kind::Weekly, {2}, true},
    };
    for (const Case& c : cases) {
        // The times are the same in all cases, so the result depends on name, kind and days alone.
        AutoSchedule s = windowOf(c.kind, 60, 120, c.days);
        s.name = c.name;
        EXPECT_EQ(ScheduleEditorModel(s, berlin()).canSave(), c.allowed) << c.name.toStdString();
    }
}

TEST_F(ScheduleEditorTest, SummaryAndPastMidnight)
{
    // The minutes are filled in but must not show: a Once schedule is described by its start and
    // end, here 9:00 and two hours later.
    AutoSchedule once = windowOf(Kind::Once, 540, 1020);
    once.start = QDateTime(QDate(2025, 3, 5), QTime(9, 0), QTimeZone("Europe/Berlin"));
    once.end = once.start.addSecs(7200);
    struct Case {
        AutoSchedule schedule;
        QString summary;
        bool pastMidnight;
    };
    // A window runs past midnight when its end is not later than its start. So 22:00 to 07:00
    // does, and so does 09:00 to 09:00, while 09:00 to 17:00 does not. The Once case has to answer
    // false.
    const QList<Case> cases{
        {windowOf(Kind::Daily, 1320, 420), QStringLiteral("Every day, 22:00\u201307:00"), true},
        {windowOf(Kind::Weekly, 540, 1020, {2, 4}), QStringLiteral("Mon Wed, 09:00\u201317:00"), false},
        {windowOf(Kind::Weekly, 540, 1020), QStringLiteral("No days, 09:00\u201317:00"), false},
        {windowOf(Kind::Daily, 540, 540), QStringLiteral("Every day, 09:00\u201309:00"), true},
        {once, tmk::autoScheduleSummary(once, berlin()), false},
    };
    for (const Case& c : cases) {
        const ScheduleEditorModel model(c.schedule, berlin());
        EXPECT_EQ(model.summary(), c.summary);
        EXPECT_EQ(model.runsPastMidnight(), c.pastMidnight) << c.summary.toStdString();
    }
    // The table above compares the Once summary with the same function's result, so the actual
    // words are pinned here.
    EXPECT_EQ(tmk::autoScheduleSummary(once, berlin()), QStringLiteral("3/5/25 9:00 AM \u2013 3/5/25 11:00 AM"))
        << "each moment in the locale's short date and time";
}

TEST_F(ScheduleEditorTest, DayButtonsSundayFirstInEveryLocale)
{
    // Sunday comes first even for Germany, where the week starts on Monday. The position then
    // always fits the stored number: the first label is day 1.
    EXPECT_EQ(ScheduleEditorModel::dayLabels(QLocale(QLocale::English, QLocale::UnitedStates)).join(QLatin1Char(' ')),
              QStringLiteral("S M T W T F S"));
    EXPECT_EQ(ScheduleEditorModel::dayLabels(QLocale(QLocale::German, QLocale::Germany)).join(QLatin1Char(' ')),
              QStringLiteral("S M D M D F S"));
}

TEST_F(ScheduleEditorTest, SaveWritesIntoTheStoreAsItIsWhenSaving)
{
    const AutoSchedule a = windowOf(Kind::Daily, 60, 120);
    const AutoSchedule b = windowOf(Kind::Daily, 180, 240);
    // Two schedules, with the edited one in front, so that a save which moved it to the end would
    // be noticed.
    store->updateSafetyDefaults([&](SafetyDefaults& d) { d.autoApprove.schedules = {a, b}; });
    saves->clear();

    // Fields the kind hides are saved; a change made elsewhere meanwhile survives.
    ScheduleEditorModel model(a, berlin());
    // The days are toggled while the kind is Weekly and then hidden by the switch to Once.
    // Changing the kind must not clear them.
    model.schedule().kind = Kind::Weekly;
    // Toggled as 3 and then 1 but stored as a set, so the order of the clicks does not matter.
    model.toggleDay(3);
    model.toggleDay(1);
    model.schedule().kind = Kind::Once;
    // Made after the model took its copy of the schedule. If the model saved a whole set of
    // defaults from when it was created, this value would be lost.
    store->updateSafetyDefaults([](SafetyDefaults& d) { d.autoApprove.upTo = tmk::Risk::Read; });
    saves->clear();
    model.save(*store);
    // Copied from the original, so everything not edited has to come back unchanged. Kind and days
    // differ by now, yet the save must still find the entry it replaces.
    AutoSchedule expected = a;
    expected.kind = Kind::Once;
    expected.weekdays = {1, 3};
    EXPECT_EQ(store->safetyDefaults().autoApprove.schedules, (QList<AutoSchedule>{expected, b})) << "in place";
    EXPECT_EQ(store->safetyDefaults().autoApprove.upTo, tmk::Risk::Read);
    EXPECT_EQ(saveCount(), 1);

    // Deleted meanwhile: appended at the end.
    store->updateSafetyDefaults([&](SafetyDefaults& d) { d.autoApprove.schedules = {b}; });
    // The same model saves again. Its schedule is no longer in the list, so it is added after b
    // instead of being dropped.
    model.save(*store);
    EXPECT_EQ(store->safetyDefaults().autoApprove.schedules, (QList<AutoSchedule>{b, expected}));
}

TEST_F(ScheduleEditorTest, TheSheetKeysNameAndOncePickers)
{
    // Carries times and days that a Once schedule does not use, to check at the end that the sheet
    // saves them anyway.
    AutoSchedule once = windowOf(Kind::Once, 1320, 420, {1, 7});
    once.start = now;
    once.end = now.addSecs(3600);
    auto* editor = new ScheduleEditor(*store, once, berlin());
    editor->show();
    EXPECT_EQ(editor->size(), QSize(460, 420));
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Schedule"));
    EXPECT_EQ(unreachable(editor), QStringList());

    // Starts moved past Ends: the end stays as it was, and Save stores both.
    QDateTimeEdit* starts = child<QDateTimeEdit>(editor, QStringLiteral("scheduleStarts"));
    // Two hours from now, while the end is one hour from now. The picker is set in local time; the
    // comparisons below are between moments, so the zone makes no difference.
    starts->setDateTime(now.addSecs(7200).toLocalTime());
    EXPECT_EQ(editor->model().schedule().end, now.addSecs(3600));
    QLineEdit* name = child<QLineEdit>(editor, QStringLiteral("scheduleName"));
    // Selecting first makes the typed text replace the old name instead of adding to it.
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral(" \t"));
    EXPECT_FALSE(child<QPushButton>(editor, QStringLiteral("scheduleSave"))->isEnabled());
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral(" Release"));
    // Return in the name field works as Save.
    QTest::keyClick(name, Qt::Key_Return);
    settle();
    // Stops here on an empty list, since first() below needs an entry.
    ASSERT_EQ(store->safetyDefaults().autoApprove.schedules.size(), 1);
    const AutoSchedule saved = store->safetyDefaults().autoApprove.schedules.first();
    EXPECT_EQ(saved.name, QStringLiteral(" Release")) << "stored untrimmed";
    EXPECT_EQ(saved.start, now.addSecs(7200));
    EXPECT_EQ(saved.end, now.addSecs(3600));
    EXPECT_EQ(saved.fromMinute, 1320);
    EXPECT_EQ(saved.weekdays, (std::set<int>{1, 7}));
}

TEST_F(ScheduleEditorTest, DaysPastMidnightTextAndEscape)
{
    // Weekly with no days cannot be saved yet, which lets the test see one click on a day turn
    // Save on.
    auto* editor = new ScheduleEditor(*store, windowOf(Kind::Weekly, 540, 1020), berlin());
    editor->show();
    EXPECT_FALSE(child<QPushButton>(editor, QStringLiteral("scheduleSave"))->isEnabled());
    EXPECT_TRUE(child<QLabel>(editor, QStringLiteral("scheduleSummary"))->text().startsWith(QStringLiteral("No days")));
    EXPECT_FALSE(child<QLabel>(editor, QStringLiteral("pastMidnight"))->isVisibleTo(editor));
    // Day 2 is Monday. The click has to update both the button and the summary, without a save.
    QTest::mouseClick(child<QToolButton>(editor, QStringLiteral("day-2")), Qt::LeftButton);
    EXPECT_TRUE(child<QPushButton>(editor, QStringLiteral("scheduleSave"))->isEnabled());
    EXPECT_EQ(child<QLabel>(editor, QStringLiteral("scheduleSummary"))->text(), QStringLiteral("Mon, 09:00\u201317:00"));
    // Moves the end from 17:00 to 09:00, equal to the start, which already counts as past
    // midnight.
    child<QTimeEdit>(editor, QStringLiteral("scheduleTo"))->setTime(QTime(9, 0));
    EXPECT_TRUE(child<QLabel>(editor, QStringLiteral("pastMidnight"))->isVisibleTo(editor));
    // Escape drops the day and the time chosen above: nothing is stored and nothing is saved.
    QTest::keyClick(editor, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(store->safetyDefaults().autoApprove.schedules.isEmpty());
    EXPECT_EQ(saveCount(), 0);
}

} // namespace
