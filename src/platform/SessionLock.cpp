/*
 * Asks up to two D-Bus services in turn whether the session is locked. Both connections are
 * obtained on a worker, then the coroutine returns to the main thread to send the calls and await
 * their replies. The first usable reply decides; an error, a timeout or an empty reply moves on to
 * the next question.
 */
#include "platform/SessionLock.h"

#include "platform/Threads.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>

#include <qcoro/qcorodbuspendingcall.h>

namespace tmk {

namespace {

// Applies to each call separately, so two silent services delay the answer by about four seconds.
constexpr int kAskTimeoutMs = 2000;

} // namespace

QCoro::Task<bool> SessionLock::isLocked(Options options)
{
    const BusSource system = options.systemBus ? options.systemBus : BusSource([] { return QDBusConnection::systemBus(); });
    const BusSource session = options.sessionBus ? options.sessionBus : BusSource([] { return QDBusConnection::sessionBus(); });
    co_await resumeOnWorker();
    QDBusConnection systemBus = system();
    QDBusConnection sessionBus = session();
    co_await resumeOnMainThread();

    if (systemBus.isConnected()) {
        QDBusMessage ask = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1/session/auto"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        ask << QStringLiteral("org.freedesktop.login1.Session") << QStringLiteral("LockedHint");
        QDBusPendingCall asking = systemBus.asyncCall(ask, kAskTimeoutMs);
        const QDBusMessage reply = co_await asking;
        // Properties.Get wraps its value in a variant, hence the extra unwrapping. A reply of
        // false also ends here, without asking the screen saver.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            co_return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
    }
    if (sessionBus.isConnected()) {
        const QString screenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
        QDBusMessage ask = QDBusMessage::createMethodCall(screenSaver, QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                          screenSaver, QStringLiteral("GetActive"));
        QDBusPendingCall asking = sessionBus.asyncCall(ask, kAskTimeoutMs);
        const QDBusMessage reply = co_await asking;
        // GetActive returns a plain boolean, so there is no variant to unwrap.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            co_return reply.arguments().constFirst().toBool();
    }
    co_return false;
}

} // namespace tmk
