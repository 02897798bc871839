// The PostgreSQL session against the run's real server: result forms, counts, errors, encodings,
// the read-only guard of reads, passwords, TLS, and a backend killed under the pool.
#include "DbTest.h"
#include "SqlServers.h"
#include "plugs/database/DBError.h"
#include "plugs/database/DBPool.h"
#include "plugs/database/PostgresSession.h"
#include "plugs/database/ResultRender.h"
#include "plugs/database/SQLLiterals.h"
#include "support/LogCapture.h"

#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

namespace tmk {
namespace {

using test::serverEndpoint;

// Runs the PostgreSQL session against a live server, each test in a database of its own. SetUp
// connects admin to the postgres database, creates a freshly named one, connects session to it and
// seeds table t with the ids 1 and 2, which later counts rely on. The helpers wait for the
// asynchronous call and unwrap its outcome: change may write, read goes through the read-only
// guard, and failure and connectError return the error text. TearDown closes session first and
// then drops the database through admin.
class PostgresSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::sqlServersRunning());
        // PostgreSQL refuses to drop the database a session is connected to, so admin stays in
        // another one than the tests use.
        admin = connect(serverEndpoint(ConnectionKind::Postgres, QStringLiteral("postgres")));
        ASSERT_TRUE(admin);
        // The name goes into SQL unquoted, where PostgreSQL folds it to lower case, but is used as
        // it stands when connecting, so it must be lower case already.
        database = test::freshName("t_");
        // CREATE DATABASE is refused inside a transaction block, so this also relies on the path
        // for changes sending the statement without one.
        change(*admin, QStringLiteral("CREATE DATABASE ") + database);
        session = connect(serverEndpoint(ConnectionKind::Postgres, database));
        ASSERT_TRUE(session);
        change(*session, "CREATE TABLE t (id serial PRIMARY KEY, name varchar(20), b bytea, d double precision, ts timestamp)");
        // The C++ escape leaves \x01ab in the SQL, the hex input form of bytea, which stores the
        // two bytes 01 and ab.
        change(*session, "INSERT INTO t (name, b, d, ts) VALUES ('a', '\\x01ab', 2.5, '2024-01-02 03:04:05'), ('b', NULL, NULL, NULL)");
    }
    // Runs also after SetUp stopped at a failed ASSERT, hence the checks for null.
    void TearDown() override
    {
        if (session)
            QCoro::waitFor(session->close());
        if (admin) {
            // A plain DROP fails while another session is connected. FORCE ends such sessions, for
            // example one a test left open when an ASSERT stopped it. The outcome is not checked.
            test::settle(admin->run(QStringLiteral("DROP DATABASE IF EXISTS ") + database + QStringLiteral(" WITH (FORCE)"), false));
            QCoro::waitFor(admin->close());
        }
    }

    // Records a failed connect without stopping the test and returns null, so callers assert on
    // the pointer first.
    static std::unique_ptr<DBSession> connect(DBEndpoint endpoint, QString ca = test::testCA())
    {
        auto outcome = test::settle(PostgresSession::connect(std::move(endpoint), std::move(ca)));
        EXPECT_FALSE(outcome.error) << outcome.error.value_or(QString()).toStdString();
        return outcome.value ? std::move(*outcome.value) : nullptr;
    }
    // Returns "connected" when there was no error, so an unexpected success fails the comparison
    // with a readable text.
    static QString connectError(DBEndpoint endpoint, QString ca = test::testCA())
    {
        return test::settle(PostgresSession::connect(std::move(endpoint), std::move(ca))).error.value_or(QStringLiteral("connected"));
    }
    // An error marks the test as failed and names the SQL; the caller then goes on with an empty
    // DBResult.
    static DBResult change(DBSession& on, const QString& sql)
    {
        auto outcome = test::settle(on.run(sql, false));
        EXPECT_FALSE(outcome.error) << sql.toStdString() << ": " << outcome.error.value_or(QString()).toStdString();
        return outcome.value.value_or(DBResult{});
    }
    static DBResult change(DBSession& on, const char* sql) { return change(on, QString::fromUtf8(sql)); }
    DBResult read(const QString& sql)
    {
        auto outcome = test::settle(session->run(sql, true));
        EXPECT_FALSE(outcome.error) << sql.toStdString() << ": " << outcome.error.value_or(QString()).toStdString();
        return outcome.value.value_or(DBResult{});
    }
    // Runs on the fixture's session, so a test can go on to check that the same session still
    // works after the error.
    QString failure(const QString& sql, bool simple)
    {
        return test::settle(session->run(sql, simple)).error.value_or(QStringLiteral("no failure"));
    }

    std::unique_ptr<DBSession> admin;
    std::unique_ptr<DBSession> session;
    QString database;
};

