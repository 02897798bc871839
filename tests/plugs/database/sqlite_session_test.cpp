// The SQLite session on real files: opening, cells, the row cap, the counts, the read-only guard.
#include "DbTest.h"
#include "plugs/database/DBError.h"
#include "plugs/database/SQLLiterals.h"
#include "plugs/database/SQLiteSession.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

namespace tmk {
namespace {

// Gives each test a new database file with one empty table. Statements go through change() or
// read(), which differ in the simple flag: true takes the read-only path, false the prepared one
// that also reports counts.
class SqliteSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("t.db"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)); // an empty file is an empty database
        file.close();
        // Opening refuses a path with no file, which is why the empty file is created first.
        session = SQLiteSession::open(path);
        change("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, data BLOB)");
    }
    void TearDown() override
    {
        // TearDown also runs when an ASSERT has stopped SetUp early, and then there is no session
        // to close.
        if (session)
            QCoro::waitFor(session->close());
    }

    DBResult run(const QString& sql, bool simple) { return QCoro::waitFor(session->run(sql, simple)); }
    DBResult change(const char* sql) { return run(QString::fromUtf8(sql), false); }
    DBResult read(const char* sql) { return run(QString::fromUtf8(sql), true); }
    // Turns a thrown error into its text. A statement that succeeds yields "no failure", so an
    // unexpected success shows up as a mismatch.
    QString failure(const QString& sql, bool simple)
    {
        return test::settle(session->run(sql, simple)).error.value_or(QStringLiteral("no failure"));
    }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<SQLiteSession> session;
};

TEST_F(SqliteSession, OpeningNeverCreatesAFile)
{
    // The path is given with "~" but the error must show it with the home folder filled in.
    const QString missing = QDir::homePath() + QStringLiteral("/nothing.db");
    try {
        SQLiteSession::open(QStringLiteral("~/nothing.db"));
        FAIL() << "opened a missing file";
    } catch (const DBError& error) {
        EXPECT_EQ(error.text(), QStringLiteral("No SQLite file at ") + missing + QStringLiteral("."));
    }
    EXPECT_FALSE(QFile::exists(missing));

    const QString notDatabase = dir.filePath(QStringLiteral("junk.db"));
    QFile junk(notDatabase);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // Filled with bytes that are no SQLite header; an empty file would have passed as an empty
    // database.
    junk.write(QByteArray(4096, 'j'));
    junk.close();
    auto opened = SQLiteSession::open(notDatabase); // SQLite reads the header only on first use
    EXPECT_EQ(test::settle(opened->run(QStringLiteral("SELECT * FROM sqlite_master"), true)).error, QStringLiteral("file is not a database"));
    QCoro::waitFor(opened->close());
}

TEST_F(SqliteSession, CellsColumnsAndCounts)
{
    // The ids are assigned as 1, 2 and 3. The rows cover a blob with bytes, an empty blob and a
    // NULL in the same column.
    change("INSERT INTO t (name, data) VALUES ('a', x'01ab'), (NULL, x''), ('c', NULL)");
    const DBResult rows = read("SELECT id, name, data, 2.5 AS r FROM t ORDER BY id");
    EXPECT_EQ(rows.columns, (QStringList{"id", "name", "data", "r"}));
    ASSERT_EQ(rows.rows.size(), 3);
    EXPECT_EQ(rows.rows[0], (DBResult::Row{QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("0x01ab"), QStringLiteral("2.5")}));
    // NULL is an absent cell, while the empty blob in the next column reads as "0x", so the two
    // stay apart.
    EXPECT_EQ(rows.rows[1][1], std::nullopt);
    EXPECT_EQ(rows.rows[1][2], QStringLiteral("0x"));
    EXPECT_EQ(rows.rows[2][2], std::nullopt);
    // The arguments are row and column. The flag is what tells a blob's "0x01ab" from a text cell
    // with the same characters.
    EXPECT_TRUE(rows.isHex(0, 2));
    EXPECT_TRUE(rows.isHex(1, 2));
    EXPECT_FALSE(rows.isHex(0, 1));
    EXPECT_FALSE(rows.affected);
    EXPECT_FALSE(rows.lastInsertId);

    // No row comes back, yet the column names must still be there.
    const DBResult empty = read("SELECT 1 AS one WHERE 0");
    EXPECT_EQ(empty.columns, QStringList{"one"});
    EXPECT_TRUE(empty.rows.isEmpty());

    const DBResult inserted = change("INSERT INTO t (name) VALUES ('d')");
    // One row was added and its id follows the three rows inserted above, hence 4.
    EXPECT_EQ(inserted.affected, 1);
    EXPECT_EQ(inserted.lastInsertId, 4u);
    // A prepared SELECT reports the counts of the connection's previous change.
    const DBResult selected = change("SELECT name FROM t WHERE id = 4");
    EXPECT_EQ(selected.affected, 1);
    EXPECT_EQ(selected.lastInsertId, 4u);
}

