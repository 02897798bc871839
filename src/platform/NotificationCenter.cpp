/*
 * Posts desktop notifications over D-Bus and ties the server's ids to the callers' keys. A post
 * first waits for the connection, then learns the server's capabilities, sends the notice and
 * records its id in two mirrored maps, through which incoming signals find their key and `close`
 * finds its id. A close that arrives before the id is known leaves a mark that the post checks on
 * its return. The object may be destroyed during any wait, so each coroutine holds a QPointer and
 * tests it before touching members again.
 */
#include "platform/NotificationCenter.h"

#include "platform/DBusNotifications.h"
#include "platform/Notifications.h"
#include "platform/Threads.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QPointer>
#include <QVariantMap>

#include <qcoro/qcorodbuspendingcall.h>
#include <qcoro/qcorotimer.h>

namespace tmk {

Q_LOGGING_CATEGORY(lcNotificationCenter, "tmk.notifications")

namespace {

const QString kService = DBusNotifications::service;
const QString kPath = DBusNotifications::path;

QDBusMessage call(const QString& method)
{
    return QDBusMessage::createMethodCall(kService, kPath, kService, method);
}

} // namespace

NotificationCenter::NotificationCenter(BusSource bus, QObject* parent)
    : QObject(parent), m_source(bus ? std::move(bus) : BusSource([] { return QDBusConnection::sessionBus(); }))
{
}

NotificationCenter::~NotificationCenter() = default;

QCoro::Task<bool> NotificationCenter::connected()
{
    QPointer<NotificationCenter> self(this);
    while (m_connecting) {
        // Another post is connecting; it takes a moment at most.
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        if (!self)
            co_return false;
    }
    if (!m_bus) {
        // Set before the first suspension, so a second post arriving meanwhile waits in the loop
        // above and does not connect as well.
        m_connecting = true;
        // The worker uses this copy, since the object may be destroyed on the main thread in the
        // meantime.
        BusSource source = m_source;
        co_await resumeOnWorker();
        QDBusConnection bus = source();
        co_await resumeOnMainThread();
        if (!self)
            co_return false;
        m_connecting = false;
        // Kept even when the connection failed: later posts find it set, do not call the source
        // again and report no bus.
        m_bus = bus;
        if (bus.isConnected()) {
            // By the service's name: Qt DBus then takes the signals only from its current owner.
            bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this,
                        SLOT(onActionInvoked(uint, QString)));
            bus.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this,
                        SLOT(onClosed(uint, uint)));
        }
    }
    co_return m_bus->isConnected();
}

QCoro::Task<std::optional<uint>> NotificationCenter::post(QString key, Notice notice)
{
    QPointer<NotificationCenter> self(this);
    // Drops a mark left by an earlier `close` that had nothing to close; otherwise it would close
    // this new notice at once.
    m_closeWhenPosted.remove(key);
    const bool up = co_await connected();
    if (!self || !up) {
        qCDebug(lcNotificationCenter) << "no session bus for a notification";
        co_return std::nullopt;
    }
    QDBusConnection bus = *m_bus;
    if (!m_capabilities) {
        const QDBusMessage ask = call(QStringLiteral("GetCapabilities"));
        QDBusPendingCall asking = bus.asyncCall(ask, 2000);
        const QDBusMessage reply = co_await asking;
        if (!self)
            co_return std::nullopt;
        // Only a real reply is remembered. After an error or time-out the capabilities stay unset,
        // so the next post asks again.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            m_capabilities = reply.arguments().constFirst().toStringList();
        else
            co_return std::nullopt; // no service: nothing to show it
    }
    const QStringList caps = *m_capabilities;
    QStringList actions;
    // The protocol takes one flat list of alternating ids and labels: ("yes", "Allow") and ("no",
    // "Deny") become "yes", "Allow", "no", "Deny".
    if (caps.contains(QStringLiteral("actions")))
        for (const auto& [id, label] : notice.actions)
            actions << id << label;
    // The protocol defines urgency as a byte, hence the `uchar`; a plain int would travel as
    // another D-Bus type.
    QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue(uchar(notice.critical ? 2 : 1))}};
    if (notice.silent)
        hints.insert(QStringLiteral("suppress-sound"), true);
    else
        hints.insert(QStringLiteral("sound-name"), DBusNotifications::defaultSound);
    const QString body = caps.contains(QStringLiteral("body-markup")) ? notificationMarkupEscape(notice.body) : notice.body;
    QDBusMessage notify = call(QStringLiteral("Notify"));
    // The argument types and their order form the signature of Notify. The 0 asks for a new
    // notification, not a replacement, and -1 leaves the display time to the server.
    notify << DBusNotifications::appName << uint(0) << QString() << notice.summary << body << actions << hints << int(-1);
    QDBusPendingCall sending = bus.asyncCall(notify, 5000);
    const QDBusMessage reply = co_await sending;
    if (!self)
        co_return std::nullopt;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCDebug(lcNotificationCenter) << "the notification was not shown:" << reply.errorMessage();
        co_return std::nullopt;
    }
    const uint id = reply.arguments().constFirst().toUInt();
    // `close` was called while this post was waiting. The id is not recorded, so no signal about
    // this notice reaches the caller.
    if (m_closeWhenPosted.remove(key)) {
        bus.send(call(QStringLiteral("CloseNotification")) << id);
        co_return id;
    }
    // When a key is posted again, its old id must go. If "k" had 7 and now gets 9, a leftover 7
    // would still lead to "k", and its closing would make `forget` drop the entry for 9.
    if (const auto old = m_ids.find(key); old != m_ids.end())
        m_keys.remove(old.value());
    m_keys.insert(id, key);
    m_ids.insert(key, id);
    co_return id;
}

void NotificationCenter::close(const QString& key)
{
    const auto found = m_ids.find(key);
    if (found == m_ids.end()) {
        m_closeWhenPosted.insert(key); // harmless when no post is on its way
        return;
    }
    const uint id = found.value();
    // Forgotten before the request is sent, so the server's NotificationClosed finds no key and
    // `closed` is not emitted for the caller's own close.
    forget(id);
    if (m_bus && m_bus->isConnected())
        m_bus->send(call(QStringLiteral("CloseNotification")) << id);
}

// Removes both directions together to keep the maps mirrored. Callers pass an id that is in
// `m_keys`.
void NotificationCenter::forget(uint id)
{
    const QString key = m_keys.take(id);
    m_ids.remove(key);
}

void NotificationCenter::onActionInvoked(uint id, const QString& action)
{
    const auto found = m_keys.constFind(id);
    if (found == m_keys.constEnd())
        return; // another program's notification
    // The entry stays after an action; it goes when the notice is closed.
    Q_EMIT actionInvoked(found.value(), action);
}

void NotificationCenter::onClosed(uint id, uint)
{
    const auto found = m_keys.constFind(id);
    if (found == m_keys.constEnd())
        return;
    // Copied first, because `forget` removes the entry that `found` points to.
    const QString key = found.value();
    forget(id);
    Q_EMIT closed(key);
}

} // namespace tmk
