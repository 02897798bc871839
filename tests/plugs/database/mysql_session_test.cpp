// The MySQL session against the run's real MariaDB: result forms in both modes, counts, the
// plain re-run of what the server can't prepare, errors, encodings, the read-only guard,
// passwords, TLS, and literals in both backslash modes.
#include "DbTest.h"
#include "SqlServers.h"
#include "plugs/database/DBPool.h"
#include "plugs/database/MySQLSession.h"
#include "plugs/database/ResultRender.h"
#include "plugs/database/SQLLiterals.h"
#include "support/LogCapture.h"

#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

namespace tmk {
namespace {

using test::serverEndpoint;

// Runs the MySQL session against a live server, each test in a database of its own. SetUp opens
// admin, creates a freshly named database, connects session to it and seeds table t with the ids 1
// and 2, which the expected counts and ids build on. The helpers wait for the asynchronous call
// and unwrap its outcome, where an error and a value are separate optionals. The flag passed to
// run picks the path: true goes through the read-only guard, false may write. TearDown closes
// session before admin drops the database.
class MysqlSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::sqlServersRunning());
        admin = connect(serverEndpoint(ConnectionKind::Mysql, QString()));
        ASSERT_TRUE(admin);
        // The name is pasted into SQL without quotes here and in TearDown, so it has to be valid
        // as a bare identifier.
        database = test::freshName("t_");
        change(*admin, QStringLiteral("CREATE DATABASE ") + database);
        session = connect(serverEndpoint(ConnectionKind::Mysql, database));
        ASSERT_TRUE(session);
        // The columns cover the forms a cell can take: bytes shown as hex, a number, a date, and
        // text stored in latin1 that must be converted on the way in and out.
        change(*session, "CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20), b VARBINARY(8), d DOUBLE, ts DATETIME, "
                         "l VARCHAR(20) CHARACTER SET latin1)");
        // The second row is NULL in every column but its id and name, so a NULL can be told from
        // an empty text.
        change(*session, "INSERT INTO t (name, b, d, ts, l) VALUES ('a', x'01ab', 2.5, '2024-01-02 03:04:05', 'caf\xC3\xA9'), ('b', NULL, NULL, NULL, NULL)");
    }
    // GoogleTest calls this also when an ASSERT in SetUp stopped early, so either session may
    // still be null.
    void TearDown() override
    {
        if (session)
            QCoro::waitFor(session->close());
        if (admin) {
            // The outcome is dropped on purpose of settle alone: a failed DROP does not fail the
            // test, unlike the same statement sent through change.
            test::settle(admin->run(QStringLiteral("DROP DATABASE IF EXISTS ") + database, false));
            QCoro::waitFor(admin->close());
        }
    }

    // A failed connect is recorded but does not stop the test, and null comes back, so callers
    // assert on the pointer before using it.
    static std::unique_ptr<DBSession> connect(DBEndpoint endpoint, QString ca = test::testCA())
    {
        auto outcome = test::settle(MySQLSession::connect(std::move(endpoint), std::move(ca)));
        EXPECT_FALSE(outcome.error) << outcome.error.value_or(QString()).toStdString();
        return outcome.value ? std::move(*outcome.value) : nullptr;
    }
    // Gives the text "connected" when no error came back, so a test that expects a refusal fails
    // on an unexpected success instead of comparing with nothing.
    static QString connectError(DBEndpoint endpoint, QString ca = test::testCA())
    {
        return test::settle(MySQLSession::connect(std::move(endpoint), std::move(ca))).error.value_or(QStringLiteral("connected"));
    }
    // On an error the test is marked failed with the SQL in the message, and an empty DBResult is
    // returned in place of the missing value.
    static DBResult run(DBSession& on, const QString& sql, bool simple)
    {
        auto outcome = test::settle(on.run(sql, simple));
        EXPECT_FALSE(outcome.error) << sql.toStdString() << ": " << outcome.error.value_or(QString()).toStdString();
        return outcome.value.value_or(DBResult{});
    }
    static DBResult change(DBSession& on, const QString& sql) { return run(on, sql, false); }
    static DBResult change(DBSession& on, const char* sql) { return run(on, QString::fromUtf8(sql), false); }
    DBResult read(const QString& sql) { return run(*session, sql, true); }
    // Expects the statement to fail and hands back the server's text; a statement that succeeds
    // yields "no failure", which matches none of the expected messages.
    QString failure(const QString& sql, bool simple)
    {
        return test::settle(session->run(sql, simple)).error.value_or(QStringLiteral("no failure"));
    }

    std::unique_ptr<DBSession> admin;
    std::unique_ptr<DBSession> session;
    QString database;
};

