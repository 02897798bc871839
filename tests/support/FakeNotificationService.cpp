#include "FakeNotificationService.h"

#include <QDBusMessage>
#include <QTimer>
#include <QUuid>

namespace tmk::test {

namespace {
const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

FakeNotificationService::~FakeNotificationService()
{
    if (m_connection.isEmpty())
        return;
    giveUpName();
    QDBusConnection(m_connection).unregisterObject(objectPath);
    QDBusConnection::disconnectFromBus(m_connection);
}

bool FakeNotificationService::publish(const QString& address)
{
    m_connection = QStringLiteral("fake-notifications-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDBusConnection connection = QDBusConnection::connectToBus(address, m_connection);
    return connection.isConnected() && connection.registerObject(objectPath, this, QDBusConnection::ExportAllSlots)
        && takeName();
}

bool FakeNotificationService::giveUpName()
{
    return QDBusConnection(m_connection).unregisterService(serviceName);
}

bool FakeNotificationService::takeName()
{
    return QDBusConnection(m_connection).registerService(serviceName);
}

uint FakeNotificationService::Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                                     const QString& body, const QStringList& actions, const QVariantMap& hints, int expire)
{
    calls.append({appName, replacesId, icon, summary, body, actions, hints, expire, message().signature()});
    const uint id = uint(calls.size());
    if (notifyDelayMs > 0) {
        setDelayedReply(true);
        QDBusMessage reply = message().createReply(QVariantList{id});
        QDBusConnection bus = connection();
        QTimer::singleShot(notifyDelayMs, this, [bus, reply]() mutable { bus.send(reply); });
    }
    if (onNotify)
        onNotify(calls.constLast(), id);
    return id;
}

QStringList FakeNotificationService::GetCapabilities()
{
    ++capabilityAsks;
    return capabilities;
}

QString FakeNotificationService::GetServerInformation(QString& vendor, QString& version, QString& specVersion)
{
    vendor = QStringLiteral("Tandemark tests");
    version = QStringLiteral("1.0");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake-notifications");
}

void FakeNotificationService::CloseNotification(uint id)
{
    closedIds.append(id);
    if (onClose)
        onClose(id);
}

void FakeNotificationService::emitActionInvoked(QDBusConnection bus, uint id, const QString& action)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("ActionInvoked"));
    signal << id << action;
    bus.send(signal);
}

void FakeNotificationService::emitClosed(QDBusConnection bus, uint id, uint reason)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("NotificationClosed"));
    signal << id << reason;
    bus.send(signal);
}

} // namespace tmk::test
