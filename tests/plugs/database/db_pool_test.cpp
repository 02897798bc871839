// The SQL session pool over scripted sessions and an injected clock: reuse by signature, the one
// retry of a lost connection, transactions, idle closing.
#include "DbTest.h"
#include "plugs/database/DBError.h"
#include "plugs/database/DBPool.h"
#include "platform/Threads.h"

#include <QMutex>
#include <QTest>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tmk {
namespace {

// A fixed UTC start, so the idle test can count in exact seconds from a known moment.
const QDateTime kStart(QDate(2026, 3, 4), QTime(10, 0), Qt::UTC);

// What the scripted sessions were asked, across all of them: "open 1", "1: SELECT 1", "close 1".
struct Script {
    // Guards calls, because statements are logged on session workers while opens are logged on the
    // main thread. Additions go through add, which takes the lock.
    QMutex lock;
    QStringList calls;
    // The answer to a statement; may throw. Runs on the session's worker.
    std::function<DBResult(int session, const QString& sql, bool simple)> answer = [](int, const QString&, bool) { return DBResult{}; };
    // When set, it runs before a session gets its number, so an open that throws here leaves
    // opened unchanged and logs nothing.
    std::function<void()> failOpen;
    // Numbers sessions from 1 in the order they open. Closing doesn't lower it, so a replacement
    // session shows up in calls under a new number.
    int opened = 0;

    void add(const QString& text)
    {
        QMutexLocker locker(&lock);
        calls.append(text);
    }
};

// Holds the Script by reference, so the fixture's script has to outlive every session the pool
// still keeps.
class ScriptedSession : public DBSession {
public:
    ScriptedSession(Script& script, int number) : m_script(script), m_number(number) {}

protected:
    DBResult runBlocking(const QString& sql, bool simple) override
    {
        // The statement is logged before the answer is asked for, so one whose answer throws still
        // appears in calls.
        m_script.add(QString::number(m_number) + QStringLiteral(": ") + sql);
        return m_script.answer(m_number, sql, simple);
    }
    void closeBlocking() override { m_script.add(QStringLiteral("close ") + QString::number(m_number)); }

private:
    Script& m_script;
    int m_number;
};

class DbPool : public ::testing::Test {
protected:
    // The callbacks capture the fixture and read its members when called. A test therefore moves
    // the clock by assigning now, and swaps answer or failOpen after the pool exists.
    DbPool()
        : pool(DBPool::Options{
              .caBundle = {},
              .now = [this] { return now; },
              .open = [this](DBEndpoint) -> QCoro::Task<std::unique_ptr<DBSession>> {
                  // The two hops make every open suspend, which leaves room for a second call to
                  // arrive while the first open is pending. Coming back to the main thread keeps
                  // the counting there.
                  co_await resumeOnWorker(); // a real open waits on the network
                  co_await resumeOnMainThread();
                  if (script.failOpen)
                      script.failOpen();
                  const int number = ++script.opened;
                  script.add(QStringLiteral("open ") + QString::number(number));
                  co_return std::make_unique<ScriptedSession>(script, number);
              },
          })
    {
        endpoint.id = QUuid::createUuid();
        endpoint.kind = ConnectionKind::Postgres;
        endpoint.label = QStringLiteral("orders");
        endpoint.signature = QStringLiteral("db|5432|app|orders|false||1700000000");
    }
    // Sessions log their close into script, so the pool is emptied here, in the destructor body,
    // while all members are still alive.
    ~DbPool() override { QCoro::waitFor(pool.closeAllNow()); }

    DBResult run(const QString& sql, bool simple = true) { return QCoro::waitFor(pool.run(endpoint, sql, simple)); }
    // Turns the outcome into text: the error if there was one, else "no failure", so a test can
    // compare both cases as strings.
    QString failure(const QString& sql, bool simple)
    {
        return test::settle(pool.run(endpoint, sql, simple)).error.value_or(QStringLiteral("no failure"));
    }

