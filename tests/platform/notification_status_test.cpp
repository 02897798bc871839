/*
 * Checks how the notification permission is derived from the state of a private bus: authorized
 * while a working service owns the well-known name, denied otherwise. Each read is a task that is
 * waited for before the next change to the bus, so every expectation belongs to one known state.
 */
#include "platform/NotificationStatus.h"
#include "support/FakeNotificationService.h"
#include "support/PrivateBus.h"
#include "support/TaskWait.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

namespace tmk {
namespace {

using test::FakeNotificationService;
using test::PrivateBus;
using test::waitForTask;

class NotificationStatusRead : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus.problem().isEmpty()) << bus.problem().toStdString(); }
    // Frees the name in Qt's process-wide table, so that the next test connects to its own bus
    // instead of getting this connection back.
    void TearDown() override { QDBusConnection::disconnectFromBus(reader); }

    DBusNotificationStatus status() const
    {
        return DBusNotificationStatus([address = bus.address(), name = reader] { return QDBusConnection::connectToBus(address, name); });
    }

    PrivateBus bus;
    const QString reader = QStringLiteral("tmk-status-reader");
};

TEST_F(NotificationStatusRead, FollowsTheServiceAsItComesAndGoes)
{
    // One reader is used for the whole sequence. An answer remembered from the first read would
    // fail the second, which is why the service comes, leaves and returns under the same object.
    DBusNotificationStatus reading = status();
    EXPECT_EQ(waitForTask(reading.read()), NotificationAuthorization::Denied);

    FakeNotificationService service;
    ASSERT_TRUE(service.publish(bus.address()));
    EXPECT_EQ(waitForTask(reading.read()), NotificationAuthorization::Authorized);

    // Only the name is released here, the fake itself stays alive, so ownership of the name is
    // what the third read turns on.
    ASSERT_TRUE(service.giveUpName());
    EXPECT_EQ(waitForTask(reading.read()), NotificationAuthorization::Denied);
    ASSERT_TRUE(service.takeName());
    EXPECT_EQ(waitForTask(reading.read()), NotificationAuthorization::Authorized);
}

TEST_F(NotificationStatusRead, ANameWithoutTheServiceIsDenied)
{
    // The name is owned, but nothing answers GetServerInformation under it.
    const QString squatter = QStringLiteral("tmk-squatter");
    QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), squatter);
    // Owning the name is enough for the bus to route calls here, but no object is registered. A
    // reader that only asked whether the name has an owner would wrongly say authorized.
    ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.Notifications")));
    DBusNotificationStatus reading = status();
    EXPECT_EQ(waitForTask(reading.read()), NotificationAuthorization::Denied);
    connection.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    QDBusConnection::disconnectFromBus(squatter);
}

TEST_F(NotificationStatusRead, NoBusIsDenied)
{
    // No socket exists at that path, so the source hands over a connection that is not connected.
    // The read must turn that into an answer instead of hanging.
    DBusNotificationStatus reading([] { return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("tmk-nobus")); });
    EXPECT_EQ(waitForTask(reading.read()), NotificationAuthorization::Denied);
    QDBusConnection::disconnectFromBus(QStringLiteral("tmk-nobus"));
}

} // namespace
} // namespace tmk
