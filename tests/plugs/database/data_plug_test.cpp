// The data plug through an in-process hub on each engine (the run's PostgreSQL and MariaDB, and a
// SQLite file): tools, limits, refusals, previews, undo points put back, catalogue and schema.
#include "DbTest.h"
#include "SqlServers.h"
#include "activity/ActivityLog.h"
#include "activity/UndoStore.h"
#include "hub/UndoRecords.h"
#include "platform/MemorySecretBackend.h"
#include "state/Keychain.h"
#include "hub/Hub.h"
#include "plugs/database/DBPool.h"
#include "plugs/database/DataPlug.h"
#include "plugs/database/MySQLSession.h"
#include "plugs/database/PostgresSession.h"
#include "plugs/database/SQLiteSession.h"
#include "safety/ApprovalCenter.h"
#include "safety/SQLInspector.h"
#include "state/Store.h"
#include "support/HubFakes.h"
#include "support/MemoryUndoRecords.h"
#include "tools/TunnelOpener.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tmk {
namespace {

// Drives the data plug through a hub built in process, once for each engine, and compares its
// replies, approval requests, undo points and activity with what the database holds. Tool calls
// pass through the hub, whose approval requests are answered by a scripted presenter and whose
// undo points go to both a test list and a real store. Setup and checks use a separate session
// that bypasses the plug. Time stands still at this moment except for the plug's own clock, which
// the schema cache tests move forward.
const QDateTime kNow(QDate(2026, 3, 4), QTime(10, 0), Qt::UTC);

// The test parameter is the engine, and each test gets a database and a hub of its own. On
// PostgreSQL and MySQL that is a newly created database on the running server; on SQLite it is a
// file in the temporary folder.
class DataPlugTest : public ::testing::TestWithParam<ConnectionKind> {
protected:
    void SetUp() override
    {
        kind = GetParam();
        ASSERT_TRUE(folder.isValid());
        if (kind != ConnectionKind::Sqlite) {
            ASSERT_TRUE(test::sqlServersRunning());
            // PostgreSQL can't drop the database that a session is connected to, so a second
            // session on the postgres database creates and later drops the test's own. MySQL needs
            // no database chosen for this, hence the empty name.
            admin = open(test::serverEndpoint(kind, kind == ConnectionKind::Postgres ? QStringLiteral("postgres") : QString()));
            ASSERT_TRUE(admin);
            database = test::freshName("d_");
            exec(*admin, QStringLiteral("CREATE DATABASE ") + database);
            direct = open(test::serverEndpoint(kind, database));
        } else {
            database = folder.filePath(QStringLiteral("data.db"));
            // An empty file is a valid, empty SQLite database. It has to exist beforehand, because
            // a path without a file is answered with "No SQLite file at".
            QFile file(database);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.close();
            direct = open({});
        }
        // When this fails, makeHub never runs, which is why TearDown checks its pointers before
        // using them.
        ASSERT_TRUE(direct);
        makeHub();
    }

    void TearDown() override
    {
        // The hub goes first because it was given plain pointers to the undo store, the pool and
        // other members. The undo store is then flushed before it is destroyed, and the pool is
        // closed before the database it is connected to is dropped.
        hub.reset();
        if (undoStore)
            QCoro::waitFor(undoStore->flush());
        undoStore.reset();
        Keychain::setBackend(nullptr);
        QCoro::waitFor(pool.closeAllNow());
        if (direct)
            QCoro::waitFor(direct->close());
        if (admin) {
            // PostgreSQL refuses to drop a database that still has sessions; WITH (FORCE) ends
            // them first.
            test::settle(admin->run(QStringLiteral("DROP DATABASE IF EXISTS ") + database + (kind == ConnectionKind::Postgres ? QStringLiteral(" WITH (FORCE)") : QString()), false));
            QCoro::waitFor(admin->close());
        }
    }

    // The endpoint counts only for the two servers; SQLite opens the file named by database. A
    // failed server connection is recorded and gives null, which SetUp's assertions turn into a
    // stop.
    std::unique_ptr<DBSession> open(DBEndpoint endpoint)
    {
        std::optional<QString> error;
        if (kind == ConnectionKind::Sqlite)
            return SQLiteSession::open(database);
        auto outcome = kind == ConnectionKind::Postgres ? test::settle(PostgresSession::connect(endpoint, test::testCA()))
                                                        : test::settle(MySQLSession::connect(endpoint, test::testCA()));
        EXPECT_FALSE(outcome.error) << outcome.error.value_or(QString()).toStdString();
        return outcome.value ? std::move(*outcome.value) : nullptr;
    }

    // Runs a statement on a session directly, past the hub, so it needs no approval and saves no
    // undo point. A failure is recorded but doesn't stop the test, and an empty result comes back.
    // The message shows only the first 200 characters, since a batch insert can hold a thousand
    // rows.
    static DBResult exec(DBSession& on, const QString& sql)
    {
        auto outcome = test::settle(on.run(sql, false));
        EXPECT_FALSE(outcome.error) << sql.left(200).toStdString() << ": " << outcome.error.value_or(QString()).toStdString();
        return outcome.value.value_or(DBResult{});
    }
    DBResult exec(const QString& sql) { return exec(*direct, sql); }
    // The first column of the first row as text. An empty result and a NULL get markers of their
    // own, so a failed comparison shows which of the two it was.
    QString cell(const QString& sql)
    {
        const DBResult result = exec(sql);
        return result.rows.isEmpty() ? QStringLiteral("(no row)") : result.rows[0][0].value_or(QStringLiteral("NULL"));
    }

