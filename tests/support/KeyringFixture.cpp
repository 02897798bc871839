#include "KeyringFixture.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QUuid>

#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>

#include <gio/gio.h>

namespace tmk::test {

namespace {

const char* busConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

} // namespace

namespace {

// A test that dies leaves no daemon behind: the child gets SIGTERM when this process ends.
void endWithParent()
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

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
    SessionBus& bus = sessionBus();
    if (bus.process && bus.process->state() != QProcess::NotRunning) {
        bus.process->terminate();
        if (!bus.process->waitForFinished(5000)) {
            bus.process->kill();
            bus.process->waitForFinished(2000);
        }
    }
    bus.process.reset();
}

SessionBus& sessionBus()
{
    static SessionBus bus;
    static bool started = false;
    if (started)
        return bus;
    started = true;
    if (!bus.dir.isValid()) {
        bus.problem = QStringLiteral("no temporary folder");
        return bus;
    }
    const QString configPath = bus.dir.filePath(QStringLiteral("bus.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly)) {
        bus.problem = QStringLiteral("could not write the bus configuration");
        return bus;
    }
    config.write(QString::fromLatin1(busConfig).arg(bus.dir.filePath(QStringLiteral("bus"))).toUtf8());
    config.close();

    bus.process = std::make_unique<QProcess>();
    bus.process->setProgram(QStringLiteral("dbus-daemon"));
    bus.process->setArguments({QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                               QStringLiteral("--print-address")});
    bus.process->setStandardErrorFile(QProcess::nullDevice());
    bus.process->setChildProcessModifier(endWithParent);
    bus.process->start();
    if (!bus.process->waitForStarted(5000)) {
        bus.problem = QStringLiteral("dbus-daemon did not start");
        return bus;
    }
    qAddPostRoutine(stopSessionBus);
    QDeadlineTimer deadline(10000);
    QByteArray line;
    while (!line.contains('\n') && !deadline.hasExpired()) {
        bus.process->waitForReadyRead(200);
        line += bus.process->readAllStandardOutput();
    }
    bus.address = QString::fromUtf8(line.left(line.indexOf('\n')).trimmed());
    if (bus.address.isEmpty()) {
        bus.problem = QStringLiteral("dbus-daemon gave no address");
        return bus;
    }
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
        while (bus.isConnected() && !deadline.hasExpired()) {
            if (bus.interface()->isServiceRegistered(name).value()) {
                owned = true;
                break;
            }
            QThread::msleep(50);
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return owned;
}

bool KeyringFixture::startKeyring()
{
    stopKeyring();
    if (m_address.isEmpty()) {
        m_problem = QStringLiteral("no bus");
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    env.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
    env.remove(QStringLiteral("GNOME_KEYRING_CONTROL"));
    m_keyring = std::make_unique<QProcess>();
    m_keyring->setProcessEnvironment(env);
    m_keyring->setProgram(QStringLiteral("gnome-keyring-daemon"));
    m_keyring->setChildProcessModifier(endWithParent);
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
    if (process->state() != QProcess::NotRunning) {
        process->terminate(); // SIGTERM to its own pid
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(2000);
        }
    }
    process.reset();
}

} // namespace tmk::test
