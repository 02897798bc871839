/*
 * Keeps open connections in m_entries, keyed by the saved connection's id, and opens them on
 * demand. run and send go through connection, which returns the pooled one if it still fits and
 * otherwise opens another; runAlone bypasses the map. m_opening marks the ids whose opening is
 * under way, so that callers arriving during its co_await wait for it. The maps have no lock:
 * closeIdle and closeAll reach them by queueing their work to the pool's thread.
 */
#include "plugs/database/RedisPool.h"

#include "platform/DecimalInteger.h"
#include "tools/ToolError.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPromise>
#include <QThread>

namespace tmk {

RedisPool::RedisPool() : RedisPool(Options{}) {}

RedisPool::RedisPool(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
}

RedisPool::~RedisPool()
{
    for (Entry& entry : m_entries)
        entry.conn->close();
}

RedisPool& RedisPool::shared()
{
    // Never deleted, so the destructor above doesn't run for it. The QObject belongs to the thread
    // that makes it, and queued work runs there, hence the first call must come from the main
    // thread.
    static RedisPool* pool = new RedisPool(); // lives as long as the process
    return *pool;
}

QDateTime RedisPool::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc();
}

QCoro::Task<RedisValue> RedisPool::run(RedisEndpoint endpoint, QStringList words)
{
    // Rejected before a connection is looked for; first() and the reserve below also need at least
    // one word.
    if (words.isEmpty())
        throw ToolError::failed(emptyCommandText);
    QList<QByteArray> arguments;
    arguments.reserve(words.size() - 1);
    for (qsizetype i = 1; i < words.size(); ++i)
        arguments.append(words.at(i).toUtf8());
    const QByteArray name = words.first().toUtf8();
    co_return co_await send(std::move(endpoint), name, std::move(arguments));
}

QCoro::Task<RedisValue> RedisPool::send(RedisEndpoint endpoint, QByteArray name, QList<QByteArray> arguments)
{
    // The local shared_ptr keeps the connection object alive while the reply is awaited, even if
    // the pool drops its entry meanwhile.
    const std::shared_ptr<RedisConnection> conn = co_await connection(std::move(endpoint));
    arguments.prepend(name.toUpper());
    co_return co_await conn->command(std::move(arguments));
}

QCoro::Task<RedisValue> RedisPool::runAlone(RedisEndpoint endpoint, QStringList words)
{
    if (words.isEmpty())
        throw ToolError::failed(emptyCommandText);
    const std::shared_ptr<RedisConnection> conn = co_await openFor(endpoint, false);
    QList<QByteArray> arguments;
    arguments.reserve(words.size());
    arguments.append(words.first().toUtf8().toUpper());
    for (qsizetype i = 1; i < words.size(); ++i)
        arguments.append(words.at(i).toUtf8());
    // close is called on both ways out, because this connection is in no map and closeIdle or
    // closeAll would not find it.
    try {
        RedisValue reply = co_await conn->command(std::move(arguments));
        conn->close();
        co_return reply;
    } catch (...) {
        conn->close();
        throw;
    }
}

QCoro::Task<std::shared_ptr<RedisConnection>> RedisPool::connection(RedisEndpoint endpoint)
{
    // Someone is opening this connection already: wait for it, then look again.
    if (m_opening.contains(endpoint.id)) {
        const Happening opened = m_opening.value(endpoint.id);
        co_await opened;
        // Looks again instead of taking the other caller's result: that opening may have failed,
        // or been made with another signature.
        co_return co_await connection(std::move(endpoint));
    }
    if (m_entries.contains(endpoint.id)) {
        // The reference is used only up to the remove below, with no co_await in between: during a
        // suspension other callers may change the map and leave it dangling.
        Entry& entry = m_entries[endpoint.id];
        if (entry.signature == endpoint.signature && entry.conn->isConnected() && !entry.conn->looksStale()) {
            entry.lastUsed = now();
            // QCoro 0.8 moves from a non-const lvalue given to co_return: hand it a copy.
            std::shared_ptr<RedisConnection> conn = entry.conn;
            co_return conn;
        }
        // Commands of other callers still waiting on the old connection fail here.
        entry.conn->close();
        m_entries.remove(endpoint.id);
    }
    const Happening opened;
    m_opening.insert(endpoint.id, opened);
    // openCatching returns a failure as a value, so the mark is removed and the waiters are woken
    // either way. A mark left in m_opening would keep later callers from opening this id.
    Opened result = co_await openCatching(endpoint);
    m_opening.remove(endpoint.id);
    opened.fire();
    if (result.failure)
        std::rethrow_exception(result.failure);
    m_entries.insert(endpoint.id, Entry{result.conn, endpoint.signature, now()});
    co_return result.conn;
}

QCoro::Task<RedisPool::Opened> RedisPool::openCatching(RedisEndpoint endpoint)
{
    Opened result;
    try {
        result.conn = co_await openFor(endpoint, true);
    } catch (...) {
        result.failure = std::current_exception();
    }
    co_return result;
}

QCoro::Task<std::shared_ptr<RedisConnection>> RedisPool::openFor(RedisEndpoint endpoint, bool pooled)
{
    RedisConnection::Address address;
    address.host = endpoint.host;
    address.port = endpoint.port;
    address.tls = endpoint.tls;
    address.peerName = endpoint.peerName;
    address.password = endpoint.password;
    address.username = endpoint.username;
    // A text that gives no number leaves the database unset, which means the server's 0; -1 is
    // refused here, before any socket is opened.
    address.database = decimalInteger(endpoint.database);
    if (address.database && *address.database < 0)
        throw ToolError::invalid(QStringLiteral("%1 has database %2, which is not a Redis database number (0 or more).")
                                     .arg(endpoint.name)
                                     .arg(*address.database));
    RedisConnection::Options options;
    options.caCertificates = m_options.caCertificates;
    options.connectTimeout = m_options.connectTimeout;
    // A blocking command waits as long as it was told to.
    options.commandTimeout = pooled ? m_options.commandTimeout : std::chrono::milliseconds(0);
    co_return co_await RedisConnection::open(std::move(address), std::move(options));
}

QFuture<void> RedisPool::onMainThread(std::function<void()> work)
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    // Queued even when the caller is on the pool's thread: the work waits for the event loop, so
    // blocking that thread on the returned future would never end. The future finishes after the
    // work has run.
    QMetaObject::invokeMethod(
        this,
        [promise, work = std::move(work)] {
            work();
            promise->finish();
        },
        Qt::QueuedConnection);
    return future;
}

QFuture<void> RedisPool::closeIdle(double seconds)
{
    return onMainThread([this, seconds] {
        // closeIdle(300) puts the cutoff 300000 ms back; an entry last used exactly then stays, as
        // the comparison is strict. lastUsed is the time the connection was handed out, not that
        // of its last reply.
        const QDateTime cutoff = now().addMSecs(qint64(-seconds * 1000.0));
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (it->lastUsed < cutoff) {
                qCDebug(lcRedis).noquote() << "closing idle" << it->conn->label();
                it->conn->close();
                // erase returns the following entry, so only the other branch steps on.
                it = m_entries.erase(it);
            } else {
                ++it;
            }
        }
    });
}

QFuture<void> RedisPool::closeAll()
{
    return onMainThread([this] {
        for (Entry& entry : m_entries)
            entry.conn->close();
        m_entries.clear();
    });
}

} // namespace tmk
