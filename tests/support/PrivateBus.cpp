/*
 * Starts a dbus-daemon from a configuration written on the spot and reads its address from its
 * standard output. startBusDaemon() hands the process and any problem to its caller, and
 * PrivateBus keeps both for one test and ends the daemon in its destructor. That runs before the
 * members are destroyed, so the temporary folder outlives the daemon that has its socket there.
 */
#include "PrivateBus.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <csignal>
#include <sys/prctl.h>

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

// Linux sends this signal when the thread that forked the child ends, not only when the whole
// process does, so a daemon should be started from a thread that outlives it.
void endWithParent()
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

void endProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate(); // SIGTERM to its own pid
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

BusDaemon startBusDaemon(const QString& folder)
{
    BusDaemon bus;
    const QDir dir(folder);
    const QString configPath = dir.filePath(QStringLiteral("bus.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly)) {
        bus.problem = QStringLiteral("could not write the bus configuration");
        return bus;
    }
    config.write(QString::fromLatin1(busConfig).arg(dir.filePath(QStringLiteral("bus"))).toUtf8());
    // Closing flushes the text to disk before the daemon reads it.
    config.close();

    auto process = std::make_unique<QProcess>();
    process->setProgram(QStringLiteral("dbus-daemon"));
    process->setArguments({QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                           QStringLiteral("--print-address")});
    process->setStandardErrorFile(QProcess::nullDevice());
    // The modifier runs in the child between fork and exec, and the setting survives the exec.
    process->setChildProcessModifier(endWithParent);
    process->start();
    if (!process->waitForStarted(5000)) {
        bus.problem = QStringLiteral("dbus-daemon did not start");
        return bus;
    }
    // The process is handed over before the address is read, so the caller can still end it if
    // none comes.
    bus.process = std::move(process);
    QDeadlineTimer deadline(10000);
    QByteArray line;
    // Output can arrive in pieces, so reading goes on to the first newline. The short waits let
    // the loop notice the 10 second limit or a daemon that has exited.
    while (!line.contains('\n') && !deadline.hasExpired() && bus.process->state() == QProcess::Running) {
        bus.process->waitForReadyRead(200);
        line += bus.process->readAllStandardOutput();
    }
    bus.address = QString::fromUtf8(line.left(line.indexOf('\n')).trimmed());
    if (bus.address.isEmpty())
        bus.problem = QStringLiteral("dbus-daemon gave no address");
    return bus;
}

PrivateBus::PrivateBus()
{
    if (!m_dir.isValid()) {
        m_problem = QStringLiteral("no temporary folder");
        return;
    }
    BusDaemon bus = startBusDaemon(m_dir.path());
    m_daemon = std::move(bus.process);
    m_address = bus.address;
    m_problem = bus.problem;
}

PrivateBus::~PrivateBus()
{
    if (m_daemon)
        endProcess(*m_daemon);
}

} // namespace tmk::test
