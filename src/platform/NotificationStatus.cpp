/*
 * Finds out whether a notification service is running and answers. `read` hands the blocking bus
 * calls to the global thread pool and awaits their result through a future, while a replaceable
 * shared instance gives the application one place to ask.
 */
#include "platform/NotificationStatus.h"

#include "platform/DBusNotifications.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

namespace tmk {

namespace {

std::shared_ptr<NotificationStatus>& installed()
{
    static std::shared_ptr<NotificationStatus> status;
    return status;
}

NotificationAuthorization askBus(QDBusConnection bus, int timeoutMs)
{
    // `interface()` is null without a connection, so this must precede its use below.
    if (!bus.isConnected() || !bus.interface())
        return NotificationAuthorization::Denied;
    const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(DBusNotifications::service);
    // Asking for the owner first means that a name nobody holds reads as denied without a call
    // being sent to it.
    if (!owned.isValid() || !owned.value())
        return NotificationAuthorization::Denied;
    const QDBusMessage ask = QDBusMessage::createMethodCall(DBusNotifications::service, DBusNotifications::path,
                                                            DBusNotifications::service, QStringLiteral("GetServerInformation"));
    const QDBusMessage answer = bus.call(ask, QDBus::Block, timeoutMs);
    // An error reply and a time-out both arrive as a type other than ReplyMessage and so read as
    // denied.
    return answer.type() == QDBusMessage::ReplyMessage ? NotificationAuthorization::Authorized
                                                       : NotificationAuthorization::Denied;
}

} // namespace

NotificationStatus& NotificationStatus::shared()
{
    // The default is created on first use, and again on the first use after `setShared` was given
    // null.
    if (!installed())
        installed() = std::make_shared<DBusNotificationStatus>();
    return *installed();
}

void NotificationStatus::setShared(std::shared_ptr<NotificationStatus> status)
{
    installed() = std::move(status);
}

DBusNotificationStatus::DBusNotificationStatus(BusSource bus, int timeoutMs) : m_bus(std::move(bus)), m_timeoutMs(timeoutMs)
{
}

QCoro::Task<NotificationAuthorization> DBusNotificationStatus::read()
{
    // A QPromise can only be moved; the shared pointer makes the lambda copyable and keeps the
    // promise alive until the worker is done.
    auto promise = std::make_shared<QPromise<NotificationAuthorization>>();
    QFuture<NotificationAuthorization> answer = promise->future();
    promise->start();
    // Captures copies of the source and time-out instead of `this`, so the object may go while the
    // worker runs.
    QThreadPool::globalInstance()->start([promise, bus = m_bus, timeoutMs = m_timeoutMs] {
        promise->addResult(askBus(bus ? bus() : QDBusConnection::sessionBus(), timeoutMs));
        promise->finish();
    });
    // Nothing of `this` is touched after the wait.
    const NotificationAuthorization result = co_await answer;
    co_return result;
}

} // namespace tmk
