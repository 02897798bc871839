#pragma once

#include <QDBusConnection>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tmk {

// Whether notifications can reach the user. Freedesktop notifications know no permission, so
// "authorized" means a notification service is there and answers. Main thread.
enum class NotificationAuthorization { NotDetermined, Denied, Authorized };

class NotificationStatus {
public:
    virtual ~NotificationStatus() = default;

    // Never fails: anything short of a working service reads as denied. The task owns what it
    // needs, so the status may go while a read is under way.
    virtual QCoro::Task<NotificationAuthorization> read() = 0;

    // The desktop's status unless one was set.
    static NotificationStatus& shared();
    // Tests hand in a fake; null goes back to the desktop's.
    static void setShared(std::shared_ptr<NotificationStatus> status);
};

// Authorized when org.freedesktop.Notifications has an owner on the bus and answers
// GetServerInformation within the time-out. The blocking bus calls run on a worker thread.
class DBusNotificationStatus : public NotificationStatus {
public:
    using BusSource = std::function<QDBusConnection()>;

    // Empty bus: the session bus; called on the worker thread.
    explicit DBusNotificationStatus(BusSource bus = {}, int timeoutMs = 2000);

    QCoro::Task<NotificationAuthorization> read() override;

private:
    BusSource m_bus;
    int m_timeoutMs;
};

} // namespace tmk
