/*
 * Exercises posting, closing and signal handling of a notification centre, plus a session lock
 * query, against fakes on a private D-Bus daemon. A test publishes the fake service, builds a
 * centre on its own named connection, posts through a small coroutine and spins the event loop
 * until the answer is in. It then reads what the fake recorded, or emits signals from the fake's
 * connection and watches the centre's own signals. Capabilities and reply delays have to be set on
 * the fake before the post they are meant to affect.
 */
#include "platform/DBusNotifications.h"
#include "platform/NotificationCenter.h"
#include "platform/SessionLock.h"
#include "platform/Threads.h"
#include "support/FakeNotificationService.h"
#include "support/PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using tmk::DBusNotifications;
using tmk::NotificationCenter;
using tmk::SessionLock;
using tmk::test::FakeNotificationService;
using tmk::test::PrivateBus;

namespace {

class NotificationCenterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus.problem().isEmpty()) << bus.problem().toStdString(); }
    void TearDown() override
    {
        // Qt keeps named connections for the whole process, and connecting again under a known
        // name returns the old connection whatever the address. Without this, a later test in the
        // same process would talk to the previous private bus. Dropping a name that was never
        // opened does nothing, so tests need not track which ones they used.
        QDBusConnection::disconnectFromBus(otherConnection);
        QDBusConnection::disconnectFromBus(clientConnection);
    }

    void startService()
    {
        ASSERT_TRUE(service.publish(bus.address()));
    }
    QDBusConnection serviceBus() const { return service.connection(); }

    // The address and name are captured by value, so the source does not depend on the fixture
    // when the centre calls it.
    NotificationCenter::BusSource clientBus() const
    {
        return [address = bus.address(), name = clientConnection] { return QDBusConnection::connectToBus(address, name); };
    }

    // The outer optional says whether the coroutine has finished, the inner one is the centre's
    // answer. After ten seconds without a result the test is marked failed and nullopt comes back,
    // which looks the same as a post that got no id.
    std::optional<uint> post(NotificationCenter& center, const QString& key, NotificationCenter::Notice notice)
    {
        std::optional<std::optional<uint>> result;
        // Everything is passed as a parameter because parameters live in the coroutine frame.
        // Captures would live in the lambda object, a temporary that is gone after this statement
        // while the coroutine may still be suspended.
        [](NotificationCenter& c, QString k, NotificationCenter::Notice n, std::optional<std::optional<uint>>& out) -> tmk::Detached {
            auto posting = c.post(std::move(k), std::move(n));
            out = co_await posting;
        }(center, key, std::move(notice), result);
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
        return result.value_or(std::nullopt);
    }

    static NotificationCenter::Notice approvalNotice()
    {
        NotificationCenter::Notice n;
        n.summary = QStringLiteral("Agent wants to change prod-db");
        n.body = QStringLiteral("Update 1 row \u00B7 1 row changes");
        // Each pair is an action key and its label. The key is what comes back in the signal when
        // the user picks it.
        n.actions = {{"default", "Show"}, {"approve", "Approve"}, {"deny", "Decline"}};
        n.critical = true;
        return n;
    }

    PrivateBus bus;
    FakeNotificationService service;
    const QString otherConnection = QStringLiteral("tmk-other-program");
    const QString clientConnection = QStringLiteral("tmk-notification-center");
};

TEST_F(NotificationCenterTest, PostsOneNotifyWithActionsAndHints)
{
    startService();
    NotificationCenter center(clientBus());
    // The fake's first id is 1, and the post returns it only once the service has replied.
    ASSERT_EQ(post(center, "a", approvalNotice()), 1u);
    ASSERT_EQ(service.calls.size(), 1);
    const FakeNotificationService::Call& call = service.calls[0];
    // In order: app name, replaced id, icon, summary, body, action list, hint map and expiry.
    // D-Bus matches on these exact types, so an expiry sent as unsigned would already change the
    // string.
    EXPECT_EQ(call.signature, "susssasa{sv}i");
    EXPECT_EQ(call.appName, "Tandemark");
    EXPECT_EQ(call.summary, "Agent wants to change prod-db");
    EXPECT_EQ(call.body, "Update 1 row \u00B7 1 row changes");
    // The three pairs travel as one flat list of six strings, key before label.
    EXPECT_EQ(call.actions, (QStringList{"default", "Show", "approve", "Approve", "deny", "Decline"}));
    EXPECT_EQ(call.hints.value("urgency").toInt(), 2);
    EXPECT_EQ(call.hints.value("sound-name").toString(), "message-new-instant");
    EXPECT_EQ(call.expire, -1);

    // Same notice with the two flags turned: urgency drops from 2 to 1, and the sound name gives
    // way to a request for silence.
    NotificationCenter::Notice quiet = approvalNotice();
    quiet.critical = false;
    quiet.silent = true;
    post(center, "b", quiet);
    ASSERT_EQ(service.calls.size(), 2);
    EXPECT_EQ(service.calls[1].hints.value("urgency").toInt(), 1);
    EXPECT_TRUE(service.calls[1].hints.value("suppress-sound").toBool());
    EXPECT_FALSE(service.calls[1].hints.contains("sound-name"));
    EXPECT_EQ(service.capabilityAsks, 1) << "asked once";
}

TEST_F(NotificationCenterTest, MarkupAndNoActionsCapability)
{
    // Set before the service is published, so the first question already gets this list. It names
    // markup but leaves out actions, which covers both adaptations with one post.
    service.capabilities = {"body", "body-markup"};
    startService();
    NotificationCenter center(clientBus());
    NotificationCenter::Notice n = approvalNotice();
    n.body = QStringLiteral("<b>x</b> & y");
    post(center, "a", n);
    ASSERT_EQ(service.calls.size(), 1);
    EXPECT_EQ(service.calls[0].body, "&lt;b&gt;x&lt;/b&gt; &amp; y");
    EXPECT_TRUE(service.calls[0].actions.isEmpty()) << "a server without actions gets none";
}

