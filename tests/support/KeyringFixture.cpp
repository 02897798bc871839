/*
 * Runs a real gnome-keyring-daemon on a private D-Bus session bus, so secret storage can be tested
 * apart from the user's own keyring. The bus is started once per process and shared by all
 * fixtures, while each fixture has its own folders, password and daemon. Construction prepares the
 * folders, gets the bus and starts the daemon; a failure is left as text in m_problem. The free
 * functions at the end reach the keyring through libsecret, over the bus address put in the
 * environment.
 */
#include "KeyringFixture.h"
#include "PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QUuid>

#include <cstdlib>

#include <gio/gio.h>
#include <libsecret/secret.h>

namespace tmk::test {

namespace {

// The one bus of this test process.
struct SessionBus {
    QTemporaryDir dir;
    std::unique_ptr<QProcess> process;
    QString address;
    QString problem;
};

SessionBus& sessionBus();

void stopSessionBus()
{
    // The bus exists by now, so this only fetches it. As a Qt post routine it runs while
    // QCoreApplication is being destroyed, ahead of the static bus object's own destruction.
    SessionBus& bus = sessionBus();
    if (bus.process)
        endProcess(*bus.process);
    bus.process.reset();
}

SessionBus& sessionBus()
{
    static SessionBus bus;
    static bool started = false;
    // A failed start is not tried again: later callers get the same object with its problem text.
    if (started)
        return bus;
    started = true;
    if (!bus.dir.isValid()) {
        bus.problem = QStringLiteral("no temporary folder");
        return bus;
    }
    BusDaemon daemon = startBusDaemon(bus.dir.path());
    bus.process = std::move(daemon.process);
    if (bus.process)
        qAddPostRoutine(stopSessionBus);
    bus.address = daemon.address;
    bus.problem = daemon.problem;
    if (!bus.problem.isEmpty())
        return bus;
    // GLib reads this variable when it first opens its shared session connection and then keeps
    // that connection, so it must be set before the g_bus_get_sync call below.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.toUtf8().constData(), 1);
    // GLib's shared session connection would end the whole test process when this bus goes.
    if (GDBusConnection* glibBus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_set_exit_on_close(glibBus, FALSE);
        g_object_unref(glibBus);
    }
    return bus;
}

} // namespace

KeyringFixture::KeyringFixture()
{
    // One random password per fixture, reused at each restart so that the new daemon can open the
    // keyring an earlier one left in the same data folder.
    m_password = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    if (!m_dir.isValid()) {
        m_problem = QStringLiteral("no temporary folder");
        return;
    }
    for (const char* sub : {"home", "data", "runtime"})
        QDir(m_dir.path()).mkpath(QLatin1String(sub));
    QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const SessionBus& bus = sessionBus();
    if (!bus.problem.isEmpty()) {
        m_problem = bus.problem;
        return;
    }
    m_address = bus.address;
    startKeyring();
}

KeyringFixture::~KeyringFixture()
{
    stopKeyring();
}

bool KeyringFixture::waitForOwner(const QString& name, int timeoutMs)
{
    const QString connectionName = QStringLiteral("tmk-keyring-fixture-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool owned = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, connectionName);
        if (!bus.isConnected())
            m_problem = QStringLiteral("could not connect to the bus: ") + bus.lastError().message();
        QDeadlineTimer deadline(timeoutMs);
        // Asks every 50 ms, so a timeout of 10000 allows about 200 tries. Without a connection the
        // loop is skipped and the answer is false.
        while (bus.isConnected() && !deadline.hasExpired()) {
            if (bus.interface()->isServiceRegistered(name).value()) {
                owned = true;
                break;
            }
            QThread::msleep(50);
        }
    }
    // The block above has dropped its handle by now; the connection closes only once no
    // QDBusConnection refers to it.
    QDBusConnection::disconnectFromBus(connectionName);
    return owned;
}

bool KeyringFixture::startKeyring()
{
    // This makes the method a restart as well. The old daemon must give up the name first, or
    // waitForOwner could find the old owner and report success too early.
    stopKeyring();
    if (m_address.isEmpty()) {
        m_problem = QStringLiteral("no bus");
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These point the daemon at the fixture's bus and folders instead of the user's, and
    // GNOME_KEYRING_CONTROL is removed so that it cannot lead to a daemon already running.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    env.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
    env.remove(QStringLiteral("GNOME_KEYRING_CONTROL"));
    m_keyring = std::make_unique<QProcess>();
    m_keyring->setProcessEnvironment(env);
    m_keyring->setProgram(QStringLiteral("gnome-keyring-daemon"));
    m_keyring->setChildProcessModifier(endWithParent);
    // With --unlock the daemon reads the password from stdin up to end of input, which is why the
    // channel is closed after the write below.
    m_keyring->setArguments({QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    m_keyring->setStandardOutputFile(QProcess::nullDevice());
    m_keyring->setStandardErrorFile(m_dir.filePath(QStringLiteral("keyring.log")));
    m_keyring->start();
    if (!m_keyring->waitForStarted(5000)) {
        m_problem = QStringLiteral("gnome-keyring-daemon did not start");
        return false;
    }
    // No event loop runs here: push the password through and close stdin by hand.
    m_keyring->write(m_password);
    m_keyring->waitForBytesWritten(5000);
    m_keyring->closeWriteChannel();
    if (!waitForOwner(QStringLiteral("org.freedesktop.secrets"), 10000)) {
        QFile log(m_dir.filePath(QStringLiteral("keyring.log")));
        log.open(QIODevice::ReadOnly);
        m_problem = QStringLiteral("gnome-keyring-daemon did not take org.freedesktop.secrets: ") + QString::fromUtf8(log.readAll());
        return false;
    }
    m_problem.clear();
    return true;
}

void KeyringFixture::stopKeyring()
{
    if (!m_keyring)
        return;
    stop(m_keyring);
    // Its name must be gone before a test goes on, or a call could still reach the old one.
    if (!m_address.isEmpty()) {
        const QString connectionName = QStringLiteral("tmk-keyring-fixture-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        {
            QDBusConnection bus = QDBusConnection::connectToBus(m_address, connectionName);
            QDeadlineTimer deadline(5000);
            while (bus.isConnected() && !deadline.hasExpired()
                   && bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value())
                QThread::msleep(50);
        }
        QDBusConnection::disconnectFromBus(connectionName);
    }
}

bool KeyringFixture::keyringRunning() const
{
    return m_keyring && m_keyring->state() == QProcess::Running;
}

void KeyringFixture::stop(std::unique_ptr<QProcess>& process)
{
    if (!process)
        return;
    endProcess(*process);
    process.reset();
}

std::vector<KeyringItem> keyringItems(const QString& account)
{
    std::vector<KeyringItem> seen;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr);
    if (!service)
        return seen;
    // The table has no free functions and only borrows its strings, so name must live until the
    // search is over.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    const QByteArray name = account.toUtf8();
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(name.constData()));
    // SECRET_SEARCH_ALL returns every match instead of just the first, and
    // SECRET_SEARCH_LOAD_SECRETS fetches the values along with them. No unlock is asked for, so a
    // locked item is still listed, but with an empty secret.
    GList* items = secret_service_search_sync(service, nullptr, attributes,
                                              SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, nullptr);
    for (GList* it = items; it; it = it->next) {
        auto* item = static_cast<SecretItem*>(it->data);
        GHashTable* attrs = secret_item_get_attributes(item);
        KeyringItem entry;
        // A missing attribute looks up as null, which fromUtf8 turns into a null QString.
        entry.schema = QString::fromUtf8(static_cast<const char*>(g_hash_table_lookup(attrs, "xdg:schema")));
        entry.account = QString::fromUtf8(static_cast<const char*>(g_hash_table_lookup(attrs, "account")));
        entry.synchronizable = QString::fromUtf8(static_cast<const char*>(g_hash_table_lookup(attrs, "synchronizable")));
        if (SecretValue* value = secret_item_get_secret(item)) {
            gsize length = 0;
            const char* bytes = secret_value_get(value, &length);
            // Copied by length, so zero bytes inside a secret survive and the copy outlives the
            // unref.
            entry.secret = QByteArray(bytes, qsizetype(length));
            secret_value_unref(value);
        }
        g_hash_table_unref(attrs);
        seen.push_back(entry);
    }
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    return seen;
}

bool lockDefaultCollection()
{
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, nullptr);
    if (!service)
        return false;
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, nullptr);
    bool locked = false;
    // A failed lookup or a missing default collection gives null, and the result stays false.
    if (collection) {
        GList* objects = g_list_append(nullptr, collection);
        // The call returns how many objects were locked, so 0 counts as failure.
        locked = secret_service_lock_sync(service, objects, nullptr, nullptr, nullptr) > 0;
        g_list_free(objects);
        g_object_unref(collection);
    }
    g_object_unref(service);
    return locked;
}

} // namespace tmk::test