    // Declared before pool, as is now, because members are destroyed in reverse order: the pool
    // and its callbacks go first.
    Script script;
    QDateTime now = kStart;
    DBPool pool;
    DBEndpoint endpoint;
};

TEST_F(DbPool, ReusesWhileTheSignatureHolds)
{
    run(QStringLiteral("SELECT 1"));
    run(QStringLiteral("SELECT 2"));
    // The id stays the same and only the signature changes. The old session must be closed before
    // its successor opens, which the order "close 1", "open 2" checks.
    endpoint.signature += QStringLiteral("5"); // the connection was saved again
    run(QStringLiteral("SELECT 3"));
    EXPECT_EQ(script.calls, (QStringList{"open 1", "1: SELECT 1", "1: SELECT 2", "close 1", "open 2", "2: SELECT 3"}));
}

TEST_F(DbPool, TwoFirstCallsAtOnceOpenOneSession)
{
    // Neither call is awaited until both have started, so the second finds no finished session and
    // has to share the first one's pending open.
    auto a = pool.run(endpoint, QStringLiteral("SELECT 1"), true);
    auto b = pool.run(endpoint, QStringLiteral("SELECT 2"), true);
    QCoro::waitFor(a);
    QCoro::waitFor(b);
    EXPECT_EQ(script.opened, 1);
    EXPECT_EQ(pool.openSessions(), 1);
}

TEST_F(DbPool, ReadsAreRetriedOnceOnALostConnection)
{
    // Upper case RESET here and lower case reset in NeverAThirdAttempt both expect a retry, so
    // case must not matter. The last text names a table but contains "closed", and the same retry
    // is expected for it.
    const QStringList words{"server closed the connection unexpectedly", "Connection RESET by peer", "unexpected EOF",
                            "Broken pipe", "MySQL server has gone away", "Lost connection to server during query",
                            "relation \"closed_orders\" does not exist"};
    for (const QString& word : words) {
        script.calls.clear();
        script.answer = [word](int session, const QString&, bool) -> DBResult {
            // Odd sessions fail and even ones answer: session 1 loses the connection and session 2
            // serves the retry.
            if (session % 2 == 1)
                throw DBError::server(word);
            return DBResult{};
        };
        // Numbering restarts so that each round's first session is odd again. Closing the previous
        // round's session 2 logs "close 2", which is why calls is cleared once more afterwards.
        script.opened = 0;
        QCoro::waitFor(pool.closeAllNow());
        script.calls.clear();
        EXPECT_EQ(failure(QStringLiteral("SELECT 1"), true), QStringLiteral("no failure")) << word.toStdString();
        EXPECT_EQ(script.calls, (QStringList{"open 1", "1: SELECT 1", "close 1", "open 2", "2: SELECT 1"})) << word.toStdString();
    }
}

TEST_F(DbPool, NeverAThirdAttempt)
{
    // Every session fails, so the retry on session 2 fails too and its error reaches the caller.
    // The expected list has no "open 3".
    script.answer = [](int, const QString&, bool) -> DBResult { throw DBError::server(QStringLiteral("connection reset")); };
    EXPECT_EQ(failure(QStringLiteral("SELECT 1"), true), QStringLiteral("connection reset"));
    EXPECT_EQ(script.calls, (QStringList{"open 1", "1: SELECT 1", "close 1", "open 2", "2: SELECT 1"}));
}

TEST_F(DbPool, OtherFailuresAndSentChangesAreNotRetried)
{
    // The UPDATE fails with a text that gets a read retried, but it runs with simple false and the
    // server may already have applied it. The syntax error isn't retried although it is a read.
    script.answer = [](int, const QString& sql, bool) -> DBResult {
        if (sql.startsWith(QStringLiteral("UPDATE")))
            throw DBError::server(QStringLiteral("server closed the connection unexpectedly"));
        throw DBError::server(QStringLiteral("syntax error at or near \"SELEC\""));
    };
    EXPECT_EQ(failure(QStringLiteral("SELEC 1"), true), QStringLiteral("syntax error at or near \"SELEC\""));
    EXPECT_EQ(failure(QStringLiteral("UPDATE t SET x = 1"), false), QStringLiteral("server closed the connection unexpectedly"));
    // One open and no close: session 1 stays in the pool after both failures, so the next part
    // starts on it without an open.
    EXPECT_EQ(script.calls, (QStringList{"open 1", "1: SELEC 1", "1: UPDATE t SET x = 1"}));

    // A change the session knew it never sent goes once more, on a new session.
    script.calls.clear();
    script.answer = [](int session, const QString&, bool) -> DBResult {
        // notSent is what allows the repeat: the change can't have taken effect, so running it on
        // session 2 can't apply it twice.
        if (session == 1)
            throw DBError::notSent(QStringLiteral("The connection to PostgreSQL was closed."));
        DBResult result;
        result.affected = 1;
        return result;
    };
    EXPECT_EQ(run(QStringLiteral("UPDATE t SET x = 2"), false).affected, 1);
    EXPECT_EQ(script.calls, (QStringList{"1: UPDATE t SET x = 2", "close 1", "open 2", "2: UPDATE t SET x = 2"}));
}

TEST_F(DbPool, TransactionsRollBackAndKeepTheFirstError)
{
    // Both B and ROLLBACK throw, and the caller must see "B failed", not the rollback's error. C
    // is never sent. Each statement, BEGIN and ROLLBACK included, must arrive with simple false.
    script.answer = [](int, const QString& sql, bool simple) -> DBResult {
        EXPECT_FALSE(simple);
        if (sql == QStringLiteral("B") || sql == QStringLiteral("ROLLBACK"))
            throw DBError::server(sql + QStringLiteral(" failed"));
        return DBResult{};
    };
    EXPECT_EQ(test::settleVoid(pool.transaction(endpoint, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")})), QStringLiteral("B failed"));
    EXPECT_EQ(script.calls, (QStringList{"open 1", "1: BEGIN", "1: A", "1: B", "1: ROLLBACK", "close 1"}));
    EXPECT_EQ(pool.openSessions(), 0);

    script.calls.clear();
    // The kind decides the opening statement: BEGIN for Postgres, START TRANSACTION for MySQL. A
    // committed transaction closes its session too, as "close 2" shows.
    endpoint.kind = ConnectionKind::Mysql;
    QCoro::waitFor(pool.transaction(endpoint, {QStringLiteral("A")}));
    EXPECT_EQ(script.calls, (QStringList{"open 2", "2: START TRANSACTION", "2: A", "2: COMMIT", "close 2"}));
}

TEST_F(DbPool, ClosesIdleSessionsFromAPoolThread)
{
    // Same signature but another id, so it must get a session of its own rather than share session
    // 1.
    DBEndpoint other = endpoint;
    other.id = QUuid::createUuid();
    run(QStringLiteral("SELECT 1")); // session 1, used at the start
    now = kStart.addSecs(2);
    QCoro::waitFor(pool.run(other, QStringLiteral("SELECT 2"), true)); // session 2, two seconds later
    // Session 1 has now been idle 601 seconds, over the limit of 600, and session 2 only 601 - 2 =
    // 599, so just the first may be closed.
    now = kStart.addSecs(601);
    // The hub's sweep blocks a pool thread on the future while the main thread runs.
    QFuture<void> swept = QtConcurrent::run([this] { pool.closeIdle(600).waitForFinished(); });
    // qWaitFor keeps the main event loop turning, so closing work that needs the main thread can
    // finish. Blocking on swept here could leave both threads waiting for each other.
    ASSERT_TRUE(QTest::qWaitFor([&] { return swept.isFinished(); }, 10000));
    EXPECT_EQ(pool.openSessions(), 1);
    EXPECT_TRUE(script.calls.contains(QStringLiteral("close 1")));
    EXPECT_FALSE(script.calls.contains(QStringLiteral("close 2")));
}

TEST_F(DbPool, OnlySqlKindsOpen)
{
    // The kind has to be checked before the open callback runs, so opened stays 0. The message
    // names the connection by its label.
    endpoint.kind = ConnectionKind::Elasticsearch;
    EXPECT_EQ(failure(QStringLiteral("SELECT 1"), true), QStringLiteral("orders is not a SQL database."));
    EXPECT_EQ(script.opened, 0);
}

TEST_F(DbPool, AFailedOpenStoresNothing)
{
    // The error must reach the caller unchanged, and no half-made entry may count as an open
    // session.
    script.failOpen = [] { throw DBError::server(QStringLiteral("password authentication failed for user \"app\"")); };
    EXPECT_EQ(failure(QStringLiteral("SELECT 1"), true), QStringLiteral("password authentication failed for user \"app\""));
    EXPECT_EQ(pool.openSessions(), 0);
}

} // namespace
} // namespace tmk
