/*
 * Checks how the tray and taskbar switches are stored, applied and kept from both being off. The
 * fixture hands AppPresence a defaults file in a temporary folder and callbacks that write to a
 * shared log, so a test can compare the exact order of effects. A test stores its starting values
 * before calling make, then reads the log and the stored keys.
 */
#include "platform/UserDefaults.h"
#include "support/HubFakes.h"
#include "ui/shell/AppPresence.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tmk {
namespace {

// Every effect goes to one log: what was stored, the tray shown or not, the taskbar applied.
class Presence : public ::testing::Test {
protected:
    // May be called more than once in a test: each presence reads the same defaults and writes to
    // the same log, which is how a restart is imitated.
    std::unique_ptr<AppPresence> make()
    {
        AppPresence::Options options;
        options.defaults = &defaults;
        options.trayAvailable = [this] { return tray; };
        options.setTrayVisible = [this](bool on) { log.add(QString("tray %1").arg(on)); };
        options.applyTaskbar = [this](bool on) { log.add(QString("taskbar %1").arg(on)); };
        return std::make_unique<AppPresence>(std::move(options));
    }
    // An empty result means the key was never written, which is different from a stored false.
    std::optional<bool> stored(const char* key) const { return defaults.boolValue(key); }

    QTemporaryDir folder;
    // Declared after folder because its initializer needs the folder's path.
    UserDefaults defaults{folder.filePath("defaults.json")};
    bool tray = true;
    test::CallLog log;
};

TEST_F(Presence, FirstStartShowsBoth)
{
    auto presence = make();
    EXPECT_TRUE(presence->showInMenuBar());
    EXPECT_TRUE(presence->showInDock());
    presence->applyDockPresence();
    EXPECT_EQ(log.texts(), QStringList({"taskbar 1"}));
    // A text under a key that should hold a bool leaves the taskbar on, just as with nothing
    // stored.
    ASSERT_TRUE(defaults.set("presence.dock", QString("yes")).ok());
    EXPECT_TRUE(make()->showInDock());
}

TEST_F(Presence, TurningTheTrayOffWithTheTaskbarOffTurnsTheTaskbarOnFirst)
{
    ASSERT_TRUE(defaults.set("presence.dock", false).ok());
    auto presence = make();
    presence->applyDockPresence();
    log.clear();
    QStringList order;
    presence->setShowInMenuBar(false);
    // The taskbar comes on before the tray goes, so there is no moment with neither of them to
    // reach the app by.
    EXPECT_EQ(log.texts(), QStringList({"taskbar 1", "tray 0"}));
    EXPECT_EQ(stored("presence.dock"), true);
    EXPECT_EQ(stored("presence.menuBar"), false);
    EXPECT_TRUE(presence->showInDock());

    // And the other way round.
    log.clear();
    presence->setShowInDock(false);
    EXPECT_EQ(log.texts(), QStringList({"tray 1", "taskbar 0"}));
    EXPECT_EQ(stored("presence.menuBar"), true);
}

TEST_F(Presence, TheSameValueRunsNothing)
{
    auto presence = make();
    presence->applyDockPresence();
    log.clear();
    presence->setShowInMenuBar(true);
    presence->setShowInDock(true);
    EXPECT_TRUE(log.texts().isEmpty());
    // The values in force at a first start are not written back, even when a setter is called with
    // the same value.
    EXPECT_FALSE(stored("presence.menuBar").has_value());
    EXPECT_FALSE(stored("presence.dock").has_value());
}

TEST_F(Presence, BothStoredOffIsTakenAsTrayOnAndStored)
{
    ASSERT_TRUE(defaults.set("presence.menuBar", false).ok());
    ASSERT_TRUE(defaults.set("presence.dock", false).ok());
    auto presence = make();
    EXPECT_TRUE(presence->showInMenuBar());
    EXPECT_FALSE(presence->showInDock());
    EXPECT_EQ(stored("presence.menuBar"), true);
}

TEST_F(Presence, WithoutATrayTheTaskbarStaysOnAndStoredValuesStay)
{
    tray = false;
    ASSERT_TRUE(defaults.set("presence.dock", false).ok());
    auto presence = make();
    // The stored false is overruled for display only: without a tray the taskbar is the one way
    // in, and the user's choice must survive for a start that has a tray.
    EXPECT_TRUE(presence->taskbarShown());
    presence->applyDockPresence();
    EXPECT_EQ(log.texts(), QStringList({"taskbar 1"}));
    EXPECT_EQ(stored("presence.dock"), false);
    EXPECT_FALSE(stored("presence.menuBar").has_value());
}

} // namespace
} // namespace tmk
