/*
 * Runs one Redis connection on a Qt socket and pairs replies with commands by their order alone.
 * open dials through connectSocket, logs in, selects the database and hands the connection out
 * only when all of that worked. command queues a waiter and writes; onReadyRead parses replies and
 * resolves waiters from the front. A failure ends in lose, a wanted end in close: both set m_lost,
 * which is not reset, so reconnecting takes a new object.
 */
#include "plugs/database/RedisConnection.h"

#include "tools/ToolError.h"

#include <QSslConfiguration>
#include <QSslSocket>

#include <cerrno>
#include <sys/socket.h>

namespace tmk {

Q_LOGGING_CATEGORY(lcRedis, "tmk.redis")

namespace {

// Whole seconds print without a fraction, others with one decimal: 10000 ms gives "10", 1500 ms
// gives "1.5".
QString seconds(std::chrono::milliseconds duration)
{
    const qint64 ms = duration.count();
    return ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(double(ms) / 1000.0, 'f', 1);
}

} // namespace

RedisConnection::RedisConnection(Address address, Options options)
    : m_address(std::move(address))
    , m_options(std::move(options))
{
    m_commandTimer.setSingleShot(true);
    // One timer serves the whole queue. A missing reply costs the connection, because later
    // replies could no longer be paired with their commands.
    connect(&m_commandTimer, &QTimer::timeout, this, [this] {
        lose(QStringLiteral("%1 did not answer within %2 seconds.").arg(label(), seconds(m_options.commandTimeout)));
    });
}

RedisConnection::~RedisConnection()
{
    close();
}

QString RedisConnection::label() const
{
    return QStringLiteral("Redis at %1:%2").arg(m_address.host).arg(m_address.port);
}

QCoro::Task<std::shared_ptr<RedisConnection>> RedisConnection::open(Address address, Options options)
{
    // Only coroutines resumed from the event loop ever drop the last reference, never a socket
    // handler, so deleting at once is safe.
    std::shared_ptr<RedisConnection> connection(new RedisConnection(std::move(address), std::move(options)));
    co_await connection->connectSocket();

    // g++ 12 cannot keep an initializer list alive across co_await: the words are built first.
    const Address& a = connection->m_address;
    // Without a password no AUTH is sent, even when a username is set.
    if (a.password && !a.password->isEmpty()) {
        const QByteArray password = a.password->toUtf8();
        QList<QByteArray> auth;
        auth << QByteArray("AUTH");
        if (!a.username.isEmpty())
            auth << a.username.toUtf8();
        auth << password;
        RedisValue reply = co_await connection->command(auth);
        // Servers before 6 know no users: AUTH takes the password alone there.
        if (!a.username.isEmpty() && reply.isError() && reply.bytes.contains("wrong number of arguments")) {
            QList<QByteArray> retry;
            retry << QByteArray("AUTH") << password;
            reply = co_await connection->command(retry);
        }
        if (reply.isError()) {
            connection->close();
            throw ToolError::failed(connection->label() + QStringLiteral(": ") + reply.errorText());
        }
    }
    // A new connection starts in database 0, so SELECT is needed only for another one.
    if (a.database && *a.database != 0) {
        QList<QByteArray> select;
        select << QByteArray("SELECT") << QByteArray::number(*a.database);
        const RedisValue reply = co_await connection->command(select);
        if (reply.isError()) {
            connection->close();
            throw ToolError::failed(connection->label() + QStringLiteral(": ") + reply.errorText());
        }
    }
    qCDebug(lcRedis).noquote() << "connected to" << connection->label() << (a.tls ? QStringLiteral("over TLS") : QString());
    co_return connection;
}

// Starts the dial and waits for m_connecting, which the handlers below settle: resolved once the
// connection is usable, failed by an error or the time limit.
QCoro::Task<> RedisConnection::connectSocket()
{
    m_socket = new QSslSocket(this);
    // Lives in the coroutine frame, so leaving this function also cancels the time limit.
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, [this] {
        // Fails the wait before the abort: abort can emit disconnected, and lose would otherwise
        // put its own sentence in place of the time-out.
        m_connecting.fail(ToolError::failed(
            QStringLiteral("%1 did not connect within %2 seconds.").arg(label(), seconds(m_options.connectTimeout))));
        m_socket->abort();
    });
    connect(m_socket, &QSslSocket::connected, this, [this] {
        // With TLS a TCP connection is not enough; the wait goes on until `encrypted`.
        if (!m_address.tls)
            m_connecting.resolve(true);
    });
    connect(m_socket, &QSslSocket::encrypted, this, [this] { m_connecting.resolve(true); });
    // Only collects the certificate errors. None is ignored, so the handshake fails and
    // errorOccurred reports these texts.
    connect(m_socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
        QStringList texts;
        for (const QSslError& error : errors)
            texts.append(error.errorString());
        m_sslProblem = texts.join(QStringLiteral("; "));
    });
    connect(m_socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        const QString problem = m_sslProblem.isEmpty() ? m_socket->errorString()
                                                       : QStringLiteral("TLS: ") + m_sslProblem;
        // While dialling, the error goes to whoever awaits open; later it ends a running
        // connection and its waiters.
        if (!m_connecting.settled())
            m_connecting.fail(ToolError::failed(label() + QStringLiteral(": ") + problem));
        else
            lose(label() + QStringLiteral(": ") + problem);
    });
    connect(m_socket, &QSslSocket::disconnected, this,
            [this] { lose(label() + QStringLiteral(": the server closed the connection.")); });
    connect(m_socket, &QSslSocket::readyRead, this, &RedisConnection::onReadyRead);

    timer.start(m_options.connectTimeout);
    if (m_address.tls) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        if (m_options.caCertificates)
            config.setCaCertificates(*m_options.caCertificates);
        m_socket->setSslConfiguration(config);
        // The certificate is checked against this name, which can differ from the address dialled.
        const QString peer = m_address.peerName.isEmpty() ? m_address.host : m_address.peerName;
        m_socket->connectToHostEncrypted(m_address.host, m_address.port, peer);
    } else {
        m_socket->connectToHost(m_address.host, m_address.port);
    }
    try {
        co_await m_connecting;
    } catch (...) {
        m_socket->abort();
        throw;
    }
    // Set only after the wait succeeds, so looksStale answers true until then, and lose logs a
    // lost connection only if there was one.
    m_connected = true;
}