    // Builds the parts in the order they depend on each other: the undo store is loaded and
    // wrapped before the hub gets it, and the connection is in the store before the first call
    // looks it up by the name "orders".
    void makeHub()
    {
        Keychain::setBackend(std::make_shared<MemorySecretBackend>());
        undoStore = std::make_unique<UndoStore>(UndoStore::Options{folder.filePath(QStringLiteral("Undo")), [] { return kNow; }});
        QCoro::waitFor(undoStore->load());
        undoRecords = UndoRecords::over(*undoStore);
        connection = Connection::make(QStringLiteral("orders"), kind);
        connection.tier = Tier::Staging; // writes wait for the presenter, which approves
        connection.auth = AuthMethod::None;
        connection.database = database;
        if (kind != ConnectionKind::Sqlite) {
            connection.host = QStringLiteral("127.0.0.1");
            connection.port = test::serverVariable(kind == ConnectionKind::Postgres ? "TMK_TEST_PG_PORT" : "TMK_TEST_MYSQL_PORT").toLongLong();
            connection.username = kind == ConnectionKind::Postgres ? QStringLiteral("postgres") : QStringLiteral("root");
        }
        store.upsertConnection(connection);
        // Plays the user: keeps the request so that tests can read its preview, then answers it as
        // answerApprove says.
        center.presenter = [this](const ApprovalRequest& request) {
            requests.append(request);
            // The id is copied because the queued call runs after the presenter has returned, when
            // the reference may no longer be valid. The answer is fixed now as well, so changing
            // answerApprove later doesn't alter a request already shown.
            const QUuid id = request.id;
            const bool approve = answerApprove;
            // Queued, so the answer comes from the event loop and not from inside the presenter's
            // own call.
            QMetaObject::invokeMethod(
                &center,
                [this, id, approve] {
                    center.resolve(id, approve ? ApprovalAnswer::approve(QStringLiteral("You")) : ApprovalAnswer::deny(QStringLiteral("No")));
                },
                Qt::QueuedConnection);
        };
        // Events are appended, so the newest is last() here, while the newest undo point is
        // first() in undo.records.
        activity.onFinish = [this](const ActivityEvent& event) { finished.append(event); };
        Hub::Options options;
        options.store = &store;
        options.approvalCenter = &center;
        options.activity = &activity;
        // The hub writes its points to the tee but reads them back from undoStore. Without this
        // link undoEvent would find nothing to put back.
        undo.forward = undoRecords.get();
        options.undoRecords = &undo;
        options.undoStore = undoStore.get();
        options.now = [] { return kNow; };
        options.sqlPool = &pool;
        options.startTimer = timer.starter();
        // Only the data plug is real; any other id gets a fake without tools, so the hub starts
        // without the other plugs' needs.
        options.plugFactory = [this](const QString& id, Store& s) -> std::unique_ptr<Plug> {
            if (id != QLatin1String("data"))
                return std::make_unique<test::FakePlug>(id, QList<ToolSpec>{});
            // The clock is read through the fixture at each use, so a test can age the schema
            // cache by assigning to it.
            auto made = std::make_unique<DataPlug>(s, DataPlug::Options{&pool, TunnelOpener::none().get(), [this] { return clock; }});
            plug = made.get();
            return made;
        };
        hub = std::make_unique<Hub>(std::move(options));
        // Lets events posted while the hub was built run before the first call.
        QCoreApplication::processEvents();
    }

    // Fills in the target only when the key is absent. An empty target given by a test is passed
    // on as it is, which the missing-argument check relies on.
    MCPToolResult call(const QString& tool, QJsonObject arguments)
    {
        if (!arguments.contains(QStringLiteral("target")))
            arguments.insert(QStringLiteral("target"), QStringLiteral("orders"));
        return QCoro::waitFor(hub->callTool(tool, arguments, client));
    }
    // The limit is raw JSON so that tests can send the wrong type, and leaving it out differs from
    // sending any value.
    MCPToolResult query(const QString& sql, std::optional<QJsonValue> limit = std::nullopt)
    {
        QJsonObject arguments{{QStringLiteral("sql"), sql}};
        if (limit)
            arguments.insert(QStringLiteral("limit"), *limit);
        return call(QStringLiteral("db_query"), arguments);
    }
    // Puts the last call's change back; none when it was.
    std::optional<QString> undoLast() { return QCoro::waitFor(hub->undoEvent(finished.last().id)); }

