/*
 * Tests fire-and-forget desktop notifications, which a worker sends over D-Bus after the post has
 * returned. Since a post reports nothing back, the tests look at the calls the fake service
 * recorded, and use a later marker post to prove that nothing else was sent before it. Other tests
 * cover a missing service or bus, a slow connection and the escaping of bodies. The fake must be
 * published before the first post that is expected to arrive, because notifications that find no
 * service are dropped.
 */
#include "platform/DBusNotifications.h"
#include "platform/Notifications.h"
#include "support/FakeNotificationService.h"
#include "support/FakeNotifications.h"
#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QMutex>
#include <QSemaphore>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <vector>

using tmk::DBusNotifications;
using tmk::test::FakeNotificationService;
using tmk::test::PrivateBus;

namespace {

// Every warning or worse, of any category, while it lives.
class WarningCapture {
public:
    // The state is static because Qt takes a plain function pointer as handler. That allows one
    // capture at a time: a second one would save this handler as its previous one and the handler
    // would then call itself.
    WarningCapture() { previous = qInstallMessageHandler(handler); }
    ~WarningCapture() { qInstallMessageHandler(previous); }
    static QStringList lines()
    {
        // Messages can come from the notifier's worker thread, so the list is copied under the
        // same lock that guards appending.
        QMutexLocker lock(&mutex);
        return captured;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type != QtDebugMsg && type != QtInfoMsg) {
            QMutexLocker lock(&mutex);
            captured << text;
        }
        // Passed on after the lock is released, so the text still reaches the normal output and a
        // slow handler does not hold up other threads.
        if (previous)
            previous(type, context, text);
    }
    static inline QMutex mutex;
    static inline QStringList captured;
    static inline QtMessageHandler previous = nullptr;
};

class Notifications : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus.problem().isEmpty()) << bus.problem().toStdString(); }

    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(senderConnection);
    }

    // Registers the fake on the private bus, as the desktop's notification daemon would be.
    void startService()
    {
        ASSERT_TRUE(service.publish(bus.address()));
        // Lets a test that loops over several cases publish the fake once.
        serviceUp = true;
    }

    DBusNotifications::BusSource privateBus() const
    {
        return [address = bus.address(), name = senderConnection] { return QDBusConnection::connectToBus(address, name); };
    }

    // Waits for at least this many calls, so the indices below the count can be read afterwards.
    // Surplus calls do not fail here; tests that care compare the exact size as well.
    bool waitForCalls(int count) { return QTest::qWaitFor([&] { return service.calls.size() >= count; }, 10000); }

    PrivateBus bus;
    FakeNotificationService service;
    bool serviceUp = false;
    const QString senderConnection = QStringLiteral("tmk-notification-sender");
};

} // namespace

TEST_F(Notifications, SendsOneNotify)
{
    startService();
    DBusNotifications notifier(privateBus());
    notifier.post(QStringLiteral("Job finished: backup"), QStringLiteral("On dev-box, exit 0."));
    // Calls from one connection arrive in order: once the marker is in, nothing else is coming.
    notifier.post(QStringLiteral("marker"), QString());
    ASSERT_TRUE(waitForCalls(2));
    ASSERT_EQ(service.calls.size(), 2);

    const FakeNotificationService::Call& call = service.calls[0];
    EXPECT_EQ(call.signature, QStringLiteral("susssasa{sv}i"));
    EXPECT_EQ(call.appName, QStringLiteral("Tandemark"));
    EXPECT_EQ(call.replacesId, 0u);
    EXPECT_EQ(call.icon, QString());
    EXPECT_EQ(call.summary, QStringLiteral("Job finished: backup"));
    EXPECT_EQ(call.body, QStringLiteral("On dev-box, exit 0."));
    EXPECT_TRUE(call.actions.isEmpty());
    // Compares the whole key list, so any further hint, such as an urgency, would fail the test.
    EXPECT_EQ(call.hints.keys(), QStringList{QStringLiteral("sound-name")});
    EXPECT_EQ(call.hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));
    EXPECT_EQ(call.expire, -1);
    EXPECT_EQ(service.calls[1].summary, QStringLiteral("marker"));
}

TEST_F(Notifications, PostNotificationUsesSessionBus)
{
    // Each test runs in its own process, so the session bus is first asked for here.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8().constData(), 1);
    startService();
    tmk::postNotification(QStringLiteral("Auto-approved: Update 1 row"), QStringLiteral("Claude Code · UPDATE t SET a = 1"));
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(service.calls[0].summary, QStringLiteral("Auto-approved: Update 1 row"));
    EXPECT_EQ(service.calls[0].body, QStringLiteral("Claude Code · UPDATE t SET a = 1"));

    // Others' tests swap in the fake; the desktop comes back when it is taken out.
    auto fake = std::make_shared<tmk::test::FakeNotifications>();
    tmk::Notifications::setShared(fake);
    tmk::postNotification(QStringLiteral("Job failed: build"), QStringLiteral("On dev-box, exit 2."));
    tmk::Notifications::setShared(nullptr);
    using Posted = tmk::test::FakeNotifications::Posted;
    // The fake must hold exactly this one post. The earlier one went to the bus before the swap.
    const QList<Posted> expected{{QStringLiteral("Job failed: build"), QStringLiteral("On dev-box, exit 2.")}};
    EXPECT_TRUE(fake->posted() == expected);
    tmk::postNotification(QStringLiteral("marker"), QString());
    ASSERT_TRUE(waitForCalls(2));
    // Had the post made during the swap also reached the bus, it would sit at index 1 and the
    // marker at index 2.
    EXPECT_EQ(service.calls[1].summary, QStringLiteral("marker"));
}

