/*
 * Runs a real redis-server as a child process and speaks its wire protocol directly. start()
 * stores the options and makes several tries, each with a new folder and ports, until PING is
 * answered by the child itself. command() opens and authenticates one connection on demand and
 * keeps it, with its unread bytes, for later calls; any failure drops the socket, so the next
 * command starts afresh. The test fixture at the end ties start and stop to each test.
 */
#include "support/RedisServerFixture.h"

#include "support/FreePort.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>
#include <QThread>

#include <chrono>
#include <csignal>

namespace tmk::test {

namespace {

using namespace std::chrono_literals;

constexpr int kTimeoutMs = 10000;

// Writes a command as an array of bulk strings: GET k becomes "*2\r\n$3\r\nGET\r\n$1\r\nk\r\n".
// Lengths count UTF-8 bytes, not characters, so they are taken after the conversion.
QByteArray encode(const QStringList& words)
{
    QByteArray out = '*' + QByteArray::number(words.size()) + "\r\n";
    for (const QString& word : words) {
        const QByteArray bytes = word.toUtf8();
        out += '$' + QByteArray::number(bytes.size()) + "\r\n" + bytes + "\r\n";
    }
    return out;
}

// Parses one reply at `pos`; none while the buffer holds only part of it.
std::optional<RedisReply> parse(const QByteArray& buffer, qsizetype& pos)
{
    const qsizetype lineEnd = buffer.indexOf("\r\n", pos);
    if (lineEnd < 0 || lineEnd == pos)
        return std::nullopt;
    const char kind = buffer.at(pos);
    const QByteArray line = buffer.mid(pos + 1, lineEnd - pos - 1);
    // Progress is kept in a local position and pos moves only once a reply is complete, so after a
    // partial one the caller can parse again from the same place.
    qsizetype next = lineEnd + 2;
    RedisReply reply;
    switch (kind) {
    case '+':
        reply.type = RedisReply::Type::Simple;
        reply.text = line;
        break;
    case '-':
        reply.type = RedisReply::Type::Error;
        reply.text = line;
        break;
    case ':':
        reply.type = RedisReply::Type::Integer;
        reply.integer = line.toLongLong();
        break;
    case '$': {
        const qsizetype length = line.toLongLong();
        if (length < 0)
            break; // null bulk string
        // Bulk text may itself contain line ends, so it is cut by length. For "$5\r\nhello\r\n"
        // the text starts at 4 and the buffer must hold 4 + 5 + 2 = 11 bytes.
        if (buffer.size() < next + length + 2)
            return std::nullopt;
        reply.type = RedisReply::Type::Bulk;
        reply.text = buffer.mid(next, length);
        next += length + 2;
        break;
    }
    case '*': {
        const qsizetype count = line.toLongLong();
        if (count < 0)
            break; // null array
        reply.type = RedisReply::Type::Array;
        for (qsizetype i = 0; i < count; ++i) {
            // Each item moves next past itself, nested arrays included. If one is still partial,
            // the items read so far are dropped and the whole array is parsed again later.
            std::optional<RedisReply> item = parse(buffer, next);
            if (!item)
                return std::nullopt;
            reply.items.append(*item);
        }
        break;
    }
    default:
        // An unknown first byte becomes an error reply that uses up its line, so the caller gets
        // an answer instead of waiting for more bytes.
        reply.type = RedisReply::Type::Error;
        reply.text = "unreadable reply: " + line;
        break;
    }
    pos = next;
    return reply;
}

} // namespace

RedisServer::~RedisServer() { stop(); }

bool RedisServer::start(const Options& options, QString* error)
{
    // Kept as a copy, because each try and each later login reads the options again.
    m_options = options;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("redis-server"));
    if (program.isEmpty()) {
        *error = QStringLiteral("redis-server is not installed (scripts/deps installs it)");
        return false;
    }
    // Another test may take the probed port before the server binds it: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (startOnce(program, error))
            return true;
    }
    return false;
}