    // Quotes an identifier for the engine and doubles a quote inside it. The name x"y becomes
    // "x""y" on PostgreSQL and SQLite, and `x"y` on MySQL, where the double quote is an ordinary
    // character.
    QString q(QString name) const
    {
        const QChar quote = kind == ConnectionKind::Mysql ? QLatin1Char('`') : QLatin1Char('"');
        return quote + name.replace(quote, QString(2, quote)) + quote;
    }
    // Each engine's own form of a self-numbering key. SQLite needs exactly INTEGER here: an INT
    // PRIMARY KEY would not be the row number and would not fill itself in.
    QString keyColumn() const
    {
        switch (kind) {
        case ConnectionKind::Postgres: return QStringLiteral("id serial PRIMARY KEY");
        case ConnectionKind::Mysql: return QStringLiteral("id INT AUTO_INCREMENT PRIMARY KEY");
        default: return QStringLiteral("id INTEGER PRIMARY KEY");
        }
    }
    // t(id, name, n) with rows 1..count named r1..
    void makeTable(int count, const QString& table = QStringLiteral("t"))
    {
        exec(QStringLiteral("CREATE TABLE ") + table + QStringLiteral(" (") + keyColumn() + QStringLiteral(", name VARCHAR(20), n INT)"));
        addRows(count, table);
    }
    // Inserts in batches of 1000 to keep each statement moderate in size. For 5001 rows the
    // batches start at 1, 1001 and so on up to 5001, so the sixth holds a single row. No id is
    // given, so in a new table id and n are equal.
    void addRows(int count, const QString& table = QStringLiteral("t"))
    {
        for (int from = 1; from <= count; from += 1000) {
            QStringList values;
            for (int i = from; i < from + 1000 && i <= count; ++i)
                values.append(QStringLiteral("('r%1', %1)").arg(i));
            exec(QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (name, n) VALUES ") + values.join(QLatin1Char(',')));
        }
    }
    // The whole table as text, for comparing it before a change and after the put-back. Sorting by
    // the first column matters because restored rows may come back in another physical order.
    QString digest(const QString& table = QStringLiteral("t"))
    {
        const DBResult rows = exec(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" ORDER BY 1"));
        QStringList lines;
        for (const auto& row : rows.rows) {
            QStringList cells;
            for (const auto& c : row)
                cells.append(c.value_or(QStringLiteral("NULL")));
            lines.append(cells.join(QLatin1Char('|')));
        }
        return lines.join(QLatin1Char('\n'));
    }