TEST_F(MysqlSessionTest, ResultFormsInBothModes)
{
    const DBResult one = read(QStringLiteral("SELECT 1"));
    EXPECT_EQ(one.columns, QStringList{"1"});
    EXPECT_EQ(one.rows, (QList<DBResult::Row>{{QStringLiteral("1")}}));
    const DBResult empty = read(QStringLiteral("SELECT id, name FROM t WHERE 0"));
    EXPECT_EQ(empty.columns, (QStringList{"id", "name"}));
    // Only the last line of the rendered text is matched, and by pattern, because the milliseconds
    // differ from run to run.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\(0 rows, \\d+ ms\\)$")).match(renderText(empty).section(QLatin1Char('\n'), -1)).hasMatch());

    const QString sql = QStringLiteral("SELECT id, name, b, d, ts, l FROM t ORDER BY id");
    // Both paths must yield identical text cells, so a caller need not know which one produced a
    // result.
    for (bool simple : {true, false}) {
        const DBResult rows = run(*session, sql, simple);
        ASSERT_EQ(rows.rows.size(), 2) << simple;
        EXPECT_EQ(rows.rows[0], (DBResult::Row{QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("0x01ab"), QStringLiteral("2.5"),
                                               QStringLiteral("2024-01-02 03:04:05"), QString::fromUtf8("caf\xC3\xA9")}))
            << simple;
        // The flag tells real bytes from a text that merely reads 0x01ab; the name in column 1
        // must not carry it.
        EXPECT_TRUE(rows.isHex(0, 2)) << simple;
        EXPECT_FALSE(rows.isHex(0, 1)) << simple;
        EXPECT_EQ(rows.rows[1][2], std::nullopt);
    }
}

TEST_F(MysqlSessionTest, CountsAndTheInsertId)
{
    // The seeded rows hold the ids 1 and 2, so x, y and z get 3, 4 and 5. MySQL reports the first
    // id a multi-row insert generated, hence 3 and not 5. The UPDATE below then matches 2 + 3 = 5
    // rows although it changes no value.
    const DBResult inserted = change(*session, "INSERT INTO t (name) VALUES ('x'), ('y'), ('z')");
    EXPECT_EQ(inserted.affected, 3);
    EXPECT_EQ(inserted.lastInsertId, 3u) << "the first row added";
    EXPECT_EQ(renderText(inserted), QStringLiteral("OK, 3 rows affected, last insert id 3."));
    // Rows matched, not only rows whose values changed.
    EXPECT_EQ(change(*session, "UPDATE t SET name = name").affected, 5);
    // A change can return rows too: id 5 belongs to z, the last of the three inserted.
    const DBResult returning = change(*session, "DELETE FROM t WHERE id = 5 RETURNING name");
    EXPECT_EQ(returning.rows, (QList<DBResult::Row>{{QStringLiteral("z")}}));
}

TEST_F(MysqlSessionTest, WhatCantBePreparedRunsPlainly)
{
    // PREPARE itself is one of the statements the prepared protocol refuses (error 1295).
    EXPECT_EQ(renderText(change(*session, "PREPARE s FROM 'SELECT 1'")), QStringLiteral("OK."));
    // A prepared statement belongs to its session, so s is found only because both statements go
    // through the same one.
    EXPECT_EQ(renderText(change(*session, "EXECUTE s")), QStringLiteral("OK."));
}

TEST_F(MysqlSessionTest, ServerMessages)
{
    EXPECT_EQ(failure(QStringLiteral("SELECT * FROM missing"), true), QStringLiteral("Table '") + database + QStringLiteral(".missing' doesn't exist"));
    EXPECT_EQ(failure(QStringLiteral("INSERT INTO t (id) VALUES (1)"), false), QStringLiteral("Duplicate entry '1' for key 'PRIMARY'"));
    // Still two rows, which also shows that the session answers after two failed statements.
    EXPECT_EQ(read(QStringLiteral("SELECT count(*) FROM t")).rows[0][0], QStringLiteral("2"));
}

