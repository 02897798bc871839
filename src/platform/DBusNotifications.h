#pragma once

#include "platform/Notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QThreadPool>

#include <functional>
#include <optional>

namespace tmk {

// Notifications through org.freedesktop.Notifications. The call is sent from a worker thread
// without waiting for a reply: connecting to the bus can take a moment, and the main thread
// never waits for it. A missing bus, a missing service and an error reply all go unnoticed.
class DBusNotifications : public Notifications {
public:
    using BusSource = std::function<QDBusConnection()>;

    static inline const QString service = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString path = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString appName = QStringLiteral("Tandemark");
    static inline const QString defaultSound = QStringLiteral("message-new-instant");

    // Empty: the session bus. Called on the worker thread.
    explicit DBusNotifications(BusSource bus = {});
    ~DBusNotifications() override; // sends what is queued

    void post(const QString& title, const QString& body) override;

    // Notify(app name, replaces id 0, no icon, summary, body, no actions, the sound hint, -1).
    static QDBusMessage notifyMessage(const QString& title, const QString& body);

private:
    // Asked on the worker until the service answers once: whether it reads markup in bodies.
    // A failed ask counts as no.
    bool bodyMarkup(QDBusConnection& bus);

    BusSource m_bus;
    std::optional<bool> m_bodyMarkup; // worker thread only
    QThreadPool m_worker; // one thread, so notifications leave in the order they were posted
};

} // namespace tmk
