// The data plug from outside: tandemark-testhub with a staging connection to the run's real
// PostgreSQL, driven by the MCP SDK client (database.mjs): a read, an approved change, the
// database resource and undo_change; psql then confirms the row is back.
#include "TesthubFixture.h"
#include "platform/Json.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tmk {
namespace {

using namespace std::chrono_literals;
using test::readAll;

const QString kScript = QStringLiteral(TMK_SOURCE_DIR "/tests/e2e/database.mjs");
const QString kPsql = QStringLiteral("/usr/bin/psql");

class DatabaseEndToEnd : public test::TesthubFixture {
protected:
    QStringList extraEnvironment() const override { return {QStringLiteral("TMK_TESTHUB_MEMORY_KEYRING=1")}; }
    // SetUp() calls this before it makes any folder and stops on a fatal failure, so port is set
    // by the time a test body runs.
    void checkRequirements() override
    {
        port = QString::fromUtf8(std::getenv("TMK_TEST_PG_PORT") ? std::getenv("TMK_TEST_PG_PORT") : "");
        ASSERT_FALSE(port.isEmpty()) << "the test servers are not running: run the tests through scripts/test";
    }

    // psql as the superuser on the test's database; its output without the final line feed.
    QString psql(const QString& database, const QString& sql)
    {
        test::ChildProcess run;
        // -X keeps a personal psqlrc out, and -q, -t and -A leave bare values that can be compared
        // as text. The checks are EXPECT because gtest's ASSERT macros need a function returning
        // void; after a failure the caller still gets the output.
        EXPECT_TRUE(run.start(kPsql, {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-tA"), QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                                      QStringLiteral("-p"), port, QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-d"), database,
                                      QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"), sql}));
        run.closeInput();
        EXPECT_EQ(run.finish(30s), 0) << run.err.toStdString();
        return QString::fromUtf8(run.out).trimmed();
    }

    QString port;
};

TEST_F(DatabaseEndToEnd, ReadChangeResourceAndUndoThroughTheSdk)
{
    // A fresh name for each run, so runs sharing a server do not collide. Id128 has no braces or
    // hyphens, so a name like e2e_3f9a0c12b7de needs no quoting in SQL.
    const QString database = QStringLiteral("e2e_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    // Sent through the postgres database, since the new one cannot be connected to yet, and in its
    // own call, since CREATE DATABASE cannot run inside a transaction block.
    psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE ") + database);
    psql(database, QStringLiteral("CREATE TABLE items (id integer PRIMARY KEY, name text); INSERT INTO items VALUES (1, 'apple'), (2, 'pear'), (3, 'plum')"));

    QFile state(dataFolder() + QStringLiteral("/state.json"));
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    QJsonObject saved = QJsonDocument::fromJson(state.readAll()).object();
    // The same QFile is opened again for writing below, and an open QFile refuses a second open.
    state.close();
    QJsonArray connections = saved.value(QStringLiteral("connections")).toArray();
    // Appended, so the fixture's own connections stay in place.
    connections.append(QJsonObject{
        {"id", "0B6A5C1E-1D2E-4C8F-9A3B-0000000000D1"}, {"name", "staging-pg"}, {"kind", "postgres"}, {"tier", "staging"},
        {"host", "127.0.0.1"}, {"port", port.toInt()}, {"username", "postgres"}, {"database", database}, {"auth", "none"},
        {"updatedAt", "2026-01-01T00:00:00Z"},
    });
    saved.insert(QStringLiteral("connections"), connections);
    saved.insert(QStringLiteral("approvalTimeout"), 60);
    ASSERT_TRUE(state.open(QIODevice::WriteOnly | QIODevice::Truncate));
    state.write(QJsonDocument(saved).toJson());
    // Flushes the buffered text to disk before the hub starts as another process.
    state.close();

    ASSERT_TRUE(startApp()) << readAll(appLog()).toStdString();
    test::ChildProcess client;
    ASSERT_TRUE(startNode(client, kScript));
    const std::optional<int> code = client.finish(120s);
    // EXPECT rather than ASSERT, so that a failed script still lets the hub stop and the database
    // be dropped.
    EXPECT_EQ(code, 0) << client.err.toStdString() << "\napp log:\n" << readAll(appLog()).toStdString();
    EXPECT_EQ(stopApp(), 0) << readAll(appLog()).toStdString();

    // Folds the table into one ordered string, so a renamed or missing row shows: without pear it
    // would be "apple,plum".
    EXPECT_EQ(psql(database, QStringLiteral("SELECT string_agg(name, ',' ORDER BY id) FROM items")), QStringLiteral("apple,pear,plum"));
    // FORCE ends sessions still open on the database, which would otherwise make the server refuse
    // the drop.
    psql(QStringLiteral("postgres"), QStringLiteral("DROP DATABASE ") + database + QStringLiteral(" WITH (FORCE)"));
}

} // namespace
} // namespace tmk
