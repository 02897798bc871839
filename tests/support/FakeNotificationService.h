#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace tmk::test {

// org.freedesktop.Notifications as a desktop offers it, for a private bus: records each Notify
// and answers GetCapabilities (the list the test sets) and GetServerInformation. Its typed slot
// only takes the exact signature "susssasa{sv}i"; any other call is refused by the bus library.
// It can give up its bus name and take it back, as a desktop whose notification daemon stops and
// starts again. Main thread.
class FakeNotificationService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString appName;
        uint replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expire = 0;
        QString signature;
    };
    QList<Call> calls;
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("actions")};
    int capabilityAsks = 0;
    QList<uint> closedIds;   // each CloseNotification
    int notifyDelayMs = 0;   // answers Notify this much later (delayed reply)
    std::function<void(const Call&, uint id)> onNotify; // after each Notify is recorded
    std::function<void(uint id)> onClose;

    // Emits the service's signals on `bus`, as the desktop does when the user acts.
    static void emitActionInvoked(QDBusConnection bus, uint id, const QString& action);
    static void emitClosed(QDBusConnection bus, uint id, uint reason);

    ~FakeNotificationService() override;
    // Connects to the bus at `address`, exports itself and takes the service name.
    bool publish(const QString& address);
    bool giveUpName();
    bool takeName();
    // The connection publish() opened, for signals the test emits as the desktop would.
    QDBusConnection connection() const { return QDBusConnection(m_connection); }

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int expire);
    QStringList GetCapabilities();
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);
    void CloseNotification(uint id);

private:
    QString m_connection;
};

// org.freedesktop.ScreenSaver's GetActive, for the session-lock check.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    bool active = false;

public Q_SLOTS:
    bool GetActive() { return active; }
};

} // namespace tmk::test
