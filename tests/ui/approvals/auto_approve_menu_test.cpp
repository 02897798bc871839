// The auto-approve menu entries over a real Store: what each writes, what it leaves alone, when
// "Turn Off" shows, one save per action, and 09:00 tomorrow across clock changes.
#include "state/StoreFixture.h"

#include "ui/approvals/AutoApproveMenuItems.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>

using tmk::AutoApprove;
using tmk::AutoApproveMenuItems;
using tmk::Calendar;
using tmk::SafetyDefaults;

namespace {

// Zone and locale are fixed, so neither the computed times nor the texts follow the settings of
// the machine that runs the tests.
Calendar berlin()
{
    return {QTimeZone("Europe/Berlin"), QLocale(QLocale::English, QLocale::UnitedStates)};
}

QDateTime berlinTime(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone("Europe/Berlin"));
}

// Gives each test a store at 14:20 on 10 June whose defaults are changed but whose manual fields
// are untouched. Entries are built anew from the store whenever they are needed, so a test sees
// what a menu opened at that moment would offer.
class AutoApproveMenu : public tmk::test::StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        now = berlinTime(2025, 6, 10, 14, 20);
        open();
        // Every field away from its default, so a write that touches more shows.
        store->updateSafetyDefaults([](SafetyDefaults& d) {
            d.authForProdWrites = true;
            d.autoApprove.upTo = tmk::Risk::Read;
            d.autoApprove.apps = {QStringLiteral("cursor")};
            d.autoApprove.silent = false;
            d.autoApprove.schedules.append(tmk::AutoSchedule{});
        });
        // Taken after the changes above, so it is the full expected value once auto-approve is
        // turned off again.
        before = store->safetyDefaults();
    }

    // A separator is an entry with an empty title and is written as "-", so its place can be
    // compared too.
    QStringList titles(const AutoApproveMenuItems& items) const
    {
        QStringList list;
        for (const AutoApproveMenuItems::Entry& entry : items.entries())
            list.append(entry.title.isEmpty() ? QStringLiteral("-") : entry.title);
        return list;
    }

    // Runs the first entry with this title and leaves the loop at once, as the action changes the
    // store the entries were built from. An unknown title marks the test as failed but does not
    // stop it.
    void trigger(const QString& title)
    {
        for (const AutoApproveMenuItems::Entry& entry : AutoApproveMenuItems(*store, berlin()).entries())
            if (entry.title == title)
                return entry.action();
        ADD_FAILURE() << "no entry " << title.toStdString();
    }

    // The value with the manual fields put back, for comparing everything else.
    static SafetyDefaults withoutManual(SafetyDefaults value, const SafetyDefaults& from)
    {
        value.autoApprove.manualUntil = from.autoApprove.manualUntil;
        value.autoApprove.manualForever = from.autoApprove.manualForever;
        return value;
    }

    SafetyDefaults before;
};

TEST_F(AutoApproveMenu, EachActionWritesTheManualFieldsOnlyWithOneSave)
{
    // Both spies start after the setup's write, so their counts begin at zero.
    QSignalSpy saves(store.get(), &tmk::Store::stateFileWritten);
    QSignalSpy published(store.get(), &tmk::Store::safetyDefaultsChanged);

    trigger(AutoApproveMenuItems::forOneHourText());
    EXPECT_EQ(store->safetyDefaults().autoApprove.manualUntil, berlinTime(2025, 6, 10, 15, 20));
    EXPECT_FALSE(store->safetyDefaults().autoApprove.manualForever);
    // With the manual fields set equal, any difference left would be a field the action had no
    // business writing.
    EXPECT_EQ(withoutManual(store->safetyDefaults(), before), before);
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(published.count(), 1);

    trigger(AutoApproveMenuItems::forFourHoursText());
    // Counted from the clock at 14:20, not added to the 15:20 already stored.
    EXPECT_EQ(store->safetyDefaults().autoApprove.manualUntil, berlinTime(2025, 6, 10, 18, 20));
    trigger(AutoApproveMenuItems::untilOffText());
    EXPECT_TRUE(store->safetyDefaults().autoApprove.manualForever);
    EXPECT_FALSE(store->safetyDefaults().autoApprove.manualUntil) << "forever has no end";
    trigger(AutoApproveMenuItems::untilTomorrowText());
    EXPECT_EQ(store->safetyDefaults().autoApprove.manualUntil, berlinTime(2025, 6, 11, 9, 0));
    // Choosing an end takes back the "forever" of the step before; the two are not left set
    // together.
    EXPECT_FALSE(store->safetyDefaults().autoApprove.manualForever);
    trigger(AutoApproveMenuItems::turnOffText());
    EXPECT_FALSE(store->safetyDefaults().autoApprove.manualUntil);
    EXPECT_FALSE(store->safetyDefaults().autoApprove.manualForever);
    EXPECT_EQ(store->safetyDefaults(), before);
    // Five actions have run by now, one save each.
    EXPECT_EQ(saves.count(), 5);

    // A fresh store reads the last write back.
    trigger(AutoApproveMenuItems::untilOffText());
    // Replaces the store the spies listen to, so their counts are not used after this.
    open();
    EXPECT_TRUE(store->safetyDefaults().autoApprove.manualForever);
}