TEST_F(SqliteSession, OnlyTheFirstStatementRuns)
{
    const DBResult result = change("INSERT INTO t (name) VALUES ('one'); INSERT INTO t (name) VALUES ('two')");
    EXPECT_EQ(result.affected, 1);
    // The second INSERT is dropped without an error: both the affected count and the table show a
    // single row.
    EXPECT_EQ(read("SELECT count(*) FROM t").rows[0][0], QStringLiteral("1"));
}

TEST_F(SqliteSession, StopsAfterOneRowBeyondTheCap)
{
    // The recursive query fills ids 1 to 150000 in one statement, well past the cap.
    change("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150000) INSERT INTO t (id) SELECT i FROM n");
    // With a cap of 100000 rows, reading stops at 100001; the one extra row shows that the result
    // was longer than the cap.
    EXPECT_EQ(read("SELECT id FROM t").rows.size(), 100001);
}

TEST_F(SqliteSession, ReadsCannotWrite)
{
    change("INSERT INTO t (name) VALUES ('keep')");
    // The INSERT with RETURNING yields rows as a SELECT does, so a check for returned rows would
    // let it through; it must be refused like the others.
    for (const char* sql : {"DELETE FROM t", "INSERT INTO t (name) VALUES ('x') RETURNING id", "UPDATE t SET name = 'gone'"}) {
        EXPECT_EQ(failure(QString::fromUtf8(sql), true), QStringLiteral("attempt to write a readonly database")) << sql;
    }
    EXPECT_EQ(read("SELECT name FROM t").rows, (QList<DBResult::Row>{{QStringLiteral("keep")}}));
    // The session is writable again after a failed read.
    EXPECT_EQ(change("UPDATE t SET name = 'new'").affected, 1);
    // A syntax error on the read path keeps SQLite's own text and is not reported as a refused
    // write.
    EXPECT_EQ(failure(QStringLiteral("SELEC 1"), true), QStringLiteral("near \"SELEC\": syntax error"));
}

TEST_F(SqliteSession, LiteralsReadBackUnchanged)
{
    // Each value could be changed by wrong quoting: a single quote, a backslash, a line feed, a
    // character of four UTF-8 bytes, and text that looks like a blob literal. The empty string and
    // NULL come last because they must not turn into each other.
    const QList<std::optional<QString>> values{
        QStringLiteral("O'Brien"), QStringLiteral("back\\slash"), QStringLiteral("line\nfeed"),
        QString::fromUtf8("\xF0\x9F\x98\x80 emoji"), QStringLiteral("0x41"), QString(), std::nullopt,
    };
    for (const std::optional<QString>& value : values) {
        const DBResult result = run(QStringLiteral("SELECT ") + cellLiteral(value, false, ConnectionKind::Sqlite), true);
        EXPECT_EQ(result.rows[0][0], value) << (value ? value->toStdString() : "NULL");
    }
    // With the hex flag set, the same kind of text is written as a blob literal, so it reads back
    // as bytes and is marked as hex, unlike "0x41" above.
    const DBResult bytes = run(QStringLiteral("SELECT ") + cellLiteral(QStringLiteral("0x01ab"), true, ConnectionKind::Sqlite), true);
    EXPECT_EQ(bytes.rows[0][0], QStringLiteral("0x01ab"));
    EXPECT_TRUE(bytes.isHex(0, 0));
}

} // namespace
} // namespace tmk