TEST_F(Notifications, WithoutServiceReturnsQuietly)
{
    // Cuts the socket path out of the address and spoils it. For example unix:path=/tmp/x,guid=1
    // gives /tmp/x,guid between the first two equals signs, then /tmp/x before the comma, and ends
    // as unix:path=/tmp/x-missing.
    const QString noSocket = QStringLiteral("unix:path=") + bus.address().section(QLatin1Char('='), 1, 1).section(QLatin1Char(','), 0, 0)
        + QStringLiteral("-missing");
    struct Row {
        const char* name;
        DBusNotifications::BusSource source;
    };
    const std::vector<Row> rows{
        {"bus without the service", privateBus()},
        {"no bus at all", [noSocket] { return QDBusConnection::connectToBus(noSocket, QStringLiteral("tmk-no-bus")); }},
    };
    // Installed before the first notifier exists, so warnings from connecting count too. Failing
    // to notify must not fill the log.
    WarningCapture warnings;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DBusNotifications notifier(row.source);
        notifier.post(QStringLiteral("Job finished: backup"), QStringLiteral("On dev-box, exit 0."));
        // Leaving the scope waits until the worker has tried.
    }
    EXPECT_EQ(WarningCapture::lines(), QStringList());
    QDBusConnection::disconnectFromBus(QStringLiteral("tmk-no-bus"));

    // What found no service was dropped, not kept for later.
    startService();
    DBusNotifications notifier(privateBus());
    notifier.post(QStringLiteral("marker"), QString());
    notifier.post(QStringLiteral("second marker"), QString());
    // Anything kept would come before the second marker.
    ASSERT_TRUE(waitForCalls(2));
    ASSERT_EQ(service.calls.size(), 2);
    EXPECT_EQ(service.calls[0].summary, QStringLiteral("marker"));
    EXPECT_EQ(service.calls[1].summary, QStringLiteral("second marker"));
}

TEST_F(Notifications, PostNeverWaitsForTheBus)
{
    startService();
    // These three are declared before the notifier and so outlive it. The source below refers to
    // them from the worker, which the notifier's destructor waits for.
    QSemaphore busReady;
    std::atomic<bool> posted{false};
    std::atomic<bool> postedBeforeTheBus{false};
    DBusNotifications notifier([&, source = privateBus()] {
        // A bus that answers only once post has come back; a post that waited for it would
        // hold this up until the bound, and then be seen not to have come back.
        busReady.tryAcquire(1, 20000);
        // Read on the worker at the moment the connection is made. In a good run the semaphore is
        // released only after posted was set, so this stores true; if post blocked, the wait runs
        // out after 20 seconds and it stores false.
        postedBeforeTheBus = posted.load();
        return source();
    });
    notifier.post(QStringLiteral("Job finished: backup"), QStringLiteral("On dev-box, exit 0."));
    posted = true;
    // post came back while the worker is still stuck on connecting.
    EXPECT_TRUE(service.calls.isEmpty());
    busReady.release();
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_TRUE(postedBeforeTheBus);
    EXPECT_EQ(service.calls[0].summary, QStringLiteral("Job finished: backup"));
}


// The same raw text is sent to both kinds of service. With markup it must arrive as entities so
// that it displays literally; without markup those entities would be shown to the user, so it must
// arrive unchanged.
TEST_F(Notifications, BodiesAreEscapedOnlyForAServiceThatReadsMarkup)
{
    struct Row {
        QStringList capabilities;
        QString body;
    };
    const QString raw = QStringLiteral("<b>x</b> & y");
    for (const Row& row : {Row{{QStringLiteral("body"), QStringLiteral("body-markup")}, QStringLiteral("&lt;b&gt;x&lt;/b&gt; &amp; y")},
                           Row{{QStringLiteral("body")}, raw}}) {
        // The fake is shared by both rows, so its records start afresh. Otherwise the second row
        // would find the first row's two calls and stop waiting at once.
        service.calls.clear();
        service.capabilityAsks = 0;
        service.capabilities = row.capabilities;
        if (!serviceUp)
            startService();
        {
            // A new notifier for each row, because one that has already asked for the capabilities
            // would go on using the first row's answer.
            DBusNotifications notifier(privateBus());
            notifier.post(QStringLiteral("Waiting: UPDATE"), raw);
            notifier.post(QStringLiteral("marker"), raw);
            ASSERT_TRUE(waitForCalls(2));
        }
        EXPECT_EQ(service.calls[0].body, row.body);
        EXPECT_EQ(service.calls[0].summary, QStringLiteral("Waiting: UPDATE"));
        EXPECT_EQ(service.calls[1].body, row.body);
        EXPECT_EQ(service.capabilityAsks, 1); // once per notifier
        // Done after the inner scope, when the notifier and its worker are finished with the
        // connection. The next row then opens a new one under the same name.
        QDBusConnection::disconnectFromBus(senderConnection);
    }
}
