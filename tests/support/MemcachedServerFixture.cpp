/*
 * Runs a real memcached as a child process and talks to it over short-lived TCP connections.
 * start() makes several tries, and each try takes a fresh folder and port, launches the child and
 * polls it with "version" until it answers, exits or runs out of time. A child object exists only
 * from launch to stop or failure, and running() and exchange() both rely on that.
 */
#include "support/MemcachedServerFixture.h"

#include "support/FreePort.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>

#include <chrono>
#include <csignal>

namespace tmk::test {

namespace {

using namespace std::chrono_literals;

constexpr int kTimeoutMs = 10000;

// Tells whether the bytes so far end in a closing line. A hit for key k reads "VALUE k 0
// 1\r\nx\r\nEND\r\n", so only its last line counts; a miss is just "END\r\n".
bool endsReply(const QByteArray& reply)
{
    static const QByteArray endings[] = {"END\r\n", "STORED\r\n", "NOT_STORED\r\n", "DELETED\r\n", "NOT_FOUND\r\n",
                                         "OK\r\n", "ERROR\r\n", "TOUCHED\r\n", "EXISTS\r\n"};
    // The version text varies, so the start and the line end are checked instead of a fixed
    // ending.
    if (reply.startsWith("VERSION ") && reply.endsWith("\r\n"))
        return true;
    for (const QByteArray& ending : endings) {
        if (reply.endsWith(ending))
            return true;
    }
    return false;
}

} // namespace

MemcachedServer::~MemcachedServer() { stop(); }

bool MemcachedServer::start(QString* error)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("memcached"));
    if (program.isEmpty()) {
        *error = QStringLiteral("memcached is not installed (scripts/deps installs it)");
        return false;
    }
    // The port is only probed, not held, so another process can take it before memcached binds it;
    // each try probes again. After the last failure the caller gets that try's error.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (startOnce(program, error))
            return true;
    }
    return false;
}

bool MemcachedServer::startOnce(const QString& program, QString* error)
{
    stop();
    m_dir = std::make_unique<QTemporaryDir>();
    m_port = freeLoopbackPort();
    if (!m_dir->isValid() || m_port == 0) {
        *error = QStringLiteral("no temporary folder or free port");
        return false;
    }
    const QString log = m_dir->filePath(QStringLiteral("memcached.log"));
    m_child = std::make_unique<ChildProcess>();
    ChildProcess::Options options;
    options.outputFile = log;
    options.workingDirectory = m_dir->path();
    // As root memcached refuses to start without -u; for anyone else the flag is ignored.
    const QStringList arguments{QStringLiteral("-l"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                QString::number(m_port), QStringLiteral("-U"), QStringLiteral("0"),
                                QStringLiteral("-m"), QStringLiteral("64"), QStringLiteral("-u"), QStringLiteral("nobody")};
    if (!m_child->start(program, arguments, options)) {
        *error = QStringLiteral("could not start ") + program;
        m_child.reset();
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kTimeoutMs) {
        // A zero wait only polls. A child that has already exited, for instance because its port
        // was taken, fails this try at once with the last 400 bytes of its log.
        if (const std::optional<int> code = m_child->wait(0ms)) {
            QFile file(log);
            file.open(QIODevice::ReadOnly);
            *error = QStringLiteral("memcached exited with %1: %2").arg(*code).arg(QString::fromUtf8(file.readAll().right(400)));
            m_child.reset();
            return false;
        }
        const std::optional<QByteArray> version = exchange("version\r\n");
        if (version && version->startsWith("VERSION "))
            return true;
        QThread::msleep(20);
    }
    *error = QStringLiteral("memcached did not answer version in time");
    stop();
    return false;
}

void MemcachedServer::stop()
{
    // The child goes before the folder, which is its working directory and holds its log.
    if (m_child) {
        // It keeps nothing on disk, and it lingers about a second after SIGTERM.
        m_child->signal(SIGKILL);
        m_child->wait(5s);
        m_child.reset();
    }
    m_dir.reset();
}

std::optional<QByteArray> MemcachedServer::exchange(const QByteArray& request)
{
    if (!m_child)
        return std::nullopt;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    if (!socket.waitForConnected(1000))
        return std::nullopt;
    socket.write(request);
    if (!socket.waitForBytesWritten(kTimeoutMs))
        return std::nullopt;
    QByteArray reply;
    QElapsedTimer timer;
    timer.start();
    while (!endsReply(reply)) {
        // The time limit covers the whole reply: after 4000 ms of reading, the next wait gets at
        // most 6000 ms.
        const qint64 left = kTimeoutMs - timer.elapsed();
        if (left <= 0 || !socket.waitForReadyRead(int(left)))
            return std::nullopt;
        reply += socket.readAll();
    }
    return reply;
}

} // namespace tmk::test