TEST_F(PostgresSessionTest, ResultForms)
{
    const DBResult one = read(QStringLiteral("SELECT 1"));
    // PostgreSQL itself gives this name to a result column that has none.
    EXPECT_EQ(one.columns, QStringList{"?column?"});
    EXPECT_EQ(one.rows, (QList<DBResult::Row>{{QStringLiteral("1")}}));
    // A boolean arrives in the server's short output form, t. Casting it to text in SQL gives true
    // instead, which is what the TLS test compares with.
    EXPECT_EQ(read(QStringLiteral("SELECT true")).rows[0][0], QStringLiteral("t"));
    const DBResult empty = read(QStringLiteral("SELECT id, name FROM t WHERE false"));
    EXPECT_EQ(empty.columns, (QStringList{"id", "name"}));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\(0 rows, \\d+ ms\\)$")).match(renderText(empty).section(QLatin1Char('\n'), -1)).hasMatch());

    const DBResult rows = read(QStringLiteral("SELECT name, b, d, ts FROM t ORDER BY id"));
    EXPECT_EQ(rows.rows[0], (DBResult::Row{QStringLiteral("a"), QStringLiteral("0x01ab"), QStringLiteral("2.5"), QStringLiteral("2024-01-02 03:04:05")}));
    EXPECT_TRUE(rows.isHex(0, 1));
    EXPECT_EQ(rows.rows[1], (DBResult::Row{QStringLiteral("b"), std::nullopt, std::nullopt, std::nullopt}));
    // The server's completion tag for a SELECT carries a row count too, but it must not be
    // reported as rows affected.
    EXPECT_FALSE(rows.affected);
}

TEST_F(PostgresSessionTest, ChangesReportRowsAndTheirValuesAsText)
{
    EXPECT_EQ(change(*session, "UPDATE t SET d = 1").affected, 2);
    // With RETURNING a change gives both a count and rows. The cells take the same text forms as
    // in a read: d, set to 1 just before, reads 1, and the bytes read 0x01ab with the hex flag
    // set.
    const DBResult returning = change(*session, "UPDATE t SET name = 'c' WHERE id = 1 RETURNING name, d, ts, b");
    EXPECT_EQ(returning.affected, 1);
    EXPECT_EQ(returning.rows, (QList<DBResult::Row>{{QStringLiteral("c"), QStringLiteral("1"), QStringLiteral("2024-01-02 03:04:05"), QStringLiteral("0x01ab")}}));
    EXPECT_TRUE(returning.isHex(0, 3));
    EXPECT_FALSE(returning.lastInsertId) << "PostgreSQL has no insert id";
    EXPECT_EQ(renderText(change(*session, "DELETE FROM t WHERE id = 2")), QStringLiteral("OK, 1 row affected."));
}

TEST_F(PostgresSessionTest, ServerMessagesWithDetailOnlyWhenSent)
{
    EXPECT_EQ(failure(QStringLiteral("SELECT * FROM missing"), true), QStringLiteral("relation \"missing\" does not exist"));
    // When the server sends a detail, it follows the message in parentheses; the missing table
    // above has none, so no empty pair may appear.
    EXPECT_EQ(failure(QStringLiteral("INSERT INTO t (id) VALUES (1)"), false),
              QStringLiteral("duplicate key value violates unique constraint \"t_pkey\" (Key (id)=(1) already exists.)"));
    EXPECT_EQ(read(QStringLiteral("SELECT count(*) FROM t")).rows[0][0], QStringLiteral("2")) << "usable after failures";
}