    ConnectionKind kind = ConnectionKind::Sqlite;
    // Declared ahead of the store and the activity log, because members are initialised in this
    // order and both take their paths from the folder.
    QTemporaryDir folder;
    QString database;
    // Stays null on SQLite, where there is no server to create a database on.
    std::unique_ptr<DBSession> admin;
    std::unique_ptr<DBSession> direct;
    QDateTime clock = kNow;
    DBPool pool{DBPool::Options{test::testCA(), {}, {}}};
    Store store{Store::Options{folder.path(), [] { return kNow; }, nullptr, [] { return std::optional<bool>(false); }}};
    ActivityLog activity{ActivityLog::Options{folder.path() + QStringLiteral("/Activity"), [] { return kNow; }, QTimeZone::utc()}};
    // The timer callback is dropped, so no approval can expire during a test, and an owner check
    // is confirmed at once.
    ApprovalCenter center{ApprovalCenter::Options{
        .now = [] { return kNow; },
        .startTimer = [](std::chrono::milliseconds, std::function<void()>) {},
        .confirmOwner = [](QString) -> QCoro::Task<OwnerCheck> { co_return OwnerCheck::confirmed(); },
    }};
    // What the hub kept, seen by the test and passed on to the real store that undoEvent reads.
    struct Tee : test::MemoryUndoRecords {
        // Not owned. makeHub sets it before the hub exists, since both overrides below call
        // through it.
        UndoRecords* forward = nullptr;
        void insertAtFront(const UndoRecord& record) override
        {
            MemoryUndoRecords::insertAtFront(record);
            forward->insertAtFront(record);
        }
        void save(const UndoRecord& record) override
        {
            MemoryUndoRecords::save(record);
            forward->save(record);
        }
    } undo;
    std::unique_ptr<UndoStore> undoStore;
    std::unique_ptr<UndoRecords> undoRecords;
    // Has to come before the timer, which is constructed with it.
    test::CallLog log;
    test::FakeTimer timer{log};
    std::unique_ptr<Hub> hub;
    // The hub owns the plug; this pointer is good only while the hub lives.
    DataPlug* plug = nullptr;
    Connection connection;
    MCPClient client{QStringLiteral("Fake App"), QStringLiteral("1.0"), QStringLiteral("/opt/fake/app")};
    QList<ApprovalRequest> requests;
    QList<ActivityEvent> finished;
    bool answerApprove = true;
};

// The engine's name becomes the suffix of each test's name, so a failure shows which engine it
// came from.
INSTANTIATE_TEST_SUITE_P(Engines, DataPlugTest, ::testing::Values(ConnectionKind::Postgres, ConnectionKind::Mysql, ConnectionKind::Sqlite),
                         [](const auto& info) { return rawValue(info.param).toStdString(); });

TEST_P(DataPlugTest, ToolSpecs)
{
    const QList<ToolSpec> tools = plug->tools();
    ASSERT_EQ(tools.size(), 4);
    EXPECT_EQ(tools[0].name, QStringLiteral("db_query"));
    EXPECT_TRUE(tools[0].hot);
    // db_query can also carry changes, so it must not be announced as read-only; the other three
    // tools only look.
    EXPECT_FALSE(tools[0].readOnly);
    EXPECT_EQ(tools[0].required, (QStringList{"target", "sql"}));
    EXPECT_EQ(tools[0].properties.value(QStringLiteral("limit")).toObject(),
              (QJsonObject{{"type", "integer"}, {"description", "Row cap for a SELECT that has no LIMIT. Default 100, at most 5000."}, {"minimum", 1}, {"maximum", 5000}}));
    for (int i = 1; i < 4; ++i) {
        EXPECT_TRUE(tools[i].readOnly) << i;
        EXPECT_EQ(tools[i].plug, QStringLiteral("data"));
    }
    EXPECT_EQ(tools[3].required, (QStringList{"target", "table"}));
}

TEST_P(DataPlugTest, RowLimits)
{
    // One row more than the highest limit, so a result of 5000 rows comes from the cap and not
    // from the end of the table.
    makeTable(5001);
    // Differs from the documented default of 100, so 7 rows can only come from this setting.
    store.setDefaultRowLimit(7);
    struct Case {
        std::optional<QJsonValue> limit;
        int rows;
    };
    // 0 is raised to 1 and 99999 lowered to 5000. The text "50" is read as a number, while "x" is
    // treated like a missing limit and falls back to the stored default.
    const QList<Case> cases{{QJsonValue(0), 1}, {QJsonValue(99999), 5000}, {QJsonValue(QStringLiteral("50")), 50}, {QJsonValue(QStringLiteral("x")), 7}, {std::nullopt, 7}};
    for (const Case& c : cases) {
        const MCPToolResult result = query(QStringLiteral("SELECT * FROM t"), c.limit);
        ASSERT_FALSE(result.isError) << result.text.toStdString();
        EXPECT_EQ(result.structured->value(QStringLiteral("rowCount")).toInt(), c.rows) << (c.limit ? c.limit->toVariant().toString().toStdString() : "none");
    }
    // The note comes at exactly the limit's row count.
    exec(QStringLiteral("DELETE FROM t WHERE id > 10"));
    const QString note = DataPlug::limitNoteText.arg(10);
    EXPECT_TRUE(query(QStringLiteral("SELECT * FROM t"), QJsonValue(10)).text.endsWith(QLatin1Char('\n') + note));
    // Ten rows stay below a limit of 11, so nothing was cut off and no note is due.
    EXPECT_FALSE(query(QStringLiteral("SELECT * FROM t"), QJsonValue(11)).text.contains(QStringLiteral("Tandemark added LIMIT")));
    // The AI's own LIMIT stays, and no note comes with it.
    const MCPToolResult own = query(QStringLiteral("SELECT * FROM t ORDER BY id LIMIT 3"), QJsonValue(2));
    // Three rows come back although the argument says 2: a LIMIT in the statement wins over the
    // argument.
    EXPECT_EQ(own.structured->value(QStringLiteral("rowCount")).toInt(), 3);
    EXPECT_FALSE(own.text.contains(QStringLiteral("Tandemark added LIMIT")));
}

TEST_P(DataPlugTest, RefusalsBeforeAnythingRuns)
{
    makeTable(2);
    EXPECT_EQ(query(QStringLiteral("SELECT 1; SELECT 2")).text, DataPlug::oneStatementText(2));
    // A comment alone counts as no statement, so the same refusal is given with a count of 0.
    EXPECT_EQ(query(QStringLiteral("-- nothing")).text, DataPlug::oneStatementText(0));
    // The expected text is asked of the inspector itself. Should it stop refusing BEGIN, the
    // marker "(none)" makes the comparison fail.
    const QString refused = SQLInspector::refusal(QStringLiteral("BEGIN"), DataPlug::dialect(kind)).value_or(QStringLiteral("(none)"));
    EXPECT_EQ(query(QStringLiteral("BEGIN")).text, refused);
    EXPECT_TRUE(query(QStringLiteral("BEGIN")).isError);

    // The lookup comes first: an unknown tool with a bad target is a lookup failure.
    const auto unknown = test::settle(plug->prepare(QStringLiteral("db_nothing"), QJsonObject{{"target", "orders"}}, client));
    EXPECT_EQ(unknown.error, QStringLiteral("Unknown tool db_nothing."));
    const auto nowhere = test::settle(plug->prepare(QStringLiteral("db_nothing"), QJsonObject{{"target", "zzz"}}, client));
    // The target is resolved before the tool name is checked, so the bad target decides the
    // message.
    EXPECT_EQ(nowhere.error, QStringLiteral("No connection matches \"zzz\". Available: \"orders\"."));
    Connection redis = Connection::make(QStringLiteral("cachebox"), ConnectionKind::Redis);
    // The Redis connection is in the store but can't serve SQL tools, so it is neither matched nor
    // listed among the available ones.
    store.upsertConnection(redis);
    EXPECT_EQ(call(QStringLiteral("db_tables"), QJsonObject{{"target", "cachebox"}}).text,
              QStringLiteral("No connection matches \"cachebox\". Available: \"orders\"."));
    EXPECT_EQ(call(QStringLiteral("db_query"), QJsonObject{{"sql", "SELECT 1"}, {"target", ""}}).text, QStringLiteral("Missing argument \"target\"."));
}

TEST_P(DataPlugTest, ChangesAreTitledTrimmedAndRefusedWhenReadOnly)
{
    makeTable(2);
    // The extra semicolons and the line break must not count as further statements, and the
    // activity shows the statement without them.
    const MCPToolResult changed = query(QStringLiteral("UPDATE t SET n = 1;;\n"));
    ASSERT_FALSE(changed.isError) << changed.text.toStdString();
    EXPECT_EQ(finished.last().title, QStringLiteral("Update on orders"));
    EXPECT_EQ(finished.last().input, QStringLiteral("UPDATE t SET n = 1"));
    // Row 1 already has n = 1, and MySQL by default leaves unchanged rows out of its affected
    // count. Getting 2 on each engine means that matched rows are counted.
    EXPECT_TRUE(changed.text.startsWith(QStringLiteral("OK, 2 rows affected"))) << changed.text.toStdString();
    EXPECT_TRUE(changed.text.contains(QLatin1Char('\n') + DataPlug::undoNoteText)) << changed.text.toStdString();

    connection.readOnly = true;
    // The hub works from the store's connection, so the edited copy takes effect only once it is
    // put there.
    store.upsertConnection(connection);
    const MCPToolResult refused = query(QStringLiteral("UPDATE t SET n = 2"));
    EXPECT_TRUE(refused.isError);
    // The first update left n = 1 in both rows, so a single row with n = 2 would mean that the
    // refused update had run.
    EXPECT_EQ(cell(QStringLiteral("SELECT count(*) FROM t WHERE n = 2")), QStringLiteral("0"));
    EXPECT_FALSE(query(QStringLiteral("SELECT * FROM t")).isError) << "reads still run";
}

TEST_P(DataPlugTest, DeletesArePutBackUpToTheLimit)
{
    // The first delete takes exactly 5000 rows, the most that can be put back; the second takes
    // all 5001.
    makeTable(5001);
    // A NULL among the deleted rows shows that the put-back keeps it apart from an empty string,
    // which the digest would print differently.
    exec(QStringLiteral("UPDATE t SET name = NULL WHERE id = 2"));
    const QString before = digest();
    MCPToolResult result = query(QStringLiteral("DELETE FROM t WHERE id <= 5000"));
    ASSERT_FALSE(result.isError) << result.text.toStdString();
    ASSERT_EQ(requests.size(), 1);
    const ApprovalPreview preview = requests.last().preview.value();
    EXPECT_EQ(preview.summary, QStringLiteral("Deletes 5000 rows in t"));
    EXPECT_EQ(preview.affectedCount, 5000);
    // The count covers all 5000 rows, but the preview shows only 8 of them.
    EXPECT_EQ(preview.rows.size(), 8);
    EXPECT_EQ(preview.note, std::nullopt);
    ASSERT_EQ(undo.records.size(), 1);
    EXPECT_EQ(undo.records.first().summary, QStringLiteral("Put back 5000 rows in t"));
    EXPECT_EQ(cell(QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("1"));
    EXPECT_EQ(undoLast(), std::nullopt);
    EXPECT_EQ(digest(), before);

    // The put-back has returned the table to 5001 rows, one over the limit. The preview says so
    // before the approval, and the one saved point is still that of the first delete.
    result = query(QStringLiteral("DELETE FROM t"));
    EXPECT_EQ(requests.last().preview->note, DataPlug::tooManyRowsText());
    EXPECT_EQ(undo.records.size(), 1) << "no undo point for 5001 rows";
    EXPECT_FALSE(result.text.contains(DataPlug::undoNoteText));
}

TEST_P(DataPlugTest, UpdatesAreRestoredByKey)
{
    makeTable(3);
    // A dot and a double quote in the column names break any restore statement that doesn't quote
    // identifiers properly. The key is the last column, so it can't be taken for the first one
    // either.
    exec(QStringLiteral("CREATE TABLE odd (") + q(QStringLiteral("a.b")) + QStringLiteral(" VARCHAR(10), ") + q(QStringLiteral("x\"y")) +
         QStringLiteral(" VARCHAR(10), k INT PRIMARY KEY)"));
    // The literal holds two backslashes in SQL. MySQL reads a backslash as an escape and needs
    // both, while the other engines take them literally and get one. Each engine so stores a
    // single backslash, next to a quote in one's and a NULL.
    exec(QStringLiteral("INSERT INTO odd VALUES ('one''s', 'back\\\\', 1), (NULL, 'two', 2)").replace(QStringLiteral("\\\\"), kind == ConnectionKind::Mysql ? QStringLiteral("\\\\") : QStringLiteral("\\")));
    const QString before = digest(QStringLiteral("odd"));
    ASSERT_FALSE(query(QStringLiteral("UPDATE odd SET ") + q(QStringLiteral("a.b")) + QStringLiteral(" = 'z', ") + q(QStringLiteral("x\"y")) + QStringLiteral(" = NULL")).isError);
    EXPECT_EQ(undo.records.first().summary, QStringLiteral("Restore 2 rows in odd"));
    EXPECT_EQ(undoLast(), std::nullopt);
    EXPECT_EQ(digest(QStringLiteral("odd")), before);

    // A row whose key changed since is not there to restore: nothing is put back.
    ASSERT_FALSE(query(QStringLiteral("UPDATE t SET name = 'new'")).isError);
    const QUuid changeEvent = finished.last().id;
    // Done outside the hub, like another program's change. The point knows keys 1, 2 and 3, and 3
    // is now 30, which gives "1 of 3 not found".
    exec(QStringLiteral("UPDATE t SET id = 30 WHERE id = 3"));
    const QString changedSince = digest();
    const std::optional<QString> refused = QCoro::waitFor(hub->undoEvent(changeEvent));
    ASSERT_NE(refused, std::nullopt);
    EXPECT_TRUE(refused->contains(
        QStringLiteral("The rows in t no longer match this undo point (1 of 3 not found by their key), so nothing was put back.")))
        << refused->toStdString();
    // Rows 1 and 2 could still be found, but they keep the name 'new' as well: a put-back restores
    // all its rows or none.
    EXPECT_EQ(digest(), changedSince);
}

TEST_P(DataPlugTest, NoUndoPointWithoutAUsableKey)
{
    exec(QStringLiteral("CREATE TABLE nokey (a INT, b INT)"));
    exec(QStringLiteral("INSERT INTO nokey VALUES (1, 2)"));
    // The key covers both columns, so the update of b changes the key itself and the old key no
    // longer finds the row.
    exec(QStringLiteral("CREATE TABLE allkey (a INT, b INT, PRIMARY KEY (a, b))"));
    exec(QStringLiteral("INSERT INTO allkey VALUES (1, 2)"));
    const int before = int(undo.records.size());
    EXPECT_FALSE(query(QStringLiteral("UPDATE nokey SET b = 3")).isError);
    EXPECT_FALSE(query(QStringLiteral("UPDATE allkey SET b = 3")).isError);
    EXPECT_EQ(undo.records.size(), before);
    // The change is previewed without a remark on undo; the note is kept for cases such as too
    // many rows.
    EXPECT_EQ(requests.last().preview->note, std::nullopt);
}

TEST_P(DataPlugTest, InsertsAreRemovedByTheirIdRange)
{
    // Ids 1 to 40 are taken, so the next insert starts at 41 on each engine.
    makeTable(40);
    const QString inserted = QStringLiteral("INSERT INTO t (name) VALUES ('a'), ('b'), ('c')");
    MCPToolResult result = query(inserted);
    ASSERT_FALSE(result.isError) << result.text.toStdString();
    // PostgreSQL's reply to a plain INSERT has a row count but no generated id, so there is no
    // range to build a point from.
    if (kind == ConnectionKind::Postgres) {
        EXPECT_TRUE(undo.records.isEmpty());
        EXPECT_FALSE(result.text.contains(DataPlug::undoNoteText));
        return;
    }
    ASSERT_EQ(undo.records.size(), 1);
    const UndoRecord record = undo.records.first();
    // MySQL reports the first id of a multi-row insert and SQLite the last, yet both must give the
    // same range: 41 + 3 - 1 = 43 from one end, 43 - 3 + 1 = 41 from the other.
    EXPECT_EQ(record.statements, QStringList{QStringLiteral("DELETE FROM t WHERE ") + q(QStringLiteral("id")) + QStringLiteral(" BETWEEN 41 AND 43")});
    EXPECT_EQ(record.summary, QStringLiteral("Remove the 3 rows added to t"));
    EXPECT_EQ(record.eventID, finished.last().id);
    EXPECT_EQ(undoLast(), std::nullopt);
    EXPECT_EQ(cell(QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("40"));

    ASSERT_FALSE(query(QStringLiteral("INSERT INTO t (name) VALUES ('d')")).isError);
    // MySQL's counter doesn't go back when the rows 41 to 43 are removed, so it continues at 44.
    const QString next = kind == ConnectionKind::Mysql ? QStringLiteral("44") : QStringLiteral("41"); // SQLite reuses the highest rowid + 1
    // A single row is matched with "=" and not with a range.
    EXPECT_EQ(undo.records.first().statements, QStringList{QStringLiteral("DELETE FROM t WHERE ") + q(QStringLiteral("id")) + QStringLiteral(" = ") + next});

    // Rows whose ids the statement chose, or that may update others, get no point.
    for (const char* guarded : {"INSERT INTO t (id, name) VALUES (90, 'e'), (50, 'f')", "INSERT INTO t VALUES (91, 'g', 1)"}) {
        // With 90 and 50 chosen by the statement, a range counted from one of them, such as 50 to
        // 51, would name a row that was never added and miss the other. The second statement has
        // no column list and so sets the id too.
        const int points = int(undo.records.size());
        ASSERT_FALSE(query(QString::fromUtf8(guarded)).isError) << guarded;
        EXPECT_EQ(undo.records.size(), points) << guarded;
    }
    // Such an insert may change or skip a row already there, so its row count doesn't say which
    // ids are new.
    const QString upsert = kind == ConnectionKind::Mysql ? QStringLiteral("INSERT INTO t (name) VALUES ('h') ON DUPLICATE KEY UPDATE n = 1")
                                                         : QStringLiteral("INSERT INTO t (name) VALUES ('h') ON CONFLICT DO NOTHING");
    const int points = int(undo.records.size());
    ASSERT_FALSE(query(upsert).isError);
    EXPECT_EQ(undo.records.size(), points) << upsert.toStdString();

    // A key that is not the row number gets no point.
    exec(QStringLiteral("CREATE TABLE named (code VARCHAR(5) PRIMARY KEY, v INT)"));
    const int count = int(undo.records.size());
    // SQLite still numbers this table's rows internally, so there is a last row number, but it is
    // not the value of code.
    ASSERT_FALSE(query(QStringLiteral("INSERT INTO named VALUES ('x', 1)")).isError);
    EXPECT_EQ(undo.records.size(), count);
}

TEST_P(DataPlugTest, PutBackOnADeletedConnectionChangesNothing)
{
    makeTable(2);
    ASSERT_FALSE(query(QStringLiteral("DELETE FROM t WHERE id = 1")).isError);
    const UndoRecord record = undo.records.first();
    store.deleteConnection(connection.id);
    // Calls the plug itself, so the error is its own text, naming the connection from the record.
    const auto failed = test::settle(plug->undo(record));
    EXPECT_EQ(failed.error, QStringLiteral("The connection orders no longer exists."));
    // The direct session doesn't depend on the store, so it can still show that the deleted row
    // was not put back.
    EXPECT_EQ(cell(QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("1"));
}

TEST_P(DataPlugTest, ConditionsCallingFunctionsDoNotRunBeforeApproval)
{
    makeTable(2);
    exec(QStringLiteral("CREATE TABLE marks (m INT)"));
    const QString condition = QStringLiteral("f() = 1"); // SQLite has no f(): it would fail, were it run
    if (kind == ConnectionKind::Postgres) {
        // The function writes a row each time it is called, so even counting the matching rows for
        // the preview would leave a trace in marks.
        exec(QStringLiteral("CREATE FUNCTION f() RETURNS int LANGUAGE sql AS 'INSERT INTO marks VALUES (1) RETURNING 1'"));
    } else if (kind == ConnectionKind::Mysql) {
        // Goes to the server as one statement; the semicolons inside the body need no DELIMITER,
        // which belongs to the command-line client.
        exec(QStringLiteral("CREATE FUNCTION f() RETURNS INT MODIFIES SQL DATA BEGIN INSERT INTO marks VALUES (1); RETURN 1; END"));
    }
    // With the request denied, the delete itself never calls f(). A row in marks could then only
    // come from work done before the approval.
    answerApprove = false;
    const MCPToolResult result = query(QStringLiteral("DELETE FROM t WHERE ") + condition);
    EXPECT_TRUE(result.isError);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.last().preview->note,
              QStringLiteral("Tandemark doesn't run this condition before you approve, because it calls f()."));
    EXPECT_EQ(cell(QStringLiteral("SELECT count(*) FROM marks")), QStringLiteral("0"));
    EXPECT_EQ(cell(QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("2"));
}

TEST_P(DataPlugTest, CatalogueAndSchema)
{
    makeTable(1);
    exec(QStringLiteral("CREATE TABLE u (k INT PRIMARY KEY, label VARCHAR(5))"));
    const MCPToolResult tables = call(QStringLiteral("db_tables"), {});
    ASSERT_FALSE(tables.isError) << tables.text.toStdString();
    EXPECT_EQ(tables.structured->value(QStringLiteral("rowCount")).toInt(), 2);
    // The table is named the way each engine qualifies it: by schema on PostgreSQL, by database on
    // MySQL and not at all on SQLite.
    const QString qualified = kind == ConnectionKind::Postgres ? QStringLiteral("public.u") : kind == ConnectionKind::Mysql ? database + QStringLiteral(".u") : QStringLiteral("u");
    const MCPToolResult described = call(QStringLiteral("db_describe"), QJsonObject{{"table", qualified}});
    ASSERT_FALSE(described.isError) << described.text.toStdString();
    // One row for each column of u, so 2.
    EXPECT_EQ(described.structured->value(QStringLiteral("rowCount")).toInt(), 2) << described.text.toStdString();
    EXPECT_EQ(call(QStringLiteral("db_describe"), {}).text, QStringLiteral("Missing argument \"table\"."));

    // Types appear as the engine's own catalogue words them, so the same CREATE TABLE reads
    // differently on each: VARCHAR(20) is "character varying" on PostgreSQL, and MariaDB gives INT
    // a display width.
    const QString expected = [&] {
        switch (kind) {
        case ConnectionKind::Postgres:
            return QStringLiteral("orders (Postgres, 2 tables):\npublic.t(id integer PK, name character varying, n integer)\npublic.u(k integer PK, label character varying)");
        case ConnectionKind::Mysql:
            return QStringLiteral("orders (MySQL, 2 tables):\nt(id int(11) PK, name varchar(20), n int(11))\nu(k int(11) PK, label varchar(5))");
        default:
            return QStringLiteral("orders (SQLite, 2 tables):\nt(id INTEGER PK, name VARCHAR(20), n INT)\nu(k INT PK, label VARCHAR(5))");
        }
    }();
    EXPECT_EQ(call(QStringLiteral("db_schema"), {}).text, expected);
    // Cached for 600 seconds; refresh or age reads again.
    exec(QStringLiteral("CREATE TABLE v (x INT)"));
    // The table v was made behind the plug's back, so at 599 seconds the cached summary still
    // lists two tables.
    clock = kNow.addSecs(599);
    EXPECT_EQ(call(QStringLiteral("db_schema"), {}).text, expected);
    EXPECT_NE(call(QStringLiteral("db_schema"), QJsonObject{{"refresh", true}}).text, expected);
    // The refresh took place at 599 and started the age anew, so this is 601 seconds after it.
    clock = kNow.addSecs(599 + 601);
    EXPECT_TRUE(call(QStringLiteral("db_schema"), {}).text.startsWith(QStringLiteral("orders (") + DataPlug::kindWord(kind) + QStringLiteral(", 3 tables):")));

    // The same summary is also offered as a resource, addressed by the connection's name.
    const auto resource = QCoro::waitFor(hub->readResource(QStringLiteral("tandemark://db/orders"), client));
    ASSERT_TRUE(resource);
    EXPECT_TRUE(resource->value(QStringLiteral("text")).toString().contains(QStringLiteral(", 3 tables):")));
}

// SQLite alone, where a large catalogue is quick to make.
class DataPlugSqlite : public DataPlugTest {};
// Only the tests declared for DataPlugSqlite run here; those of the base class are not repeated.
INSTANTIATE_TEST_SUITE_P(Sqlite, DataPlugSqlite, ::testing::Values(ConnectionKind::Sqlite), [](const auto&) { return std::string("sqlite"); });

TEST_P(DataPlugSqlite, SchemaSummaryEdges)
{
    // With no tables the summary is the heading alone, without a line break after it.
    EXPECT_EQ(call(QStringLiteral("db_schema"), {}).text, QStringLiteral("orders (SQLite, 0 tables):"));
    exec(QStringLiteral("CREATE TABLE one (untyped, b TEXT)"));
    // Without the refresh, the summary of 0 tables read just before would be served again. A
    // column without a declared type keeps the space after its name.
    EXPECT_EQ(call(QStringLiteral("db_schema"), QJsonObject{{"refresh", true}}).text,
              QStringLiteral("orders (SQLite, 1 tables):\none(untyped , b TEXT)"));
    // One transaction for all 1500 tables, as SQLite would otherwise commit to the file after each
    // of them.
    exec(QStringLiteral("BEGIN"));
    for (int i = 0; i < 1500; ++i)
        exec(QStringLiteral("CREATE TABLE t%1 (c INT)").arg(i, 4, 10, QLatin1Char('0')));
    exec(QStringLiteral("COMMIT"));
    const QStringList lines = call(QStringLiteral("db_schema"), QJsonObject{{"refresh", true}}).text.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.first(), QStringLiteral("orders (SQLite, 1501 tables):"));
    // The heading, 1500 tables and the closing line make 1502; of the 1501 tables one is only
    // counted.
    EXPECT_EQ(lines.size(), 1502);
    EXPECT_EQ(lines.last(), QStringLiteral("\u2026and 1 more tables. Use db_tables / db_describe."));
}

// Ids of another writer between the added rows: here a trigger that notes each added row in the
// same table and clears the note, so the ids it took are holes in the range. A point for that
// range would remove "b" and "c" but keep "a"; none is saved.
TEST_P(DataPlugSqlite, AnInsertRangeHoldingOtherIdsSavesNoPoint)
{
    // AUTOINCREMENT never gives out an id twice, so a note that is deleted leaves a hole. A plain
    // INTEGER PRIMARY KEY would reuse the number and the ids would stay consecutive.
    exec(QStringLiteral("CREATE TABLE logged (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT)"));
    exec(QStringLiteral("CREATE TRIGGER noted AFTER INSERT ON logged WHEN NEW.name <> 'note' BEGIN "
                        "INSERT INTO logged (name) VALUES ('note'); DELETE FROM logged WHERE name = 'note'; END"));
    const QString inserted = QStringLiteral("INSERT INTO logged (name) VALUES ('a'), ('b'), ('c')");
    const MCPToolResult result = query(inserted);
    ASSERT_FALSE(result.isError) << result.text.toStdString();
    // Each row is followed by a note that takes the next id: a is 1, its note 2, b is 3, its note
    // 4, c is 5 and its note 6. Three ids counted back from 5 would be 3 to 5, where a is missing.
    EXPECT_EQ(digest(QStringLiteral("logged")), QStringLiteral("1|a\n3|b\n5|c"));
    EXPECT_TRUE(undo.records.isEmpty());
    EXPECT_FALSE(result.text.contains(DataPlug::undoNoteText));

    exec(QStringLiteral("DROP TRIGGER noted"));
    ASSERT_FALSE(query(inserted).isError);
    ASSERT_EQ(undo.records.size(), 1);
    // The last note used 6, so the same insert now gets 7, 8 and 9 without holes, and its point is
    // saved.
    EXPECT_EQ(undo.records.first().statements, QStringList{QStringLiteral("DELETE FROM logged WHERE \"id\" BETWEEN 7 AND 9")});
}

TEST_P(DataPlugSqlite, AnUnreachableDatabaseGivesNoResource)
{
    QFile::remove(database);
    // A resource has no way to carry the error text that the tool gives below, so it is simply
    // absent.
    EXPECT_EQ(QCoro::waitFor(hub->readResource(QStringLiteral("tandemark://db/orders"), client)), std::nullopt);
    const QString missing = QStringLiteral("No SQLite file at ") + database + QStringLiteral(".");
    EXPECT_EQ(call(QStringLiteral("db_schema"), {}).text, missing);

    // A failed refresh keeps the older summary, which serves while it is young.
    QFile file(database);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Closed so that the next call opens the new file and doesn't use a session held from before.
    QCoro::waitFor(pool.closeAllNow());
    const QString empty = QStringLiteral("orders (SQLite, 0 tables):");
    EXPECT_EQ(call(QStringLiteral("db_schema"), {}).text, empty);
    // Closed once more, so that the refresh has to open the file and finds it gone.
    QCoro::waitFor(pool.closeAllNow());
    QFile::remove(database);
    EXPECT_EQ(call(QStringLiteral("db_schema"), QJsonObject{{"refresh", true}}).text, missing);
    clock = kNow.addSecs(599);
    EXPECT_EQ(call(QStringLiteral("db_schema"), {}).text, empty);
    // The summary was read at kNow: at 599 seconds it is still served, at exactly 600 it is too
    // old and the missing file shows again.
    clock = kNow.addSecs(600);
    EXPECT_EQ(call(QStringLiteral("db_schema"), {}).text, missing);
}

} // namespace
} // namespace tmk