TEST_F(AutoApproveMenu, TurnOffShowsOnlyWhileOnByHand)
{
    const QStringList on{QStringLiteral("For 1 Hour"), QStringLiteral("For 4 Hours"), QStringLiteral("Until Tomorrow 9:00"),
                         QStringLiteral("Until I Turn It Off"), QStringLiteral("-"), QStringLiteral("Turn Off")};
    // The separator goes together with "Turn Off", so the list without it has four entries and not
    // five.
    const QStringList off = on.mid(0, 4);
    struct Case {
        const char* what;
        std::optional<QDateTime> until;
        bool forever;
        bool scheduleNow;
        QStringList expected;
    };
    // An end counts only while it is later than now: equal to now is already over, one second more
    // is still on. A schedule alone does not bring "Turn Off", which is for the manual fields.
    const QList<Case> cases{
        {"nothing", std::nullopt, false, false, off},
        {"a schedule alone", std::nullopt, false, true, off},
        {"an end in the past", now.addSecs(-60), false, false, off},
        {"an end equal to now", now, false, false, off},
        {"an end a second away", now.addSecs(1), false, false, on},
        {"forever", std::nullopt, true, false, on},
    };
    for (const Case& c : cases) {
        store->updateSafetyDefaults([&](SafetyDefaults& d) {
            d.autoApprove.manualUntil = c.until;
            d.autoApprove.manualForever = c.forever;
            // Drops the schedule from the setup and from the case before, so scheduleNow alone
            // decides whether one is active.
            d.autoApprove.schedules.clear();
            if (c.scheduleNow) {
                tmk::AutoSchedule all;
                all.fromMinute = all.toMinute = 0; // the whole day
                d.autoApprove.schedules.append(all);
            }
        });
        EXPECT_EQ(titles(AutoApproveMenuItems(*store, berlin())), c.expected) << c.what;
    }
}

TEST_F(AutoApproveMenu, AMenuRefilledShowsTheStoreAsItIsNow)
{
    QMenu menu;
    // Clearing deletes the actions the menu owns, so a QAction pointer taken before a refill must
    // not be used after it.
    const auto refill = [&] {
        menu.clear();
        AutoApproveMenuItems(*store, berlin()).fill(&menu);
    };
    refill();
    EXPECT_EQ(menu.actions().size(), 4);
    QAction* hour = menu.findChild<QAction*>(QStringLiteral("autoApproveOneHour"));
    ASSERT_TRUE(hour);
    hour->trigger();
    EXPECT_EQ(menu.actions().size(), 4) << "an open menu keeps its entries";
    refill();
    ASSERT_EQ(menu.actions().size(), 6);
    // The four fixed entries take indices 0 to 3, then come the separator and "Turn Off".
    EXPECT_TRUE(menu.actions()[4]->isSeparator());
    EXPECT_EQ(menu.actions()[5]->text(), QStringLiteral("Turn Off"));
    menu.actions()[5]->trigger();
    refill();
    EXPECT_EQ(menu.actions().size(), 4);
}

TEST(AutoApproveTomorrowAtNine, IsAlwaysTheNextDayAndSkipsAGap)
{
    const Calendar calendar = berlin();
    struct Case {
        QDateTime now;
        QDateTime expected;
    };
    // Tomorrow is the next calendar date, even at 08:00 with nine o'clock still ahead that day. In
    // the last case an hour is lost overnight: adding 19 hours to 14:00 would end at 10:00, so the
    // time has to be built from date and clock time.
    const QList<Case> cases{
        {berlinTime(2025, 6, 10, 8, 0), berlinTime(2025, 6, 11, 9, 0)},
        {berlinTime(2025, 6, 10, 23, 30), berlinTime(2025, 6, 11, 9, 0)},
        {berlinTime(2025, 12, 31, 10, 0), berlinTime(2026, 1, 1, 9, 0)},
        {berlinTime(2025, 3, 29, 14, 0), QDateTime(QDate(2025, 3, 30), QTime(9, 0), QTimeZone(2 * 3600))},
    };
    for (const Case& c : cases) {
        const QDateTime end = AutoApproveMenuItems::tomorrowAtNine(c.now, calendar);
        EXPECT_EQ(end, c.expected) << c.now.toString(Qt::ISODate).toStdString() << " gave "
                                   << end.toString(Qt::ISODate).toStdString();
    }
    // QDateTime compares instants and ignores the zone, so the offset needs its own check: 7200
    // seconds is the two hours of summer time.
    EXPECT_EQ(AutoApproveMenuItems::tomorrowAtNine(berlinTime(2025, 3, 29, 14, 0), calendar).offsetFromUtc(), 7200);

    // 09:00 does not exist on 30 March 2025 here: clocks go from 08:30 to 09:30.
    const QTimeZone gap("XST-1XDT,M3.5.0/8:30,M10.5.0/10");
    // In this POSIX form the sign is reversed: XST-1 is one hour ahead of UTC, and XDT, without a
    // number, is one hour more. The change falls on the last Sunday of March at 08:30. The checks
    // below mean nothing if the zone is not understood, so the test stops here in that case.
    ASSERT_TRUE(gap.isValid());
    const Calendar gapCalendar{gap, QLocale(QLocale::English, QLocale::UnitedStates)};
    const QDateTime end = AutoApproveMenuItems::tomorrowAtNine(QDateTime(QDate(2025, 3, 29), QTime(14, 0), gap), gapCalendar);
    // The gap opens at 08:30 standard time, which is 07:30 UTC, and the same instant reads 09:30
    // in summer time. The nonexistent 09:00 therefore becomes the first moment after the gap.
    EXPECT_EQ(end.toUTC(), QDateTime(QDate(2025, 3, 30), QTime(7, 30), Qt::UTC));
    EXPECT_EQ(end.toTimeZone(gap).time(), QTime(9, 30));
}

} // namespace