TEST_F(MysqlSessionTest, LocalhostReachesTheSavedPortOverTcp)
{
    DBEndpoint endpoint = serverEndpoint(ConnectionKind::Mysql, database);
    // MySQL client libraries take the name localhost as a request for the Unix socket, which would
    // ignore the port of the endpoint.
    endpoint.host = QStringLiteral("localhost");
    endpoint.username = QStringLiteral("root");
    // The account is not dropped afterwards, so IF NOT EXISTS lets a later run on the same server
    // pass.
    change(*admin, "CREATE USER IF NOT EXISTS 'root'@'localhost'");
    auto local = connect(endpoint);
    ASSERT_TRUE(local);
    EXPECT_EQ(run(*local, QStringLiteral("SELECT @@port"), true).rows[0][0], QString::number(endpoint.port));
    QCoro::waitFor(local->close());
}

TEST_F(MysqlSessionTest, ReadsCannotWrite)
{
    // The function hides an INSERT behind a SELECT, so looking at the statement's first word would
    // not catch it; the server's read-only transaction does.
    change(*session, "CREATE FUNCTION f() RETURNS INT MODIFIES SQL DATA BEGIN INSERT INTO t (name) VALUES ('f'); RETURN 1; END");
    EXPECT_EQ(failure(QStringLiteral("SELECT f()"), true), QStringLiteral("Cannot execute statement in a READ ONLY transaction"));
    EXPECT_EQ(failure(QStringLiteral("DELETE FROM t"), true), QStringLiteral("Cannot execute statement in a READ ONLY transaction"));
    // The second statement is refused as a syntax error, because the text is taken as one
    // statement and not split at the semicolon.
    EXPECT_TRUE(failure(QStringLiteral("SELECT 1; DELETE FROM t"), true).contains(QStringLiteral("You have an error in your SQL syntax")));
    EXPECT_EQ(read(QStringLiteral("SELECT count(*) FROM t")).rows[0][0], QStringLiteral("2"));
    EXPECT_FALSE(read(QStringLiteral("SHOW TABLES")).rows.isEmpty());
    EXPECT_FALSE(read(QStringLiteral("EXPLAIN SELECT * FROM t")).rows.isEmpty());
    EXPECT_EQ(change(*session, "DELETE FROM t WHERE id = 2").affected, 1) << "the session is writable after a failed read";
}

TEST_F(MysqlSessionTest, PasswordsReachTheServerAndNothingElse)
{
    const QString user = test::freshName("u_");
    const QString secret = QStringLiteral("s3cr3t-") + test::freshName("p");
    change(*admin, QStringLiteral("CREATE USER '") + user + QStringLiteral("'@'127.0.0.1' IDENTIFIED BY ") + quoteLiteral(secret, true));
    change(*admin, QStringLiteral("GRANT ALL ON ") + database + QStringLiteral(".* TO '") + user + QStringLiteral("'@'127.0.0.1'"));
    // Capturing starts after CREATE USER, whose text contains the password, so the check covers
    // what connecting and reading log.
    test::LogCapture log("tmk.sql");
    auto good = connect(serverEndpoint(ConnectionKind::Mysql, database, user, secret));
    ASSERT_TRUE(good);
    EXPECT_EQ(run(*good, QStringLiteral("SELECT count(*) FROM t"), true).rows[0][0], QStringLiteral("2"));
    QCoro::waitFor(good->close());
    // The wrong password contains the right one, so the search of the log below covers the refused
    // attempt as well.
    const QString wrong = connectError(serverEndpoint(ConnectionKind::Mysql, database, user, QStringLiteral("not-") + secret));
    EXPECT_EQ(wrong, QStringLiteral("Access denied for user '") + user + QStringLiteral("'@'localhost' (using password: YES)"));
    EXPECT_FALSE(log.lines().join(QLatin1Char('\n')).contains(secret));
    change(*admin, QStringLiteral("DROP USER '") + user + QStringLiteral("'@'127.0.0.1'"));
}

