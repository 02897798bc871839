// Launch steps 7 to 10: what reaches the relay, gated by sending to the phone, with earlier hooks kept.
#include "activity/ActivityLog.h"
#include "app/PhoneRelayWiring.h"
#include "platform/FolderRecordZone.h"
#include "platform/MemorySecretBackend.h"
#include "platform/UserDefaults.h"
#include "safety/ApprovalCenter.h"
#include "safety/ApprovalPrefs.h"
#include "safety/CloudRelay.h"
#include "safety/TrustedDevices.h"
#include "state/Keychain.h"
#include "state/Store.h"
#include "support/FakeNotifications.h"
#include "support/QtPrint.h"
#include "support/TaskWait.h"

#include <QCoroTask>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Runs a real relay over a folder, so what would reach the phone can be counted as record files.
// The relay's timers are collected instead of started, and a test fires them by their length.
// Stores and defaults live in a temporary folder, while the notifications and the keychain backend
// are replaced for the whole process.
class PhoneRelayWiring : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        tmk::Keychain::setBackend(std::make_shared<tmk::MemorySecretBackend>());
        notifications = std::make_shared<tmk::test::FakeNotifications>();
        tmk::Notifications::setShared(notifications);
        defaults = std::make_unique<tmk::UserDefaults>(dir.filePath("defaults.json"));
        prefs = std::make_unique<tmk::ApprovalPrefs>(*defaults);
        zone = std::make_unique<tmk::FolderRecordZone>(dir.filePath("data/Sync"), tmk::FolderRecordZone::Options{200, 600'000});
        center = std::make_unique<tmk::ApprovalCenter>(tmk::ApprovalCenter::Options{
            .now = {}, .startTimer = [](std::chrono::milliseconds, std::function<void()>) {}, .timeoutOutcome = {},
            .approvalTimeout = {}, .confirmOwner = {}});
        log = std::make_unique<tmk::ActivityLog>(tmk::ActivityLog::Options{dir.filePath("data/Activity"), {}, {}});
        QDir().mkpath(dir.filePath("data"));
        tmk::Store::Options storeOptions;
        storeOptions.dataFolder = dir.filePath("data");
        // Sync reads as off and writes to the switch are dropped, so the machine's own setting is
        // neither read nor changed.
        storeOptions.syncSwitch = [] { return std::optional<bool>(false); };
        storeOptions.syncSwitchWriter = [](bool) {};
        store = std::make_unique<tmk::Store>(storeOptions);
        devices = std::make_unique<tmk::TrustedDevices>();
        relay = std::make_unique<tmk::CloudRelay>(tmk::CloudRelay::Options{
            .zone = zone.get(),
            .now = {},
            .startTimer = [this](std::chrono::milliseconds delay, std::function<void()> fire) {
                // Keeps each callback with its delay in milliseconds, which is the key that fire()
                // looks for.
                timers.push_back({delay.count(), std::move(fire)});
            },
            .defaults = defaults.get(),
            .center = center.get(),
            .devices = devices.get(),
            .applySyncPayload = [](const QByteArray&) {},
        });
    }
    void TearDown() override
    {
        // Requests a test left open are answered first, and the events are run so that their
        // coroutines can finish while everything they use still exists.
        center->denyAll("over");
        QCoreApplication::processEvents();
        relay.reset();
        // The leftover callbacks run after the relay is gone, so they must not depend on it. The
        // list is emptied before the loop, because a callback that starts another timer would
        // otherwise change the vector being walked.
        for (auto& t : std::exchange(timers, {}))
            t.second();
        // Lets late work finish while the fake notifications and the keychain backend are still in
        // place.
        QTest::qWait(50);
        tmk::Notifications::setShared(nullptr);
        tmk::Keychain::setBackend(nullptr);
    }
    // Fires the relay's waits of this length.
    void fire(qint64 ms)
    {
        auto due = std::exchange(timers, {});
        for (auto& t : due) {
            if (t.first == ms)
                t.second();
            else
                timers.push_back(std::move(t));
        }
    }
    // Counts the records of one type on disk, after a short wait for writes still under way. The
    // match is on the JSON text without spaces, so a change in how records are written out would
    // make every count 0.
    int files(const QString& type)
    {
        QTest::qWait(100);
        int n = 0;
        for (const QString& name : QDir(zone->zoneFolder()).entryList({"*.record"})) {
            QFile f(zone->zoneFolder() + "/" + name);
            f.open(QIODevice::ReadOnly);
            if (f.readAll().contains(QStringLiteral("\"recordType\":\"%1\"").arg(type).toUtf8()))
                ++n;
        }
        return n;
    }
    // Each request gets its own id, so several can wait in the center at once, and a deadline 120
    // seconds after its creation.
    tmk::ApprovalRequest request()
    {
        tmk::ApprovalRequest r;
        r.id = QUuid::createUuid();
        r.title = "Write";
        r.createdAt = QDateTime::currentDateTimeUtc();
        r.deadline = r.createdAt.addSecs(120);
        return r;
    }

    QTemporaryDir dir;
    std::shared_ptr<tmk::test::FakeNotifications> notifications;
    std::unique_ptr<tmk::UserDefaults> defaults;
    std::unique_ptr<tmk::ApprovalPrefs> prefs;
    std::unique_ptr<tmk::FolderRecordZone> zone;
    std::unique_ptr<tmk::ApprovalCenter> center;
    std::unique_ptr<tmk::ActivityLog> log;
    std::unique_ptr<tmk::Store> store;
    std::unique_ptr<tmk::TrustedDevices> devices;
    std::unique_ptr<tmk::CloudRelay> relay;
    std::vector<std::pair<qint64, std::function<void()>>> timers;
    QStringList earlier; // what the hooks set before the install saw; they outlive the test body
};

