// A fake org.kde.StatusNotifierWatcher that reports a host, for the real tray item's tests:
//   sni_watcher_driver        on the session bus of $DBUS_SESSION_BUS_ADDRESS; prints "ready",
//                             then "registered <service> <path>" for each item, until killed.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

namespace {

// Plays the tray's registry on the bus: an application calls RegisterStatusNotifierItem, and the
// watcher works out the item's bus name and path, stores them, prints them for the test and emits
// the signal. The properties describe a desktop with a host present, so an application has no
// reason to hold its icon back. The list grows with every registration and lasts as long as the
// process.
class Watcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return m_items; }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& serviceOrPath)
    {
        // Either a bus name, or an object path on the caller's own connection.
        const bool isPath = serviceOrPath.startsWith(QLatin1Char('/'));
        // A bare path carries no bus name, so the sender's is used: "/Tray" from ":1.42" is stored
        // as ":1.42/Tray". A name gets the standard path, so "org.demo" becomes
        // "org.demo/StatusNotifierItem". message() is valid only while a D-Bus call is being
        // handled.
        const QString service = isPath ? message().service() : serviceOrPath;
        const QString path = isPath ? serviceOrPath : QStringLiteral("/StatusNotifierItem");
        m_items.append(service + path);
        std::printf("registered %s %s\n", qPrintable(service), qPrintable(path));
        std::fflush(stdout);
        Q_EMIT StatusNotifierItemRegistered(service);
    }
    // Accepted without effect, because the host property is true from the start.
    void RegisterStatusNotifierHost(const QString&) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    QStringList m_items;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    Watcher watcher;
    // Slots, signals and properties are exported by separate flags; without the last one a client
    // could not read that a host exists. The name is claimed after the object is in place.
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals | QDBusConnection::ExportAllProperties)
        || !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
        std::fprintf(stderr, "cannot register the watcher: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "sni_watcher_driver.moc"
