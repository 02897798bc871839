/*
 * Keeps one open SQL session per connection id and hands it to callers as long as the endpoint's
 * signature still matches. A statement goes from run() through session() to open(), and is
 * repeated on a fresh session when the old one was lost and a repeat is allowed. Transactions
 * bypass the map and use a session of their own. The maps of entries and of opens under way are
 * used on the main thread, but each co_await lets other callers change them, so the code removes
 * an entry before closing it and looks again after waiting.
 */
#include "plugs/database/DBPool.h"

#include "plugs/database/DBError.h"
#include "plugs/database/MySQLSession.h"
#include "plugs/database/PostgresSession.h"
#include "plugs/database/SQLiteSession.h"
#include "plugs/database/SqlLog.h"
#include "platform/Threads.h"

#include <QCoreApplication>
#include <QPromise>

#include <exception>
#include <optional>
#include <vector>

namespace tmk {

// Callers that find an open under way for the same signature wait for it and then look again.
struct DBPool::Opening {
    QString signature;
    std::vector<std::coroutine_handle<>> waiters;

    struct Wait {
        Opening* opening;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { opening->waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };

    // Resumes the waiters through the event loop, so the caller of finish() carries on first and
    // no waiter runs inside its call.
    void finish()
    {
        for (std::coroutine_handle<> handle : waiters)
            QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        waiters.clear();
    }
};

DBPool::DBPool() : DBPool(Options{}) {}

DBPool::DBPool(Options options) : m_options(std::move(options))
{
    if (m_options.caBundle.isEmpty())
        m_options.caBundle = systemCABundle;
}

DBPool::~DBPool() = default;

DBPool& DBPool::shared()
{
    static DBPool* pool = new DBPool(); // lives until the process ends
    return *pool;
}

// Both lastUsed and the idle limit come from here, so a clock given in the options drives idle
// closing as a whole.
QDateTime DBPool::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc();
}

// Judges by the wording alone, ignoring case: "Server has gone away" matches "gone away". run()
// relies on it to decide whether reopening can help.
bool DBPool::lostConnection(const QString& description)
{
    const QString lower = description.toLower();
    for (const char* word : {"closed", "eof", "broken pipe", "reset", "gone away", "lost connection"}) {
        if (lower.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

QCoro::Task<std::unique_ptr<DBSession>> DBPool::open(DBEndpoint endpoint)
{
    // Rejects other kinds before the open hook is consulted, so the hook and the switch below see
    // just these three; the default there means SQLite.
    switch (endpoint.kind) {
    case ConnectionKind::Mysql:
    case ConnectionKind::Postgres:
    case ConnectionKind::Sqlite:
        break;
    default:
        throw DBError::unsupported(endpoint.label);
    }
    if (m_options.open)
        co_return co_await m_options.open(std::move(endpoint));
    std::unique_ptr<DBSession> session;
    switch (endpoint.kind) {
    case ConnectionKind::Mysql:
        session = co_await MySQLSession::connect(endpoint, m_options.caBundle);
        break;
    case ConnectionKind::Postgres:
        session = co_await PostgresSession::connect(endpoint, m_options.caBundle);
        break;
    default:
        session = SQLiteSession::open(endpoint.database);
        break;
    }
    qCDebug(lcSql) << "opened a session of" << endpoint.label;
    co_return session;
}

// Returns the live session if its signature matches, waits if the same open is under way, and
// otherwise opens one itself. Saving new settings changes the signature, so the old session is
// then closed and replaced.
QCoro::Task<std::shared_ptr<DBSession>> DBPool::session(DBEndpoint endpoint)
{
    co_await resumeOnMainThread();
    for (;;) {
        const auto found = m_entries.find(endpoint.id);
        if (found != m_entries.end() && found->signature == endpoint.signature) {
            found->lastUsed = now();
            // A copy: g++ 12 moves from whatever a co_return names, even a member of the map.
            std::shared_ptr<DBSession> reused = found->session;
            co_return reused;
        }
        const auto opening = m_openings.constFind(endpoint.id);
        if (opening == m_openings.constEnd() || (*opening)->signature != endpoint.signature)
            break;
        // This shared pointer keeps the Opening alive while the frame waits in it, since the
        // opener removes it from the map before waking anyone.
        std::shared_ptr<Opening> held = *opening;
        co_await Opening::Wait{held.get()};
        if (!m_entries.contains(endpoint.id) || m_entries.value(endpoint.id).signature != endpoint.signature)
            break; // that open failed: try our own
    }
    if (m_entries.contains(endpoint.id)) {
        // Taken out of the map before the await, so that nobody picks up a session that is being
        // closed.
        std::shared_ptr<DBSession> old = takeSession(endpoint.id);
        co_await old->close();
    }
    auto opening = std::make_shared<Opening>();
    opening->signature = endpoint.signature;
    m_openings.insert(endpoint.id, opening);
    std::unique_ptr<DBSession> made;
    std::exception_ptr error;
    try {
        made = co_await open(endpoint);
    } catch (...) {
        error = std::current_exception();
    }
    // A caller with another signature may have put its own Opening under this id during the await;
    // that one must stay.
    if (m_openings.value(endpoint.id) == opening)
        m_openings.remove(endpoint.id);
    if (error) {
        // Waiters must be woken on failure too, or they would hang. They find no matching entry
        // and try an open of their own.
        opening->finish();
        std::rethrow_exception(error);
    }
    std::shared_ptr<DBSession> session(std::move(made));
    // Another open for this id may have finished during the await. The newest one takes the slot,
    // and waiters are released before the displaced session is closed, so a slow close doesn't
    // hold them up.
    if (m_entries.contains(endpoint.id)) {
        std::shared_ptr<DBSession> other = takeSession(endpoint.id);
        m_entries.insert(endpoint.id, Entry{session, endpoint.signature, now()});
        opening->finish();
        co_await other->close();
    } else {
        m_entries.insert(endpoint.id, Entry{session, endpoint.signature, now()});
        opening->finish();
    }
    co_return session;
}

// Tries at most twice. With simple false, a lost connection is retried only if the error says the
// statement was not sent; with simple true, the lost connection is enough. Failures of the second
// attempt go to the caller.
QCoro::Task<DBResult> DBPool::run(DBEndpoint endpoint, QString sql, bool simple)
{
    std::shared_ptr<DBSession> first = co_await session(endpoint);
    bool retry = false;
    try {
        co_return co_await first->run(sql, simple);
    } catch (const DBError& error) {
        // A change that may have reached the server is never sent twice.
        if (!lostConnection(error.text()) || (!simple && !error.notSent()))
            throw;
        retry = true;
    }
    Q_ASSERT(retry);
    qCInfo(lcSql) << "the connection of" << endpoint.label << "was lost; reopening it";
    co_await dropIfSame(endpoint.id, first);
    std::shared_ptr<DBSession> second = co_await session(endpoint);
    co_return co_await second->run(sql, simple);
}

// Works on a session opened just for this call, so statements of other callers cannot slip in
// between BEGIN and COMMIT. The check sees each result before the next statement runs and can
// abort everything by throwing.
QCoro::Task<> DBPool::transaction(DBEndpoint endpoint, QStringList statements, Check check)
{
    std::shared_ptr<DBSession> session(co_await open(endpoint));
    std::exception_ptr error;
    try {
        co_await session->run(endpoint.kind == ConnectionKind::Mysql ? QStringLiteral("START TRANSACTION") : QStringLiteral("BEGIN"), false);
        for (const QString& statement : statements) {
            const DBResult result = co_await session->run(statement, false);
            if (check)
                check(statement, result);
        }
        co_await session->run(QStringLiteral("COMMIT"), false);
    } catch (...) {
        // C++ forbids co_await inside a catch handler, so the error is kept and the rollback runs
        // after it. The session is closed on both paths before the error is thrown on.
        error = std::current_exception();
    }
    if (error) {
        try {
            co_await session->run(QStringLiteral("ROLLBACK"), false);
        } catch (...) {
            // the first failure is the one to report
        }
    }
    co_await session->close();
    if (error)
        std::rethrow_exception(error);
}

// A plain function: g++ 12 loses the member of a temporary taken inside a coroutine.
std::shared_ptr<DBSession> DBPool::takeSession(const QUuid& id)
{
    Entry entry = m_entries.take(id);
    return entry.session;
}

QCoro::Task<> DBPool::drop(QUuid id)
{
    co_await resumeOnMainThread();
    if (!m_entries.contains(id))
        co_return;
    std::shared_ptr<DBSession> session = takeSession(id);
    co_await session->close();
}

QCoro::Task<> DBPool::dropIfSame(QUuid id, std::shared_ptr<DBSession> session)
{
    const auto found = m_entries.constFind(id);
    // Another caller may already have replaced the lost session; comparing pointers keeps the
    // replacement in the map. The session passed in is closed either way.
    if (found != m_entries.constEnd() && found->session == session)
        m_entries.remove(id);
    co_await session->close();
}

QCoro::Task<> DBPool::closeIdleNow(double seconds)
{
    co_await resumeOnMainThread();
    const QDateTime limit = now().addMSecs(-qint64(seconds * 1000));
    // Walks a copy of the ids because the map may change during each close. Every id is looked up
    // again, which skips sessions that were dropped or used in the meantime.
    const QList<QUuid> ids = m_entries.keys();
    for (const QUuid& id : ids) {
        const auto found = m_entries.constFind(id);
        if (found == m_entries.constEnd() || !(found->lastUsed < limit))
            continue;
        std::shared_ptr<DBSession> session = takeSession(id);
        qCDebug(lcSql) << "closing an idle session";
        co_await session->close();
    }
}

QCoro::Task<> DBPool::closeAllNow()
{
    co_await resumeOnMainThread();
    const QList<Entry> entries = m_entries.values();
    // Emptied before the first await, so a call arriving during the closes opens a new session
    // instead of getting one about to close.
    m_entries.clear();
    for (const Entry& entry : entries)
        co_await entry.session->close();
}

namespace {

// Runs a pool task on the main thread and finishes the future when it ends.
Detached settleOnMain(std::function<QCoro::Task<>()> work, std::shared_ptr<QPromise<void>> promise)
{
    co_await resumeOnMainThread();
    try {
        co_await work();
    } catch (...) {
        // nothing is reported: failures stay in the pool
    }
    promise->finish();
}

// Returns without waiting for the work. The future finishes even when the work fails, so waiting
// on it tells that the attempt is over, not that it succeeded.
QFuture<void> onMain(std::function<QCoro::Task<>()> work)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    settleOnMain(std::move(work), promise);
    return future;
}

} // namespace

QFuture<void> DBPool::closeIdle(double seconds)
{
    return onMain([this, seconds] { return closeIdleNow(seconds); });
}

QFuture<void> DBPool::closeAll()
{
    return onMain([this] { return closeAllNow(); });
}

} // namespace tmk