TEST_F(PhoneRelayWiring, SendingToThePhoneGatesPublishAndEventsRetireAlwaysRuns)
{
    // These hooks are set before the install on purpose: the install has to keep them and add its
    // own.
    center->onPublish = [&](const tmk::ApprovalRequest&) { earlier << "publish"; };
    center->onRetire = [&](const QUuid&) { earlier << "retire"; };
    log->onFinish = [&](const tmk::ActivityEvent&) { earlier << "finish"; };
    relay->onIgnoredAnswer = [&](const QString&, const QString&) { earlier << "ignored"; };
    tmk::installPhoneRelay(*center, *log, *prefs, *relay, *store, {});
    QTest::qWait(100); // the watch's first pass makes the zone

    // Holds the tasks without awaiting them. The first request stays unanswered until TearDown, so
    // awaiting it here would block the test.
    std::vector<QCoro::Task<tmk::ApprovalAnswer>> waiting;
    prefs->setSendToPhone(false);
    const auto off = request();
    waiting.push_back(center->request(off));
    EXPECT_EQ(files("Approval"), 0);
    log->onFinish(tmk::ActivityEvent{});
    // Events are sent after a wait of 5000 ms. Firing it shows that the count stays 0 because of
    // the switch, not because the wait is still running.
    fire(5000);
    EXPECT_EQ(files("Event"), 0);

    prefs->setSendToPhone(true);
    const auto on = request();
    waiting.push_back(center->request(on));
    // Only the second request counts: turning the switch on does not publish the one made while it
    // was off.
    EXPECT_EQ(files("Approval"), 1);
    log->onFinish(tmk::ActivityEvent{});
    fire(5000);
    EXPECT_EQ(files("Event"), 1);

    // The switch goes off before the answer, so the count falling from 1 to 0 shows that a
    // published request is withdrawn whatever the switch says. Otherwise it would stay on the
    // phone after being answered.
    prefs->setSendToPhone(false);
    center->resolve(on.id, tmk::ApprovalAnswer::deny("no"));
    EXPECT_EQ(files("Approval"), 0);

    relay->onIgnoredAnswer("Test Phone", "Its signature didn't check out.");
    // The first publish and finish come from the time with sending off, the second pair from the
    // time with it on. The switch holds back the relay, never the earlier hooks.
    EXPECT_EQ(earlier, (QStringList{"publish", "finish", "publish", "finish", "retire", "ignored"}));
    ASSERT_EQ(notifications->posted().size(), 1);
    EXPECT_EQ(notifications->posted()[0],
              (tmk::test::FakeNotifications::Posted{"Approval from Test Phone was not used", "Its signature didn't check out."}));
    // The install also gives the relay to the store, which must return this same object.
    EXPECT_EQ(&store->relay(), relay.get());
}

TEST_F(PhoneRelayWiring, AlertsByPlatform)
{
    EXPECT_FALSE(tmk::launchPhoneRelayAlerts(true).offer);
    EXPECT_TRUE(tmk::launchPhoneRelayAlerts(false).offer);
    EXPECT_TRUE(tmk::launchPhoneRelayAlerts(false).confirm);
    // The defaults have to be checked above this line, because the override replaces them for both
    // arguments. Its second member is empty, so confirm is now unset while offer is set even for
    // true.
    tmk::overridePhoneRelayAlerts({[](QString, QString) -> QCoro::Task<bool> { co_return true; }, {}});
    EXPECT_TRUE(tmk::launchPhoneRelayAlerts(true).offer);
    EXPECT_FALSE(tmk::launchPhoneRelayAlerts(true).confirm);
}

} // namespace
