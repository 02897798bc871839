/*
 * Posts desktop notifications over D-Bus from one worker thread, so the caller does not wait for
 * the bus. Each task opens the bus, learns whether the service reads markup in the body, builds
 * the message and sends it. Tasks run one at a time, so the remembered markup answer needs no lock
 * between them.
 */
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
    // Queued tasks capture this, so they must end before the members go.
    m_worker.waitForDone();
}

QDBusMessage DBusNotifications::notifyMessage(const QString& title, const QString& body)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("sound-name"), defaultSound}};
    // Order and integer types must match the Notify signature. The 0 replaces no earlier
    // notification, and -1 leaves the display time to the service.
    message << appName << uint(0) << QString() << title << body << QStringList() << hints << int(-1);
    return message;
}

bool DBusNotifications::bodyMarkup(QDBusConnection& bus)
{
    if (m_bodyMarkup)
        return *m_bodyMarkup;
    const QDBusMessage ask = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("GetCapabilities"));
    // Waits up to 2000 ms, holding up the worker and the notifications queued behind it.
    const QDBusMessage reply = bus.call(ask, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false; // asked again next time: a service that comes later is asked then
    m_bodyMarkup = reply.arguments().constFirst().toStringList().contains(QStringLiteral("body-markup"));
    return *m_bodyMarkup;
}

void DBusNotifications::post(const QString& title, const QString& body)
{
    m_worker.start([this, title, body] {
        QDBusConnection bus = m_bus();
        if (!bus.isConnected()) {
            qCDebug(lcNotifications) << "no session bus for a notification";
            return;
        }
        // Where markup is read, a plain "<" or "&" in the body would be parsed, so it is escaped;
        // elsewhere escaping would show up as literal text.
        const QDBusMessage message = notifyMessage(title, bodyMarkup(bus) ? notificationMarkupEscape(body) : body);
        // send() marks the call as wanting no reply, so an error never comes back either.
        if (!bus.send(message))
            qCDebug(lcNotifications) << "a notification could not be queued on the bus";
    });
}

} // namespace tmk