TEST_F(NotificationCenterTest, CloseAlsoBeforeTheReply)
{
    startService();
    NotificationCenter center(clientBus());
    const std::optional<uint> id = post(center, "a", approvalNotice());
    ASSERT_TRUE(id);
    center.close("a");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.closedIds.isEmpty(); }, 10000));
    EXPECT_EQ(service.closedIds, QList<uint>{*id});

    // The fake records the call at once but holds back its reply for 300 ms, which opens a window
    // where the notification exists and the centre has no id for it yet.
    service.notifyDelayMs = 300;
    std::optional<std::optional<uint>> late;
    [](NotificationCenter& c, std::optional<std::optional<uint>>& out) -> tmk::Detached {
        auto posting = c.post(QStringLiteral("b"), approvalNotice());
        out = co_await posting;
    }(center, late);
    // Waits for the call to arrive, not for the reply. Closing any earlier might only test a post
    // that was never sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.calls.size() == 2; }, 10000));
    center.close("b"); // the reply is still on its way
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.closedIds.size() == 2; }, 10000));
    // The close by key has to be remembered until the reply brings id 2, and then be sent for that
    // id.
    EXPECT_EQ(service.closedIds.last(), 2u);
}

TEST_F(NotificationCenterTest, ActionsOnlyFromTheServiceAndForOurIds)
{
    startService();
    NotificationCenter center(clientBus());
    QSignalSpy actions(&center, &NotificationCenter::actionInvoked);
    QSignalSpy closed(&center, &NotificationCenter::closed);
    const std::optional<uint> id = post(center, "request-1", approvalNotice());
    ASSERT_TRUE(id);

    // Another program on the bus sends the same signal: ignored.
    QDBusConnection other = QDBusConnection::connectToBus(bus.address(), otherConnection);
    // This one carries a valid id and a valid action, so the sender is the only ground for turning
    // it down. It says approve while the genuine one says deny, so a mix-up would show in the
    // reported value.
    FakeNotificationService::emitActionInvoked(other, *id, "approve");
    // The service, for an id we never posted: ignored. Then ours: reported.
    FakeNotificationService::emitActionInvoked(serviceBus(), 99, "approve");
    // Sent after the one for id 99 on the same connection, so by the time this is reported the
    // unknown id has been dealt with.
    FakeNotificationService::emitActionInvoked(serviceBus(), *id, "deny");
    ASSERT_TRUE(QTest::qWaitFor([&] { return actions.size() >= 1; }, 10000));
    // D-Bus gives no order between two senders. The extra wait leaves time for a signal from the
    // other connection to turn up and break the count below.
    QTest::qWait(100);
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0][0].toString(), "request-1");
    EXPECT_EQ(actions[0][1].toString(), "deny");

    FakeNotificationService::emitClosed(serviceBus(), *id, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed.size() == 1; }, 10000));
    EXPECT_EQ(closed[0][0].toString(), "request-1");
}

TEST_F(NotificationCenterTest, NoServiceOnTheBus)
{
    NotificationCenter center(clientBus());
    // With nobody owning the service name the post must still finish, with no id. Closing the same
    // key afterwards has to cope with a key that never got one.
    EXPECT_EQ(post(center, "a", approvalNotice()), std::nullopt);
    center.close("a");
}

// The screen saver stands in for logind, whose system bus is an unused socket here.
TEST_F(NotificationCenterTest, SessionLockAsksTheScreenSaver)
{
    QTemporaryDir nowhere;
    // The folder exists but holds no such socket, so connecting fails at once and the query has to
    // move on to the session bus.
    const QString noSystemBus = QStringLiteral("unix:path=") + nowhere.path() + QStringLiteral("/no-system-bus");
    const QString saverConnection = QStringLiteral("tmk-fake-screensaver");
    tmk::test::FakeScreenSaver saver;
    QDBusConnection saverBus = QDBusConnection::connectToBus(bus.address(), saverConnection);
    ASSERT_TRUE(saverBus.registerObject("/org/freedesktop/ScreenSaver", &saver, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(saverBus.registerService("org.freedesktop.ScreenSaver"));

    SessionLock::Options options;
    options.systemBus = [noSystemBus] { return QDBusConnection::connectToBus(noSystemBus, QStringLiteral("tmk-no-system")); };
    options.sessionBus = clientBus();
    // The options are copied into each call and only that copy is moved from, so the same set
    // serves all three questions.
    const auto ask = [&] {
        std::optional<bool> result;
        [](SessionLock::Options o, std::optional<bool>& out) -> tmk::Detached {
            auto asking = SessionLock::isLocked(std::move(o));
            out = co_await asking;
        }(options, result);
        // A timeout also yields false, the very answer two of the three questions expect. This
        // check is what tells a real unlocked from no answer at all.
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
        return result.value_or(false);
    };
    saver.active = true;
    EXPECT_TRUE(ask());
    saver.active = false;
    EXPECT_FALSE(ask());
    saverBus.unregisterService("org.freedesktop.ScreenSaver");
    EXPECT_FALSE(ask()) << "nobody answering counts as unlocked";
    // The fixture knows nothing of these two names, so the test has to drop them itself.
    QDBusConnection::disconnectFromBus(saverConnection);
    QDBusConnection::disconnectFromBus(QStringLiteral("tmk-no-system"));
}

} // namespace
