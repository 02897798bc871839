// The auto-approve settings page over a real Store: the defaults as shown, the production
// warning, "Every AI app" and the per-app switches, the schedule rows, and redraws that never
// write. Offscreen.
#include "SettingsFixture.h"

#include "ui/settings/AutoApproveSettings.h"
#include "ui/settings/ScheduleEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using tmk::AutoApproveSettings;
using tmk::AutoApproveSettingsModel;
using tmk::AutoSchedule;
using tmk::SafetyDefaults;
using tmk::Tier;

namespace {

// Works on the page over the fixture's store. There is no TearDown of its own: the page has no
// parent, so the base finds it among the top-level widgets and deletes it while the store is still
// open.
class AutoApproveSettingsTest : public tmk::test::SettingsFixture {
protected:
    AutoApproveSettings* makePage()
    {
        AutoApproveSettings::Options options;
        options.calendar = berlin();
        // Drops the callback it is given, so no timer redraws the banner and a redraw in these
        // tests comes from a change the test made.
        options.banner.everyHalfMinute = [](QObject*, std::function<void()>) {};
        page = new AutoApproveSettings(*store, std::move(options));
        page->resize(700, 900);
        page->show();
        return page;
    }
    QCheckBox* check(const QString& name) { return child<QCheckBox>(page, name); }
    // Settles after the click, so rows may have been rebuilt by the time it returns. Look controls
    // up again afterwards instead of keeping pointers to them.
    void click(QAbstractButton* button)
    {
        button->click();
        settle();
    }
    // Sets just the name; id, hours and the enabled flag stay as a new AutoSchedule has them. The
    // row test relies on those values, as in the summary "22:00–07:00".
    AutoSchedule schedule(const QString& name)
    {
        AutoSchedule s;
        s.name = name;
        return s;
    }

