/*
 * Runs dnsmasq as a child process with a fixed set of records in a temporary folder, on a port
 * picked just before each attempt. start() writes the records once, then for each attempt writes a
 * .digrc with the new port, launches the program and waits for its log to show that it is ready.
 * stop() ends the child but keeps the folder, and the destructor calls it too.
 */
#include "support/DnsResolverFixture.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QUdpSocket>

#include <chrono>
#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace tmk::test {

namespace {

using namespace std::chrono_literals;

// Binding to port 0 lets the kernel choose a free port. The probe closes on return, which frees
// the port for dnsmasq; 0 means none could be had.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    if (!probe.bind(QHostAddress::LocalHost, 0))
        return 0;
    return probe.localPort();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

DnsResolver::~DnsResolver()
{
    stop();
}

bool DnsResolver::start(QString* error)
{
    const QString program = QStringLiteral("/usr/sbin/dnsmasq");
    if (!QFile::exists(program)) {
        *error = QStringLiteral("dnsmasq is not installed: run scripts/deps");
        return false;
    }
    m_dir = std::make_unique<QTemporaryDir>();
    const QString conf = m_dir->filePath(QStringLiteral("records.conf"));
    const QByteArray records = "no-resolv\nno-hosts\nlocal=/test/\n"
                               "host-record=web.tandemark.test,127.0.0.1,::1\n"
                               "cname=www.tandemark.test,web.tandemark.test\n"
                               "mx-host=tandemark.test,mail.tandemark.test,10\n"
                               "txt-record=tandemark.test,\"v=spf1 -all\"\n";
    QDir().mkpath(home());
    if (!writeFile(conf, records)) {
        *error = QStringLiteral("could not prepare the resolver's folder");
        return false;
    }
    // dnsmasq binds TCP on the port too, which the UDP probe cannot see taken: another test
    // may hold it, so a start that fails to bind tries a new port.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The port changes with each attempt, so .digrc is rewritten to match before the launch.
        m_port = freeUdpPort();
        const QByteArray digrc = "@127.0.0.1 -p " + QByteArray::number(m_port) + "\n";
        if (m_port == 0 || !writeFile(home() + QStringLiteral("/.digrc"), digrc)) {
            *error = QStringLiteral("could not prepare the resolver's folder");
            return false;
        }
        const passwd* me = getpwuid(getuid());
        // The log goes to stdout because readUntil() looks for the ready line in that stream
        // alone.
        const QStringList arguments{
            QStringLiteral("--keep-in-foreground"),
            QStringLiteral("--conf-file=") + conf,
            QStringLiteral("--listen-address=127.0.0.1"),
            QStringLiteral("--bind-interfaces"),
            QStringLiteral("--port=") + QString::number(m_port),
            QStringLiteral("--user=") + QString::fromLocal8Bit(me ? me->pw_name : "nobody"),
            QStringLiteral("--pid-file"),
            QStringLiteral("--log-facility=/dev/stdout"),
        };
        m_child = std::make_unique<ChildProcess>();
        ChildProcess::Options options;
        // Ties the resolver to the thread that starts it, so a test run that dies without calling
        // stop() leaves no dnsmasq behind.
        options.endWithParent = true;
        if (!m_child->start(program, arguments, options)) {
            *error = QStringLiteral("dnsmasq did not start");
            m_child.reset();
            return false;
        }
        // This line comes once the sockets are bound.
        if (m_child->readUntil([](const QByteArray& out) { return out.contains("using only locally-known addresses"); }, 10s))
            return true;
        *error = QStringLiteral("dnsmasq did not come up: ") + QString::fromUtf8(m_child->out + m_child->err);
        // Reaps the failed child before the next attempt replaces it. When dnsmasq exits early
        // both streams end, so readUntil() returns without using up its 10 s. After the fifth
        // failure *error holds the last output.
        stop();
    }
    return false;
}

void DnsResolver::stop()
{
    // Makes a repeated stop() do nothing, as when the destructor follows an explicit call.
    if (!m_child)
        return;
    m_child->signal(SIGTERM);
    // SIGTERM gets 5 s to work before SIGKILL; the second wait collects the killed child.
    if (!m_child->wait(5s)) {
        m_child->signal(SIGKILL);
        m_child->wait(5s);
    }
    m_child.reset();
}

} // namespace tmk::test
