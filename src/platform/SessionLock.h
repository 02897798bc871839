#pragma once

#include <QDBusConnection>

#include <qcoro/qcorotask.h>

#include <functional>

namespace tmk {

// Whether this user's session is locked: logind's LockedHint of this process's session on the
// system bus, else the screen saver's GetActive on the session bus. Connecting happens off the
// main thread, the questions are asynchronous; no answer from either counts as unlocked.
// Main thread.
class SessionLock {
public:
    using BusSource = std::function<QDBusConnection()>;

    struct Options {
        BusSource systemBus;  // empty: QDBusConnection::systemBus(); called on a worker thread
        BusSource sessionBus; // empty: QDBusConnection::sessionBus(); called on a worker thread
    };

    static QCoro::Task<bool> isLocked(Options options = {});
};

} // namespace tmk
