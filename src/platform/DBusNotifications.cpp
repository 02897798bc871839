#include "platform/DBusNotifications.h"

#include <QLoggingCategory>
#include <QStringList>
#include <QVariantMap>

namespace tmk {

Q_LOGGING_CATEGORY(lcNotifications, "tmk.notifications")

DBusNotifications::DBusNotifications(BusSource bus)
    : m_bus(bus ? std::move(bus) : BusSource([] { return QDBusConnection::sessionBus(); }))
{
    m_worker.setMaxThreadCount(1);
}

DBusNotifications::~DBusNotifications()
{
    m_worker.waitForDone();
}

QDBusMessage DBusNotifications::notifyMessage(const QString& title, const QString& body)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("sound-name"), defaultSound}};
    message << appName << uint(0) << QString() << title << body << QStringList() << hints << int(-1);
    return message;
}

void DBusNotifications::post(const QString& title, const QString& body)
{
    QDBusMessage message = notifyMessage(title, body);
    m_worker.start([this, message] {
        QDBusConnection bus = m_bus();
        if (!bus.isConnected()) {
            qCDebug(lcNotifications) << "no session bus for a notification";
            return;
        }
        // send() marks the call as wanting no reply, so an error never comes back either.
        if (!bus.send(message))
            qCDebug(lcNotifications) << "a notification could not be queued on the bus";
    });
}

} // namespace tmk
