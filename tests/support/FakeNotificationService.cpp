/*
 * Stands in for the desktop's notification daemon on D-Bus: method calls are stored in plain
 * fields for the test to read, and the static emitters send signals on whichever connection they
 * are given. Ids follow from the call log, so Notify must append before it counts.
 */
#include "FakeNotificationService.h"

#include <QDBusMessage>
#include <QTimer>

namespace tmk::test {

uint FakeNotificationService::Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                                     const QString& body, const QStringList& actions, const QVariantMap& hints, int expire)
{
    calls.append({appName, replacesId, icon, summary, body, actions, hints, expire, message().signature()});
    // The id is the log's length after the append: the first call gets 1, the third gets 3, and 0
    // is not handed out. Clearing calls makes the ids start over. A replacesId is recorded but not
    // reused as the id.
    const uint id = uint(calls.size());
    if (notifyDelayMs > 0) {
        // From here the bus library ignores the return value, and the timer sends the reply
        // instead. The lambda holds its own copies because the call's D-Bus context is gone when
        // it fires.
        setDelayedReply(true);
        QDBusMessage reply = message().createReply(QVariantList{id});
        QDBusConnection bus = connection();
        QTimer::singleShot(notifyDelayMs, this, [bus, reply]() mutable { bus.send(reply); });
    }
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
