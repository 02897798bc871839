// SQLite itself as the judge: what its parser says writes must be judged at least a write in
// the SQLite dialect, and the statements it finds must be the ones the inspector counts.
// Statements are only prepared, never run.
#include "BypassRows.h"
#include "safety/SQLInspector.h"

#include <QSet>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <vector>

using namespace tmk;
using namespace tmk::SQLInspector;

namespace {

struct OracleRow {
    QString text;
    bool mustPrepare; // written for the schema below
};

// Plain reads and SQLite's own ways of lexing, on the schema below.
const std::vector<OracleRow> kOwnRows{
    {"SELECT * FROM t", true},
    {"SELECT a, count(*) FROM t WHERE b = 'x' GROUP BY a", true},
    {"SELECT \"a\" FROM \"t\" -- note", true},
    {"WITH x AS (SELECT id FROM u) SELECT * FROM x", true},
    {"SELECT id FROM t WHERE id IN (SELECT id FROM u WHERE v > 2) ORDER BY id LIMIT 5", true},
    {"VALUES (1), (2)", true},
    {"EXPLAIN QUERY PLAN SELECT * FROM t", true},
    {"SELECT 1; SELECT 2;; -- end", true},
    {"/* only */ -- comments", true},
    {"SELECT 'a;b', \"it's\" FROM v", true},
    {"INSERT INTO t (a) VALUES (1)", true},
    {"UPDATE t SET a = 1 WHERE id = 2", true},
    {"REPLACE INTO u VALUES (1, 2)", true},
    {"INSERT INTO u VALUES (1, 2) ON CONFLICT DO NOTHING", true},
    {"CREATE TABLE n (x)", true},
    {"CREATE TEMP VIEW w AS SELECT * FROM t", true},
    {"DROP TABLE u", true},
    // Brackets quote names, backslashes are plain, block comments do not nest.
    {"SELECT [it's] FROM v; DELETE FROM t; SELECT ['] FROM v", true},
    {"SELECT 'a\\'; DELETE FROM t; SELECT '\\'", true},
    {"SELECT 1 /* /* */ ; DELETE FROM t; -- */", true},
    {"SELECT `a` FROM t; DELETE FROM u", true},
    {"SELECT id FROM t WHERE id = #a; DELETE FROM u", true}, // "#a" is a parameter to SQLite
    {"SELECT * FROM t WHERE a = $x; DELETE FROM t", true},
};

class SqliteOracle : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
        const char* schema = "CREATE TABLE t (id INTEGER PRIMARY KEY, a, b, x, pid);"
                             "CREATE TABLE u (id INTEGER PRIMARY KEY, v);"
                             "CREATE TABLE t2 (id);"
                             "CREATE TABLE v (\"it's\", \"'\");";
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(db, schema, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    }
    void TearDown() override { sqlite3_close_v2(db); }

    struct Prepared {
        bool ok = false;
        int statements = 0;
        bool writes = false;        // some statement is not read-only
        QStringList writingTexts;   // those statements' own texts
        QString error;
    };

    // Walks the prepare tails over the whole text, like a client that runs every statement.
    Prepared prepareAll(const QString& text)
    {
        Prepared out;
        const QByteArray utf8 = text.toUtf8();
        const char* tail = utf8.constData();
        const char* end = tail + utf8.size();
        while (tail < end) {
            sqlite3_stmt* stmt = nullptr;
            const char* next = nullptr;
            if (sqlite3_prepare_v2(db, tail, int(end - tail), &stmt, &next) != SQLITE_OK) {
                out.error = QString::fromUtf8(sqlite3_errmsg(db));
                return out;
            }
            if (stmt) {
                ++out.statements;
                if (!sqlite3_stmt_readonly(stmt)) {
                    out.writes = true;
                    out.writingTexts.append(QString::fromUtf8(sqlite3_sql(stmt)));
                }
                sqlite3_finalize(stmt);
            }
            if (next == tail)
                break;
            tail = next;
        }
        out.ok = true;
        return out;
    }

    sqlite3* db = nullptr;
};

TEST_F(SqliteOracle, WhatSqliteSaysWritesIsAtLeastWrite)
{
    std::vector<OracleRow> rows = kOwnRows;
    QSet<QString> seen;
    for (const test::bypass::SqlRow& row : test::bypass::sqlRows()) {
        if (!seen.contains(row.text)) {
            seen.insert(row.text);
            rows.push_back({row.text, false});
        }
    }

    int prepared = 0;
    int writing = 0;
    for (const OracleRow& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        const Prepared p = prepareAll(row.text);
        if (!p.ok) {
            EXPECT_FALSE(row.mustPrepare) << p.error.toStdString();
            continue;
        }
        ++prepared;
        const Inspection v = inspect(row.text, Dialect::SQLite);
        EXPECT_EQ(v.statementCount, p.statements);
        EXPECT_FALSE(v.reason.isEmpty());
        if (p.writes) {
            ++writing;
            EXPECT_GE(v.effect, Effect::Write) << v.reason.toStdString();
            for (const QString& statement : p.writingTexts) {
                SCOPED_TRACE(statement.toStdString());
                EXPECT_GE(classify(statement, Dialect::SQLite).effect, Effect::Write);
            }
        }
    }
    RecordProperty("prepared", prepared);
    RecordProperty("writing", writing);
    // The oracle must have judged a good part of the table, writes included.
    EXPECT_GE(prepared, int(kOwnRows.size()) + 10);
    EXPECT_GE(writing, 15);
}

} // namespace