// Several commands can be under way at once. Throws if the connection is gone, or if it is lost
// before the reply comes; an error reply from Redis is returned as a value.
QCoro::Task<RedisValue> RedisConnection::command(QList<QByteArray> words)
{
    if (m_lost || !m_socket)
        throw ToolError::failed(label() + QStringLiteral(": the connection is closed."));
    Completion<RedisValue> reply;
    // Queued in the same order as the writes, with no suspension in between; the pairing of
    // replies depends on it.
    m_waiters.push_back(reply);
    m_socket->write(encodeRedisCommand(words));
    armCommandTimer();
    co_return co_await reply;
}

// One read can hold several replies or part of one, so it loops until the reader needs more; the
// reader keeps the rest for the next call.
void RedisConnection::onReadyRead()
{
    m_reader.feed(m_socket->readAll());
    while (true) {
        RedisValue value;
        const RespReader::Status status = m_reader.next(value);
        if (status == RespReader::Status::NeedMore)
            break;
        if (status == RespReader::Status::Broken) {
            lose(label() + QStringLiteral(": ") + m_reader.problem() + QLatin1Char('.'));
            return;
        }
        // With nobody waiting, the pairing is already broken, so the connection is given up.
        if (m_waiters.empty()) {
            lose(label() + QStringLiteral(": the server sent a reply nobody asked for."));
            return;
        }
        // Taken off the queue before it is resolved, so code that runs because of the reply finds
        // the next waiter in front.
        Completion<RedisValue> waiter = m_waiters.front();
        m_waiters.pop_front();
        waiter.resolve(std::move(value));
    }
    armCommandTimer();
}

// Restarts the full limit after each write and each read, so it measures silence, not the age of a
// command: with 5 seconds, a long reply that keeps arriving does not time out. A limit of 0 or
// less turns it off.
void RedisConnection::armCommandTimer()
{
    if (m_waiters.empty() || m_options.commandTimeout.count() <= 0)
        m_commandTimer.stop();
    else
        m_commandTimer.start(m_options.commandTimeout);
}

// Tells whether an idle connection can still be used, without a round trip. It can call lose
// itself, so a true answer may leave the connection closed.
bool RedisConnection::looksStale()
{
    if (!m_connected || !m_socket)
        return true;
    if (!m_waiters.empty())
        return false; // replies are due, so input is expected
    char byte = 0;
    // Peeks at one byte without waiting and leaves it for Qt to read. EAGAIN means an open, quiet
    // socket; 0 is the end of the stream.
    const ssize_t n = ::recv(int(m_socket->socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return false;
    if (n <= 0) {
        lose(label() + QStringLiteral(": the server closed the connection."));
        return true;
    }
    if (!m_address.tls) {
        lose(label() + QStringLiteral(": the server sent something nobody asked for."));
        return true;
    }
    // TLS sends records of its own (session tickets, the close notice): let the socket read them.
    m_socket->waitForReadyRead(0);
    // If that read brought the close, the disconnected handler has run lose, which cleared
    // m_connected.
    return !m_connected;
}

// Only the first call counts, so the first sentence is the one that waiters get. The flags are set
// before anything else, because the abort below can emit disconnected and come back here.
void RedisConnection::lose(const QString& sentence)
{
    if (m_lost)
        return;
    const bool wasUp = m_connected;
    m_connected = false;
    m_lost = true;
    m_commandTimer.stop();
    if (!m_connecting.settled())
        m_connecting.fail(ToolError::failed(sentence));
    // Empties the queue before failing its entries, so code woken by a failure cannot change the
    // list being walked.
    auto waiters = std::exchange(m_waiters, {});
    for (Completion<RedisValue>& waiter : waiters)
        waiter.fail(ToolError::failed(sentence));
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    if (wasUp)
        qCInfo(lcRedis).noquote() << "connection lost:" << sentence;
}

// Like lose, but for an end the owner wants: logged at debug level only, and without effect on a
// connection already lost.
void RedisConnection::close()
{
    if (!m_socket || m_lost)
        return;
    const bool wasUp = m_connected;
    m_connected = false;
    m_lost = true;
    m_commandTimer.stop();
    if (!m_connecting.settled())
        m_connecting.fail(ToolError::failed(label() + QStringLiteral(": the connection was closed.")));
    auto waiters = std::exchange(m_waiters, {});
    for (Completion<RedisValue>& waiter : waiters)
        waiter.fail(ToolError::failed(label() + QStringLiteral(": the connection was closed.")));
    // Cuts the signals first, so the abort does not reach the handlers of this object, which may
    // be under destruction.
    m_socket->disconnect(this);
    m_socket->abort();
    if (wasUp)
        qCDebug(lcRedis).noquote() << "closed" << label();
}

} // namespace tmk
