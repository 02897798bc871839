#pragma once

#include <QString>

#include <memory>

namespace tmk {

// User notifications: one at once, with the default sound; nothing comes back and a failure
// is ignored. Any thread.
class Notifications {
public:
    virtual ~Notifications() = default;

    virtual void post(const QString& title, const QString& body) = 0;

    // The application's notifier: the desktop's notification service unless one was set.
    static Notifications& shared();
    // Tests hand in a fake; null goes back to the desktop's service. Main thread.
    static void setShared(std::shared_ptr<Notifications> notifications);
};

// Posts through Notifications::shared().
void postNotification(const QString& title, const QString& body);

// A body for a service that reads markup: "&", "<" and ">" escaped, so an AI app's title or SQL
// shows as written and never as markup.
QString notificationMarkupEscape(const QString& body);

} // namespace tmk