    AutoApproveSettings* page = nullptr;
};

TEST_F(AutoApproveSettingsTest, TheBuiltInDefaultsAsShown)
{
    makePage();
    EXPECT_TRUE(child<QLabel>(page, QStringLiteral("noSchedules"))->isVisibleTo(page));
    EXPECT_EQ(child<QLabel>(page, QStringLiteral("noSchedules"))->text(), AutoApproveSettingsModel::noSchedulesText());
    EXPECT_EQ(child<QComboBox>(page, QStringLiteral("approveUpTo"))->currentText(), QStringLiteral("Changes"));
    EXPECT_TRUE(check(QStringLiteral("tier-dev"))->isChecked());
    EXPECT_TRUE(check(QStringLiteral("tier-staging"))->isChecked());
    EXPECT_FALSE(check(QStringLiteral("tier-prod"))->isChecked());
    // The warning is hidden but exists from the start, which is why its text can be checked
    // further down without showing it.
    EXPECT_FALSE(child<QWidget>(page, QStringLiteral("productionWarning"))->isVisibleTo(page));
    EXPECT_TRUE(check(QStringLiteral("includeLocal"))->isChecked());
    EXPECT_TRUE(check(QStringLiteral("everyApp"))->isChecked());
    // With "Every AI app" on, the per-app switches are not merely hidden: no checkbox whose name
    // starts with "app-" may exist.
    EXPECT_TRUE(page->findChildren<QCheckBox*>(QRegularExpression(QStringLiteral("^app-"))).isEmpty());
    EXPECT_TRUE(check(QStringLiteral("silent"))->isChecked());
    EXPECT_EQ(child<QLabel>(page, QStringLiteral("productionWarningText"))->text(),
              QStringLiteral("Production changes will run without asking. Deletions and anything that needs your password still ask."));
    EXPECT_EQ(unreachable(page), QStringList());
    EXPECT_EQ(saveCount(), 0) << "showing the page writes nothing";
}

TEST_F(AutoApproveSettingsTest, TheProductionWarningFollowsTheProductionSwitchAlone)
{
    makePage();
    // This pointer is used across all the redraws below, so the page has to show and hide this one
    // widget and not rebuild it.
    QWidget* warning = child<QWidget>(page, QStringLiteral("productionWarning"));
    click(check(QStringLiteral("tier-prod")));
    EXPECT_TRUE(warning->isVisibleTo(page));
    EXPECT_EQ(store->safetyDefaults().autoApprove.tiers, (std::set<Tier>{Tier::Dev, Tier::Staging, Tier::Prod}));
    // A second model on the same store stands for a change made outside the page's own controls.
    // Lowering the limit to reads must not hide the warning while the production tier stays
    // ticked.
    AutoApproveSettingsModel(*store).setUpTo(tmk::Risk::Read);
    EXPECT_TRUE(warning->isVisibleTo(page)) << "whatever the picker says";
    click(check(QStringLiteral("tier-prod")));
    EXPECT_FALSE(warning->isVisibleTo(page));
    // One save each for the tier switched on, the lower limit and the tier switched off.
    EXPECT_EQ(saveCount(), 3);
}

TEST_F(AutoApproveSettingsTest, EveryAppAndThePerAppSwitches)
{
    makePage();
    // With no known app: nothing written and the switch back on.
    click(check(QStringLiteral("everyApp")));
    // An empty list of apps means every app, so with no app to list there is no way to store "not
    // every app", and the switch returns to on.
    EXPECT_TRUE(check(QStringLiteral("everyApp"))->isChecked());
    EXPECT_EQ(saveCount(), 0);

    // The keys are given in order of last use: cursor one minute ago, claude two, zed three. The
    // list written below keeps that order.
    addApps({QStringLiteral("cursor"), QStringLiteral("claude"), QStringLiteral("zed")});
    click(check(QStringLiteral("everyApp")));
    EXPECT_EQ(store->safetyDefaults().autoApprove.apps,
              (QStringList{QStringLiteral("cursor"), QStringLiteral("claude"), QStringLiteral("zed")}));
    // Turning "Every AI app" off starts with each known app ticked, so the switch by itself takes
    // approval from none of them.
    const QStringList shown{QStringLiteral("app-cursor"), QStringLiteral("app-claude"), QStringLiteral("app-zed")};
    for (const QString& name : shown)
        EXPECT_TRUE(check(name)->isChecked()) << name.toStdString();

    // A key of an app this computer does not know stays through every change.
    store->updateSafetyDefaults([](SafetyDefaults& d) { d.autoApprove.apps.append(QStringLiteral("gone")); });
    // Leaves the setup save out, so the count of 2 further down stands for the two clicks on
    // claude.
    saves->clear();
    settle();
    click(check(QStringLiteral("app-claude")));
    EXPECT_EQ(store->safetyDefaults().autoApprove.apps,
              (QStringList{QStringLiteral("cursor"), QStringLiteral("zed"), QStringLiteral("gone")}));
    // Ticking again appends the key at the end, after "gone", and does not restore its old place.
    // The order in the store therefore need not match the order of the rows.
    click(check(QStringLiteral("app-claude")));
    EXPECT_EQ(store->safetyDefaults().autoApprove.apps,
              (QStringList{QStringLiteral("cursor"), QStringLiteral("zed"), QStringLiteral("gone"), QStringLiteral("claude")}));
    EXPECT_EQ(saveCount(), 2);

    // Unticking every listed app leaves the unknown key: the list stays, all unticked.
    for (const QString& name : shown)
        click(check(name));
    // Three keys removed one at a time leave ["gone"]. The list is not empty, so it does not turn
    // into "every app".
    EXPECT_EQ(store->safetyDefaults().autoApprove.apps, QStringList{QStringLiteral("gone")});
    // Now the list holds one known key and nothing else, so a single click empties it.
    store->updateSafetyDefaults([](SafetyDefaults& d) { d.autoApprove.apps = {QStringLiteral("zed")}; });
    settle();
    click(check(QStringLiteral("app-zed")));
    EXPECT_TRUE(store->safetyDefaults().autoApprove.apps.isEmpty()) << "the last one unticked means every app";
    EXPECT_TRUE(check(QStringLiteral("everyApp"))->isChecked());
    EXPECT_TRUE(page->findChildren<QCheckBox*>(QRegularExpression(QStringLiteral("^app-"))).isEmpty());
}

TEST_F(AutoApproveSettingsTest, ScheduleRowsSwitchDeleteAndAdd)
{
    const AutoSchedule first = schedule(QStringLiteral("Quiet hours"));
    const AutoSchedule second = schedule(QStringLiteral("Weekends"));
    // Stored before the page is made, so the rows come from the first draw.
    store->updateSafetyDefaults([&](SafetyDefaults& d) { d.autoApprove.schedules = {first, second}; });
    saves->clear();
    makePage();
    // Finds the row by the schedule's id on every call, which keeps the lookups valid after a
    // click has rebuilt the rows.
    const auto row = [&](const AutoSchedule& s) {
        return child<QWidget>(page, QStringLiteral("schedule-") + s.id.toString(QUuid::WithoutBraces));
    };
    EXPECT_FALSE(child<QLabel>(page, QStringLiteral("noSchedules"))->isVisibleTo(page));
    EXPECT_EQ(child<QLabel>(row(first), QStringLiteral("scheduleSummary"))->text(), QStringLiteral("Every day, 22:00\u201307:00"));

    click(child<QCheckBox>(row(second), QStringLiteral("scheduleEnabled")));
    // The expected value is the original with one field changed, so the list comparison also shows
    // that the name, hours and order were left alone.
    AutoSchedule off = second;
    off.enabled = false;
    EXPECT_EQ(store->safetyDefaults().autoApprove.schedules, (QList<AutoSchedule>{first, off}));
    EXPECT_EQ(saveCount(), 1);

    // The icon-only buttons say what they do.
    EXPECT_EQ(child<QAbstractButton>(row(first), QStringLiteral("editSchedule"))->accessibleName(), QStringLiteral("Edit Quiet hours"));
    EXPECT_EQ(child<QAbstractButton>(row(first), QStringLiteral("deleteSchedule"))->accessibleName(), QStringLiteral("Delete Quiet hours"));
    click(child<QAbstractButton>(row(first), QStringLiteral("deleteSchedule")));
    // The schedule that remains must still be switched off: a delete keeps the other entries as
    // they are.
    EXPECT_EQ(store->safetyDefaults().autoApprove.schedules, QList<AutoSchedule>{off});
    EXPECT_EQ(saveCount(), 2);

    // A switch for a schedule deleted elsewhere writes nothing.
    tmk::AutoApproveSettingsModel(*store).setScheduleEnabled(first.id, true);
    EXPECT_EQ(saveCount(), 2);

    // "Add Schedule", then Cancel: nothing written; a publish while it is open redraws only.
    click(child<QPushButton>(page, QStringLiteral("addSchedule")));
    // Stops the test if no editor opened, because the next line goes through the pointer.
    ASSERT_TRUE(page->editor());
    const AutoSchedule fresh = page->editor()->model().schedule();
    // This name is the editor's own suggestion; the schedule of the same name was deleted above.
    EXPECT_EQ(fresh.name, QStringLiteral("Quiet hours"));
    // A new schedule starts at the fixture's clock and lasts an hour: 14:20 to 15:20.
    EXPECT_EQ(fresh.start, now);
    EXPECT_EQ(fresh.end, now.addSecs(3600));
    // Changes the store while the editor is open. The page behind must show the new value without
    // saving the unfinished schedule or closing the editor.
    store->updateSafetyDefaults([](SafetyDefaults& d) { d.autoApprove.silent = false; });
    settle();
    EXPECT_FALSE(check(QStringLiteral("silent"))->isChecked());
    EXPECT_EQ(saveCount(), 3) << "the publish's own save, and none from the redraw";
    QTest::keyClick(page->editor(), Qt::Key_Escape);
    settle();
    // Escape discards the schedule, and the page must drop its editor pointer too, as the button
    // is used to open a new one below.
    EXPECT_FALSE(page->editor());
    EXPECT_EQ(store->safetyDefaults().autoApprove.schedules, QList<AutoSchedule>{off});
    EXPECT_EQ(saveCount(), 3);

    click(child<QPushButton>(page, QStringLiteral("addSchedule")));
    ASSERT_TRUE(page->editor());
    // Copied before Return, since accepting closes the editor and its model cannot be relied on
    // afterwards.
    const AutoSchedule added = page->editor()->model().schedule();
    QTest::keyClick(page->editor(), Qt::Key_Return);
    settle();
    ASSERT_EQ(store->safetyDefaults().autoApprove.schedules.size(), 2);
    EXPECT_EQ(store->safetyDefaults().autoApprove.schedules.last(), added) << "appended at the end";
    // Three saves up to the cancelled edit, plus one for the added schedule.
    EXPECT_EQ(saveCount(), 4);
}

} // namespace