TEST_F(PostgresSessionTest, Latin1TextArrivesIntact)
{
    const QString latin = test::freshName("l_");
    // A database whose encoding differs from the default template's has to be copied from
    // template0, and the C locale goes with any encoding.
    change(*admin, QStringLiteral("CREATE DATABASE ") + latin + QStringLiteral(" ENCODING 'LATIN1' TEMPLATE template0 LC_COLLATE 'C' LC_CTYPE 'C'"));
    auto other = connect(serverEndpoint(ConnectionKind::Postgres, latin));
    ASSERT_TRUE(other);
    change(*other, "CREATE TABLE l (s text)");
    change(*other, QString::fromUtf8("INSERT INTO l VALUES ('caf\xC3\xA9 \xC3\xBC\xC3\x9F')"));
    // The é is stored as the single byte E9 but must be sent to the client as C3 A9. By default a
    // client receives the database's own encoding, so this holds only if the session asks for
    // UTF-8.
    EXPECT_EQ(test::settle(other->run(QStringLiteral("SELECT s FROM l"), true)).value->rows[0][0], QString::fromUtf8("caf\xC3\xA9 \xC3\xBC\xC3\x9F"));
    QCoro::waitFor(other->close());
    // TearDown knows only the fixture's database, so this one is dropped here, after its session
    // is closed.
    change(*admin, QStringLiteral("DROP DATABASE ") + latin + QStringLiteral(" WITH (FORCE)"));
}

TEST_F(PostgresSessionTest, LocalhostReachesTheSavedPortOverTcp)
{
    DBEndpoint endpoint = serverEndpoint(ConnectionKind::Postgres, database);
    endpoint.host = QStringLiteral("localhost");
    auto local = connect(endpoint);
    ASSERT_TRUE(local);
    // inet_server_port() is NULL over a Unix socket, so getting the port back proves a TCP
    // connection.
    EXPECT_EQ(test::settle(local->run(QStringLiteral("SELECT inet_server_port()::text"), true)).value->rows[0][0],
              QString::number(endpoint.port));
    QCoro::waitFor(local->close());
}