// The server drops the pooled session while it sits idle (KILL from another session): the next
// change finds the socket closed before sending, so it runs once on a fresh session.
TEST_F(MysqlSessionTest, AKilledSessionIsReopenedAndAChangeAppliedOnce)
{
    DBPool pool(DBPool::Options{test::testCA(), {}, {}});
    const DBEndpoint endpoint = serverEndpoint(ConnectionKind::Mysql, database);
    // The pool hands its idle session to this query, so the id read is that of the session the
    // next statement would get.
    auto killPooledSession = [&] {
        const QString id = test::settle(pool.run(endpoint, QStringLiteral("SELECT CONNECTION_ID()"), true)).value->rows[0][0].value();
        change(*admin, QStringLiteral("KILL ") + id);
        // KILL can return before the session is gone. The loop polls for up to 200 × 10 ms, about
        // 2 seconds, so that the next statement meets a closed socket and not one about to close.
        for (int i = 0; i < 200; ++i) {
            if (run(*admin, QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = ") + id, true).rows[0][0] == QStringLiteral("0"))
                break;
            QThread::msleep(10);
        }
    };

    killPooledSession();
    auto changed = test::settle(pool.run(endpoint, QStringLiteral("INSERT INTO t (name) VALUES ('once')"), false));
    EXPECT_EQ(changed.error, std::nullopt);
    EXPECT_EQ(changed.value.value_or(DBResult{}).affected, 1);
    // Counted through the fixture's own session: a change sent twice would give 2.
    EXPECT_EQ(read(QStringLiteral("SELECT COUNT(*) FROM t WHERE name = 'once'")).rows[0][0], QStringLiteral("1"));

    killPooledSession();
    auto readAfter = test::settle(pool.run(endpoint, QStringLiteral("SELECT COUNT(*) FROM t"), true));
    EXPECT_EQ(readAfter.error, std::nullopt);
    // Two seeded rows plus the one inserted make 3. The value calls give a default when there is
    // no row, so a failed read shows up as a mismatch.
    EXPECT_EQ(readAfter.value.value_or(DBResult{}).rows.value(0).value(0), QStringLiteral("3"));
    EXPECT_EQ(pool.openSessions(), 1);
    QCoro::waitFor(pool.closeAllNow());
}

TEST_F(MysqlSessionTest, Tls)
{
    const QString cipher = QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'");
    DBEndpoint endpoint = serverEndpoint(ConnectionKind::Mysql, database);
    endpoint.tls = true;
    auto secure = connect(endpoint);
    ASSERT_TRUE(secure);
    // SHOW STATUS answers with name and value, so the cipher is in column 1; it is empty on an
    // unencrypted connection.
    EXPECT_FALSE(run(*secure, cipher, true).rows[0][1].value_or(QString()).isEmpty());
    QCoro::waitFor(secure->close());
    // The server's certificate is accepted with the test CA but not with the system's bundle, so
    // the CA argument really decides.
    EXPECT_NE(connectError(endpoint, DBPool::systemCABundle), QStringLiteral("connected"));
    DBEndpoint plain = serverEndpoint(ConnectionKind::Mysql, QString());
    plain.port = test::serverVariable("TMK_TEST_MYSQL_PLAIN_PORT").toLongLong();
    plain.tls = true;
    EXPECT_NE(connectError(plain), QStringLiteral("connected")) << "a server without TLS is refused";
    EXPECT_EQ(run(*session, cipher, true).rows[0][1], QString()) << "tls false never negotiates";
}

TEST_F(MysqlSessionTest, LiteralsReadBackInBothBackslashModes)
{
    // The text 0x41 must come back as four characters, not as the byte it would mean unquoted, and
    // the missing value must come back as NULL.
    const QList<std::optional<QString>> values{
        QStringLiteral("O'Brien"), QStringLiteral("back\\slash"), QStringLiteral("quote\\'mix"), QStringLiteral("line\nfeed"),
        QString::fromUtf8("\xF0\x9F\x98\x80 emoji"), QStringLiteral("0x41"), QString(), std::nullopt,
    };
    // cellLiteral is not told the mode, so one literal has to work in both. Take back\slash:
    // quoted as it is, the first mode would swallow the backslash; with it doubled, the second
    // mode would return two.
    for (const char* mode : {"SET SESSION sql_mode = ''", "SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'"}) {
        change(*session, mode);
        for (const std::optional<QString>& value : values)
            EXPECT_EQ(read(QStringLiteral("SELECT ") + cellLiteral(value, false, ConnectionKind::Mysql)).rows[0][0], value) << mode;
        const DBResult bytes = read(QStringLiteral("SELECT ") + cellLiteral(QStringLiteral("0x01ab"), true, ConnectionKind::Mysql));
        EXPECT_EQ(bytes.rows[0][0], QStringLiteral("0x01ab")) << mode;
    }
}

} // namespace
} // namespace tmk