bool RedisServer::startOnce(const QString& program, QString* error)
{
    stop();
    m_dir = std::make_unique<QTemporaryDir>();
    m_port = freeLoopbackPort();
    // Port 0 stands for no TLS. The two probes are separate and could return the same number,
    // which the check below turns into a failed try.
    m_tlsPort = m_options.tlsCertFile.isEmpty() ? 0 : freeLoopbackPort();
    if (!m_dir->isValid() || m_port == 0 || (!m_options.tlsCertFile.isEmpty() && (m_tlsPort == 0 || m_tlsPort == m_port))) {
        *error = QStringLiteral("no temporary folder or free port");
        return false;
    }
    const QString log = m_dir->filePath(QStringLiteral("redis.log"));
    m_child = std::make_unique<ChildProcess>();
    ChildProcess::Options options;
    options.outputFile = log;
    options.workingDirectory = m_dir->path();
    QStringList arguments{QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                          QStringLiteral("--port"), QString::number(m_port),
                          QStringLiteral("--dir"), m_dir->path(),
                          QStringLiteral("--save"), QString(),
                          QStringLiteral("--appendonly"), QStringLiteral("no")};
    if (!m_options.password.isEmpty())
        arguments << QStringLiteral("--requirepass") << m_options.password;
    // The TLS port is opened beside the plain one, which command() goes on using. Clients need no
    // certificate of their own.
    if (m_tlsPort != 0)
        arguments << QStringLiteral("--tls-port") << QString::number(m_tlsPort)
                  << QStringLiteral("--tls-cert-file") << m_options.tlsCertFile
                  << QStringLiteral("--tls-key-file") << m_options.tlsKeyFile
                  << QStringLiteral("--tls-ca-cert-file") << m_options.tlsCaFile
                  << QStringLiteral("--tls-auth-clients") << QStringLiteral("no");
    if (!m_child->start(program, arguments, options)) {
        *error = QStringLiteral("could not start ") + program;
        m_child.reset();
        return false;
    }

    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kTimeoutMs) {
        // Polls without waiting, so a server that refuses its arguments or cannot bind its port is
        // reported at once with the end of its log.
        if (const std::optional<int> code = m_child->wait(0ms)) {
            QFile file(log);
            file.open(QIODevice::ReadOnly);
            *error = QStringLiteral("redis-server exited with %1: %2")
                         .arg(*code)
                         .arg(QString::fromUtf8(file.readAll().right(400)));
            m_child.reset();
            return false;
        }
        const std::optional<RedisReply> pong = command({QStringLiteral("PING")});
        if (pong && pong->type == RedisReply::Type::Simple && pong->text == "PONG") {
            // Another test's server may have taken the port first: only our own child counts.
            const std::optional<RedisReply> info = command({QStringLiteral("INFO"), QStringLiteral("server")});
            // The line break before and the carriage return after make the number match whole: pid
            // 123 does not match "process_id:1234".
            if (info && info->text.contains("\nprocess_id:" + QByteArray::number(m_child->pid()) + "\r"))
                return true;
            *error = QStringLiteral("another server answered on port %1").arg(m_port);
            stop();
            return false;
        }
        // The next round connects and logs in again instead of building on a half-finished
        // exchange.
        m_socket.reset();
        QThread::msleep(20);
    }
    *error = QStringLiteral("redis-server did not answer PING in time");
    stop();
    return false;
}

void RedisServer::stop()
{
    m_socket.reset();
    m_buffer.clear();
    if (m_child) {
        m_child->signal(SIGTERM);
        // SIGTERM lets the server shut down by itself; SIGKILL follows only if it is still there
        // after 5 seconds.
        if (!m_child->wait(5s)) {
            m_child->signal(SIGKILL);
            m_child->wait(5s);
        }
        m_child.reset();
    }
    m_dir.reset();
}

std::optional<RedisReply> RedisServer::command(const QStringList& words)
{
    if (!m_child)
        return std::nullopt;
    if (!m_socket) {
        // Bytes left from an earlier connection would be taken for the first reply on this one.
        m_buffer.clear();
        m_socket = std::make_unique<QTcpSocket>();
        m_socket->connectToHost(QHostAddress::LocalHost, m_port);
        if (!m_socket->waitForConnected(1000)) {
            m_socket.reset();
            return std::nullopt;
        }
        if (!m_options.password.isEmpty()) {
            // The login goes through exchange(), since command() would come back here. A refused
            // login drops the socket, so it is not reused without authentication.
            const std::optional<RedisReply> auth = exchange({QStringLiteral("AUTH"), m_options.password});
            if (!auth || auth->isError()) {
                m_socket.reset();
                return std::nullopt;
            }
        }
    }
    return exchange(words);
}

std::optional<RedisReply> RedisServer::exchange(const QStringList& words)
{
    m_socket->write(encode(words));
    if (!m_socket->waitForBytesWritten(kTimeoutMs)) {
        m_socket.reset();
        return std::nullopt;
    }
    QElapsedTimer timer;
    timer.start();
    while (true) {
        // The buffer is parsed before waiting, as it may already hold a full reply. Bytes after
        // that reply stay for the next call.
        qsizetype pos = 0;
        if (std::optional<RedisReply> reply = parse(m_buffer, pos)) {
            m_buffer.remove(0, pos);
            return reply;
        }
        const qint64 left = kTimeoutMs - timer.elapsed();
        if (left <= 0 || !m_socket->waitForReadyRead(int(left))) {
            // On a time-out the connection must go too, or the late reply would be read as the
            // answer to the next command.
            m_socket.reset();
            return std::nullopt;
        }
        m_buffer += m_socket->readAll();
    }
}

void RedisServerFixture::SetUp()
{
    QString error;
    // A failed assertion here makes GoogleTest skip the test body but still call TearDown(), where
    // stop() copes with a server that is not running.
    ASSERT_TRUE(redis.start(&error)) << error.toStdString();
}

void RedisServerFixture::TearDown() { redis.stop(); }

} // namespace tmk::test