TEST_F(PostgresSessionTest, ReadsCannotWrite)
{
    change(*session, "CREATE SEQUENCE s");
    change(*session, "CREATE FUNCTION f() RETURNS int LANGUAGE sql AS 'INSERT INTO t (name) VALUES (''f'') RETURNING id'");
    struct Case {
        const char* sql;
        const char* error;
    };
    // All but the first are single statements that write although they begin like a query. The
    // first is stopped by the prepared protocol, which takes one command at a time, the others by
    // the read-only transaction. The DELETE inside WITH is reported as SELECT, because the server
    // names the outer command.
    const QList<Case> cases{
        {"SELECT 1; DELETE FROM t", "cannot insert multiple commands into a prepared statement"},
        {"WITH d AS (DELETE FROM t RETURNING id) SELECT id FROM d", "cannot execute SELECT in a read-only transaction"},
        {"SELECT nextval('s')", "cannot execute nextval() in a read-only transaction"},
        {"SELECT * INTO t2 FROM t", "cannot execute SELECT INTO in a read-only transaction"},
        {"SELECT f()", "cannot execute INSERT in a read-only transaction"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure(QString::fromUtf8(c.sql), true), QString::fromUtf8(c.error)) << c.sql;
    EXPECT_EQ(read(QStringLiteral("SELECT count(*) FROM t")).rows[0][0], QStringLiteral("2"));
    // Reads of the catalogue and EXPLAIN work inside the guard; changes work after it.
    EXPECT_FALSE(read(QStringLiteral("EXPLAIN SELECT * FROM t")).rows.isEmpty());
    // The setting reads on inside a read and off in the change below, so the guard covers one call
    // and does not linger on the session.
    EXPECT_EQ(read(QStringLiteral("SHOW transaction_read_only")).rows[0][0], QStringLiteral("on"));
    // Sequence values are not given back on rollback, so getting 1 shows that the refused nextval
    // above took none.
    EXPECT_EQ(change(*session, "SELECT nextval('s')").rows[0][0], QStringLiteral("1"));
    EXPECT_EQ(change(*session, "SHOW transaction_read_only").rows[0][0], QStringLiteral("off"));
}

TEST_F(PostgresSessionTest, PasswordsReachTheServerAndNothingElse)
{
    const QString user = test::freshName("u_");
    const QString secret = QStringLiteral("s3cr3t-") + test::freshName("p");
    change(*admin, QStringLiteral("CREATE ROLE ") + user + QStringLiteral(" LOGIN PASSWORD ") + quoteLiteral(secret, false));
    // Starts after CREATE ROLE, whose text holds the password, so only logging from the connects
    // and the read is searched.
    test::LogCapture log("tmk.sql");
    auto good = connect(serverEndpoint(ConnectionKind::Postgres, database, user, secret));
    ASSERT_TRUE(good);
    // The new role is granted nothing on table t, so the query asks only who is connected.
    EXPECT_EQ(test::settle(good->run(QStringLiteral("SELECT current_user::text"), true)).value->rows[0][0], user);
    QCoro::waitFor(good->close());
    // This password contains the real one, so the two checks below would also find it if the
    // refused attempt were echoed.
    const QString wrong = connectError(serverEndpoint(ConnectionKind::Postgres, database, user, QStringLiteral("not-") + secret));
    EXPECT_TRUE(wrong.contains(QStringLiteral("password authentication failed for user \"") + user + QStringLiteral("\""))) << wrong.toStdString();
    EXPECT_FALSE(wrong.contains(secret));
    EXPECT_FALSE(log.lines().join(QLatin1Char('\n')).contains(secret));
    // Roles belong to the whole server and not to one database, so dropping the test database
    // would leave it behind.
    change(*admin, QStringLiteral("DROP ROLE ") + user);
}

TEST_F(PostgresSessionTest, Tls)
{
    // pg_stat_ssl has a row for each connection; filtering by the own backend makes the answer
    // speak for the session that asks.
    const QString sslQuery = QStringLiteral("SELECT ssl::text FROM pg_stat_ssl WHERE pid = pg_backend_pid()");
    DBEndpoint endpoint = serverEndpoint(ConnectionKind::Postgres, database);
    endpoint.tls = true;
    auto secure = connect(endpoint);
    ASSERT_TRUE(secure);
    EXPECT_EQ(test::settle(secure->run(sslQuery, true)).value->rows[0][0], QStringLiteral("true"));
    QCoro::waitFor(secure->close());

    // The name the user saved is checked, also when the address is a tunnel's local end.
    DBEndpoint tunnelled = endpoint;
    // Only the name to check changes, while host and port stay the same, so the two results that
    // follow depend on the certificate's names alone.
    tunnelled.serverName = QStringLiteral("db.test");
    auto named = connect(tunnelled);
    ASSERT_TRUE(named);
    QCoro::waitFor(named->close());
    tunnelled.serverName = QStringLiteral("other.test");
    EXPECT_TRUE(connectError(tunnelled).contains(QStringLiteral("does not match host name \"other.test\""))) << connectError(tunnelled).toStdString();

    // The name matches here and only the CA differs, so the refusal comes from the chain of trust.
    EXPECT_TRUE(connectError(endpoint, DBPool::systemCABundle).contains(QStringLiteral("certificate verify failed")))
        << connectError(endpoint, DBPool::systemCABundle).toStdString();

    DBEndpoint plain = endpoint;
    plain.port = test::serverVariable("TMK_TEST_PG_PLAIN_PORT").toLongLong();
    // The test database was created on the main server only, so the other server is asked for one
    // that PostgreSQL sets up by default.
    plain.database = QStringLiteral("postgres");
    EXPECT_TRUE(connectError(plain).contains(QStringLiteral("server does not support SSL"))) << connectError(plain).toStdString();

    EXPECT_EQ(test::settle(session->run(sslQuery, true)).value->rows[0][0], QStringLiteral("false")) << "tls false never negotiates";
}

// The server drops the pooled session's backend while it sits idle: the next statement, a change
// as well as a read, finds the session closed before sending, so it runs once on a fresh one.
TEST_F(PostgresSessionTest, AKilledBackendIsReopenedAndAChangeAppliedOnce)
{
    DBPool pool(DBPool::Options{test::testCA(), {}, {}});
    const DBEndpoint endpoint = serverEndpoint(ConnectionKind::Postgres, database);
    auto killPooledBackend = [&] {
        // Asked through the pool, which reuses its idle session, so this is the backend the next
        // pooled statement would have used.
        const QString pid = test::settle(pool.run(endpoint, QStringLiteral("SELECT pg_backend_pid()::text"), true)).value->rows[0][0].value();
        // True means that the signal was sent, not that the backend has ended.
        EXPECT_EQ(change(*admin, QStringLiteral("SELECT pg_terminate_backend(") + pid + QStringLiteral(")::text")).rows[0][0], QStringLiteral("true"));
        // The backend goes away a moment after the answer: wait until it is gone.
        for (int i = 0; i < 200; ++i) {
            // Polls at most 200 times, 10 ms apart, so about 2 seconds; a statement sent too early
            // could still reach the dying backend.
            if (change(*admin, QStringLiteral("SELECT count(*)::text FROM pg_stat_activity WHERE pid = ") + pid).rows[0][0] == QStringLiteral("0"))
                break;
            QThread::msleep(10);
        }
    };

    killPooledBackend();
    auto changed = test::settle(pool.run(endpoint, QStringLiteral("INSERT INTO t (name) VALUES ('once')"), false));
    EXPECT_EQ(changed.error, std::nullopt);
    EXPECT_EQ(changed.value.value_or(DBResult{}).affected, 1);
    // Read outside the pool: 1 means the insert was neither lost nor repeated on the fresh
    // session.
    EXPECT_EQ(read(QStringLiteral("SELECT count(*) FROM t WHERE name = 'once'")).rows[0][0], QStringLiteral("1"));

    killPooledBackend();
    auto readAfter = test::settle(pool.run(endpoint, QStringLiteral("SELECT count(*)::text FROM t"), true));
    EXPECT_EQ(readAfter.error, std::nullopt);
    // The two seeded rows and the one insert give 3. The value calls return a default for a
    // missing row, so an empty result fails here as a mismatch.
    EXPECT_EQ(readAfter.value.value_or(DBResult{}).rows.value(0).value(0), QStringLiteral("3"));
    // Two sessions were killed and replaced by now, so a count of 1 shows that the dead ones are
    // no longer held.
    EXPECT_EQ(pool.openSessions(), 1);
    // Closing is awaited while the pool still exists, and before TearDown drops the database its
    // session is connected to.
    QCoro::waitFor(pool.closeAllNow());
}

TEST_F(PostgresSessionTest, LiteralsReadBackUnchanged)
{
    // The text 0x41 must stay text and not turn into a byte, and a missing value must come back as
    // NULL and not as an empty text.
    const QList<std::optional<QString>> values{
        QStringLiteral("O'Brien"), QStringLiteral("back\\slash"), QStringLiteral("line\nfeed"),
        QString::fromUtf8("\xF0\x9F\x98\x80 emoji"), QStringLiteral("0x41"), QString(), std::nullopt,
    };
    for (const std::optional<QString>& value : values)
        EXPECT_EQ(read(QStringLiteral("SELECT ") + cellLiteral(value, false, ConnectionKind::Postgres)).rows[0][0], value);
    // With the flag set, the same kind of text stands for bytes: the literal has to produce 01 and
    // ab, which the session shows as 0x01ab again.
    const DBResult bytes = read(QStringLiteral("SELECT ") + cellLiteral(QStringLiteral("0x01ab"), true, ConnectionKind::Postgres));
    EXPECT_EQ(bytes.rows[0][0], QStringLiteral("0x01ab"));
}

} // namespace
} // namespace tmk
