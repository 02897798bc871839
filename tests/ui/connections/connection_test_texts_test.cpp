// The connection test's answers, kind by kind, over stand-in services: what each probe sends,
// and the exact flag and line each answer becomes. The clock moves only when a stand-in says so.
#include "plugs/database/DBError.h"
#include "plugs/servers/SSHError.h"
#include "state/Store.h"
#include "ConnectionTestPrint.h"
#include "support/QtPrint.h"
#include "tools/ConnectionSecret.h"
#include "tools/ToolError.h"
#include "tools/TunnelOpener.h"
#include "ui/connections/ConnectionTester.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tmk {
namespace {

// The fake clock counts nanoseconds, so 12 * kMs is 12,000,000 and appears as "12 ms" in the
// expected texts.
constexpr qint64 kMs = 1'000'000;

// g++ 12 moves from a member named in co_return; the stand-ins hand out copies.
template <typename T>
T copyOf(const T& value)
{
    return value;
}

struct RunCall {
    QString program;
    QStringList arguments;
    QMap<QString, QString> environment;
    std::optional<QByteArray> stdin;
    double timeout = 0;
    qint64 maxOutput = 0;
};

// The stand-ins and what they saw. Each kind's main call moves the clock 12 ms.
class ConnectionTestTexts : public ::testing::Test {
protected:
    ConnectionTester::Options options()
    {
        ConnectionTester::Options o;
        o.store = &store;
        o.clock = [this] { return now; };
        o.makeSSHEndpoint = [this](Connection c) -> QCoro::Task<SSHEndpoint> {
            calls << QStringLiteral("ssh endpoint ") + c.name;
            // sshEndpoint is set up once per fixture but returned for every row of the Ssh table,
            // and its environment is compared after each run, so it has to stay intact.
            co_return copyOf(sshEndpoint);
        };
        o.run = [this](QString program, QStringList arguments, QMap<QString, QString> environment,
                       std::optional<QByteArray> stdin, double timeout, qint64 maxOutput) -> QCoro::Task<ProcessRunner::Result> {
            // Recorded before the clock moves and the answer is returned, so each start of the
            // program leaves exactly one entry, whatever result it is given.
            runs.append({program, arguments, environment, stdin, timeout, maxOutput});
            now += 12 * kMs;
            co_return copyOf(runResult);
        };
        // Logs first, then moves the clock, then may throw. A failed resolve therefore still
        // leaves "resolve" in calls, which lets a test see how far the probe got.
        o.resolveSQL = [this](Connection c) -> QCoro::Task<DBEndpoint> {
            calls << QStringLiteral("resolve");
            now += resolveMs * kMs;
            // The check is needed because rethrowing a null exception_ptr is undefined. A throw
            // here is kept in the task and comes out where the tester awaits it.
            if (resolveFailure)
                std::rethrow_exception(resolveFailure);
            // The id is carried over from the connection so that the later "drop" and "run"
            // entries can be matched to the connection under test.
            DBEndpoint e;
            e.id = c.id;
            e.kind = c.kind;
            co_return e;
        };
        // Logs the id but leaves the clock alone, so the drop adds nothing to the expected times.
        o.dropSQL = [this](QUuid id) -> QCoro::Task<> {
            calls << QStringLiteral("drop ") + id.toString(QUuid::WithoutBraces);
            co_return;
        };
        o.runSQL = [this](DBEndpoint e, QString sql, bool simple) -> QCoro::Task<DBResult> {
            // All three strings go into a single arg call, which fills the places in one pass, so
            // a percent sign in the SQL would not be taken for a placeholder.
            calls << QStringLiteral("run %1 %2 %3").arg(e.id.toString(QUuid::WithoutBraces), sql, simple ? "simple" : "prepared");
            now += 12 * kMs;
            if (clientFailure)
                std::rethrow_exception(clientFailure);
            co_return copyOf(sqlResult);
        };
        o.resolveRedis = [this](Connection c) -> QCoro::Task<RedisEndpoint> {
            calls << QStringLiteral("resolve");
            RedisEndpoint e;
            e.id = c.id;
            co_return e;
        };
        o.runRedis = [this](RedisEndpoint, QStringList words) -> QCoro::Task<RedisValue> {
            calls << QStringLiteral("redis ") + words.join(QLatin1Char(' '));
            now += 12 * kMs;
            co_return copyOf(redisReply);
        };
        o.sendMemcached = [this](Connection, QString line) -> QCoro::Task<QString> {
            calls << QStringLiteral("memcached ") + line;
            now += 12 * kMs;
            if (clientFailure)
                std::rethrow_exception(clientFailure);
            co_return copyOf(memcachedReply);
        };
        o.searchRequest = [this](Connection, QString method, QString path) -> QCoro::Task<SearchClusterClient::Answer> {
            calls << QStringLiteral("search ") + method + QLatin1Char(' ') + path;
            now += 12 * kMs;
            co_return copyOf(searchAnswer);
        };
        // Uses resolveFailure as well, so the S3 test makes building the client fail through the
        // same field that makes a SQL resolve fail.
        o.makeS3 = [this](Connection c) -> QCoro::Task<S3Client> {
            calls << QStringLiteral("s3 make");
            if (resolveFailure)
                std::rethrow_exception(resolveFailure);
            co_return S3Client::make(c, QStringLiteral("secret"), S3Client::Options{});
        };
        o.listS3 = [this](S3Client, QString bucket, QString prefix, qint64 maxKeys) -> QCoro::Task<S3Client::Listing> {
            // The brackets keep an empty prefix visible: bucket b, no prefix and a limit of 1 log
            // as "s3 list b [] 1".
            calls << QStringLiteral("s3 list %1 [%2] %3").arg(bucket, prefix).arg(maxKeys);
            now += 12 * kMs;
            co_return copyOf(listing);
        };
        return o;
    }

    // Runs one test to its end with a fresh tester. waitFor blocks until the task is done, so the
    // local tester, which holds the closures, lives longer than the coroutines that use them.
    ConnectionTestResult test(const Connection& c)
    {
        ConnectionTester tester(options());
        return QCoro::waitFor(tester.test(c));
    }
    static Connection connection(ConnectionKind kind)
    {
        Connection c = Connection::make(QStringLiteral("box1"), kind);
        c.host = QStringLiteral("h");
        return c;
    }
    // Builds a process result from what a case cares about; the fields not set here keep their
    // defaults.
    static ProcessRunner::Result ran(int exitCode, QString stdout, QString stderr = {}, bool timedOut = false)
    {
        ProcessRunner::Result r;
        r.exitCode = exitCode;
        r.stdout = std::move(stdout);
        r.stderr = std::move(stderr);
        r.timedOut = timedOut;
        return r;
    }
    static DBResult rows(QList<DBResult::Row> list)
    {
        DBResult r;
        r.rows = std::move(list);
        return r;
    }

    // Must stay above store: members are built in this order and destroyed in reverse, so the path
    // exists when the store is made and the directory goes away only after the store.
    QTemporaryDir folder;
    Store store{Store::Options{folder.path(), {}, nullptr, [] { return std::optional<bool>(false); }}};
    // Starts at 1000 ms, not 0, so a result that showed the clock's reading instead of the
    // difference would say 1012 ms and fail. It keeps growing from row to row within a test.
    qint64 now = 1000 * kMs;
    QStringList calls;
    QList<RunCall> runs;
    SSHEndpoint sshEndpoint{QStringLiteral("me@box1"), {QStringLiteral("-oBatchMode=yes"), QStringLiteral("-p"), QStringLiteral("2222")},
                            {{QStringLiteral("SSH_ASKPASS"), QStringLiteral("/x/askpass")}}, QStringLiteral("box1")};
    ProcessRunner::Result runResult;
    DBResult sqlResult;
    RedisValue redisReply;
    QString memcachedReply;
    SearchClusterClient::Answer searchAnswer;
    S3Client::Listing listing;
    std::exception_ptr resolveFailure;
    std::exception_ptr clientFailure;
    qint64 resolveMs = 0;
};

TEST_F(ConnectionTestTexts, Ssh)
{
    // A notice that ssh itself prints on stderr. The table expects it to be skipped: alone it
    // leaves "Could not connect.", and before a refusal only the refusal is shown.
    const QString controlSocket = QStringLiteral("ControlSocket /run/user/0/tandemark/ssh/abc already exists, disabling multiplexing\n");
    struct Case {
        const char* name;
        ProcessRunner::Result result;
        ConnectionTestResult expected;
    };
    // Success needs both exit code 0 and the marker; the text is then the trimmed line after the
    // marker, so a marker alone leaves an empty place between the dots. Otherwise the last line of
    // output is shown: two lines on stderr give "user@h: Permission denied (publickey).", and with
    // stderr empty, stdout's "partial" is used.
    const std::vector<Case> cases = {
        {"uname line", ran(0, "tandemark-ok\nLinux box1\n"), {true, "Connected · Linux box1 · 12 ms"}},
        {"a login script's line first", ran(0, "Welcome!\ntandemark-ok\n\tLinux box1 \n"), {true, "Connected · Linux box1 · 12 ms"}},
        {"marker alone", ran(0, "tandemark-ok\n"), {true, "Connected ·  · 12 ms"}},
        {"exit 0 without the marker", ran(0, "hello\n"), {false, "hello"}},
        {"marker but exit 1", ran(1, "tandemark-ok\nLinux box1\n"), {false, "Linux box1"}},
        {"refused", ran(255, "", "Warning: added host\nuser@h: Permission denied (publickey).\n"), {false, "user@h: Permission denied (publickey)."}},
        {"no output", ran(255, ""), {false, "Could not connect."}},
        {"only the control socket line", ran(255, "", controlSocket), {false, "Could not connect."}},
        {"control socket line, then the refusal", ran(255, "", controlSocket + "Permission denied.\r\n"), {false, "Permission denied."}},
        {"time-out", ran(15, "partial\n", "", true), {false, "partial"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runs.clear();
        runResult = c.result;
        EXPECT_EQ(test(connection(ConnectionKind::Ssh)), c.expected);
        // ASSERT and not EXPECT, because first() below must not be called on an empty list.
        ASSERT_EQ(runs.size(), 1);
        const RunCall& call = runs.first();
        EXPECT_EQ(call.program, "/usr/bin/ssh");
        // The endpoint's own options come first, then its target, then the remote command as one
        // argument. The marker is echoed before uname, so whatever a login script prints stands
        // ahead of it and can be told apart.
        EXPECT_EQ(call.arguments, QStringList({"-oBatchMode=yes", "-p", "2222", "me@box1", "--", "echo tandemark-ok; uname -sn"}));
        EXPECT_EQ(call.environment, sshEndpoint.environment);
        EXPECT_FALSE(call.stdin);
        EXPECT_EQ(call.timeout, 20.0);
        EXPECT_EQ(call.maxOutput, 2'000'000);
    }

    // The program path is a static setting shared by the whole process, not part of the tester's
    // options.
    SSHEndpoint::configure({QStringLiteral("/opt/test/ssh"), {}, {}});
    runs.clear();
    test(connection(ConnectionKind::Ssh));
    // Reset before the ASSERT, which leaves the test when it fails; otherwise later tests in this
    // process would still run with the changed path.
    SSHEndpoint::configure({});
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs.first().program, "/opt/test/ssh");
}

TEST_F(ConnectionTestTexts, SshEndpointFailuresEndTheTestBeforeSshRuns)
{
    struct Case {
        const char* name;
        std::function<void()> fail;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"missing key", [] { throw SSHError::missingKey(QStringLiteral("box1")); },
         "box1 uses a key from the Vault, but the key is missing. Open Tandemark and pick a key for it."},
        {"unsafe host", [] { throw SSHError::failed(QStringLiteral("box1 has a host name that ssh can't use safely. Fix it in Tandemark > Connections.")); },
         "box1 has a host name that ssh can't use safely. Fix it in Tandemark > Connections."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runs.clear();
        ConnectionTester::Options o = options();
        // The co_return is not reached, but it makes the lambda a coroutine, so the throw travels
        // through the task as a real endpoint failure would, instead of leaving the plain call.
        o.makeSSHEndpoint = [fail = c.fail](Connection) -> QCoro::Task<SSHEndpoint> {
            fail();
            co_return SSHEndpoint{};
        };
        ConnectionTester tester(std::move(o));
        // The extra parentheses around the expected value are needed: the macro would otherwise
        // split its arguments at the comma inside the braces.
        EXPECT_EQ(QCoro::waitFor(tester.test(connection(ConnectionKind::Ssh))), (ConnectionTestResult{false, c.expected}));
        EXPECT_TRUE(runs.isEmpty());
    }
}

TEST_F(ConnectionTestTexts, PostgresAndMysql)
{
    struct Case {
        const char* name;
        ConnectionKind kind;
        DBResult result;
        QString statement;
        QString expected;
    };
    const QString pg = QStringLiteral("SHOW server_version");
    const QString my = QStringLiteral("SELECT VERSION()");
    // The version is only decoration: a missing row, a null cell or a row without cells still
    // counts as connected and leaves the version empty, hence the two spaces before the last dot.
    const std::vector<Case> cases = {
        {"postgres", ConnectionKind::Postgres, rows({{QStringLiteral("15.10")}}), pg, "Connected · Postgres 15.10 · 12 ms"},
        {"mysql", ConnectionKind::Mysql, rows({{QStringLiteral("10.11.6-MariaDB")}}), my, "Connected · MySQL 10.11.6-MariaDB · 12 ms"},
        {"no row", ConnectionKind::Postgres, rows({}), pg, "Connected · Postgres  · 12 ms"},
        {"null cell", ConnectionKind::Postgres, rows({{std::nullopt}}), pg, "Connected · Postgres  · 12 ms"},
        {"no cell", ConnectionKind::Mysql, rows({{}}), my, "Connected · MySQL  · 12 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        sqlResult = c.result;
        // Kept in a variable because its id is needed again for the expected calls.
        const Connection saved = connection(c.kind);
        EXPECT_EQ(test(saved), (ConnectionTestResult{true, c.expected}));
        const QString id = saved.id.toString(QUuid::WithoutBraces);
        // The order matters: the drop for this id has to come after the resolve and before the
        // statement, and the statement goes out in simple mode.
        EXPECT_EQ(calls, QStringList({"resolve", "drop " + id, "run " + id + " " + c.statement + " simple"}));
    }
}

TEST_F(ConnectionTestTexts, SqlFailuresAreTheirSentences)
{
    const Connection saved = connection(ConnectionKind::Postgres);
    struct Case {
        const char* name;
        std::exception_ptr resolve;
        std::exception_ptr run;
        QString expected;
        QStringList calls;
    };
    const QString id = saved.id.toString(QUuid::WithoutBraces);
    const QStringList resolveOnly{"resolve"};
    // A failure from the client comes last, so all three calls are logged; a failed resolve stops
    // before the drop.
    const QStringList all{"resolve", "drop " + id, "run " + id + " SHOW server_version simple"};
    // A message of several lines is folded into one: "refused", a line break, a tab and "Is the
    // server running?" become "refused Is the server running?", and the blank end is dropped. The
    // thrown 42 carries no message, so a fixed sentence stands in.
    const std::vector<Case> cases = {
        {"tunnel closed", std::make_exception_ptr(TunnelError(QStringLiteral("The SSH tunnel through bastion closed."))), {},
         "The SSH tunnel through bastion closed.", resolveOnly},
        {"keyring", std::make_exception_ptr(SecretUnavailable(QStringLiteral("box1"))), {},
         "Could not read the password of box1 from your keyring.", resolveOnly},
        {"server", {}, std::make_exception_ptr(DBError::server(QStringLiteral("password authentication failed for user \"demo\""))),
         "password authentication failed for user \"demo\"", all},
        {"three lines", {}, std::make_exception_ptr(DBError::server(QStringLiteral("connection to server failed: refused\n\tIs the server running?\n\n"))),
         "connection to server failed: refused Is the server running?", all},
        {"a plain C++ exception", {}, std::make_exception_ptr(std::runtime_error("bad_alloc in the client")),
         "bad_alloc in the client", all},
        {"something that is no exception", {}, std::make_exception_ptr(42), "The test failed with an unknown error.", all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        // Both fields are set in every row, so the null one also clears the failure left by the
        // row before.
        resolveFailure = c.resolve;
        clientFailure = c.run;
        EXPECT_EQ(test(saved), (ConnectionTestResult{false, c.expected}));
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(ConnectionTestTexts, Sqlite)
{
    struct Case {
        const char* name;
        DBResult result;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"two tables", rows({{QStringLiteral("3.40.1"), QStringLiteral("2")}}), "Opened · SQLite 3.40.1 · 2 tables"},
        {"one table", rows({{QStringLiteral("3.40.1"), QStringLiteral("1")}}), "Opened · SQLite 3.40.1 · 1 tables"},
        {"null count", rows({{QStringLiteral("3.40.1"), std::nullopt}}), "Opened · SQLite 3.40.1 · 0 tables"},
        {"no row", rows({}), "Opened · SQLite  · 0 tables"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        sqlResult = c.result;
        const Connection saved = connection(ConnectionKind::Sqlite);
        EXPECT_EQ(test(saved), (ConnectionTestResult{true, c.expected}));
        const QString id = saved.id.toString(QUuid::WithoutBraces);
        EXPECT_EQ(calls, QStringList({"resolve", "drop " + id,
                                      "run " + id + " SELECT sqlite_version(), (SELECT count(*) FROM sqlite_master WHERE type='table') simple"}));
    }
}

TEST_F(ConnectionTestTexts, Redis)
{
    struct Case {
        RedisValue reply;
        ConnectionTestResult expected;
    };
    // PONG is accepted in either case and as a simple or a bulk reply. An error reply gets "ERROR:
    // " in front, and another reply fails with its own text.
    const std::vector<Case> cases = {
        {RedisValue::simple("PONG"), {true, "Connected · 12 ms"}},
        {RedisValue::bulk("pong"), {true, "Connected · 12 ms"}},
        {RedisValue::error("NOAUTH Authentication required."), {false, "ERROR: NOAUTH Authentication required."}},
        {RedisValue::simple("OK"), {false, "OK"}},
    };
    for (const Case& c : cases) {
        // The cases have no name, so the expected text labels a failure; the first two rows share
        // the same label.
        SCOPED_TRACE(c.expected.text.toStdString());
        calls.clear();
        redisReply = c.reply;
        EXPECT_EQ(test(connection(ConnectionKind::Redis)), c.expected);
        EXPECT_EQ(calls, QStringList({"resolve", "redis PING"}));
    }
}

TEST_F(ConnectionTestTexts, Memcached)
{
    struct Case {
        QString reply;
        std::exception_ptr failure;
        ConnectionTestResult expected;
    };
    // The word after VERSION becomes the version, without the line ending. Another reply fails
    // with its trimmed text, and a thrown error with its message.
    const std::vector<Case> cases = {
        {"VERSION 1.6.21\r\n", {}, {true, "Connected · Memcached 1.6.21 · 12 ms"}},
        {"ERROR\r\n", {}, {false, "ERROR"}},
        {{}, std::make_exception_ptr(ToolError::failed(QStringLiteral("Memcached did not answer within 15 seconds."))),
         {false, "Memcached did not answer within 15 seconds."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.text.toStdString());
        calls.clear();
        memcachedReply = c.reply;
        clientFailure = c.failure;
        EXPECT_EQ(test(connection(ConnectionKind::Memcached)), c.expected);
        // No "resolve" entry is expected: the connection itself is handed to the sender.
        EXPECT_EQ(calls, QStringList({"memcached version"}));
    }
}

TEST_F(ConnectionTestTexts, SearchCluster)
{
    struct Case {
        int status;
        QString body;
        ConnectionTestResult expected;
    };
    // The status alone decides success; the body only supplies the version. It must be a JSON
    // string: the number 8, an array or text that isn't JSON gives "cluster", while a 401 fails
    // even with a good body.
    const std::vector<Case> cases = {
        {200, R"({"version":{"number":"8.13.0"}})", {true, "Connected · v8.13.0 · 12 ms"}},
        {200, R"({"version":{"number":8}})", {true, "Connected · cluster · 12 ms"}},
        {200, "[]", {true, "Connected · cluster · 12 ms"}},
        {200, "\"x\"", {true, "Connected · cluster · 12 ms"}},
        {200, "not json", {true, "Connected · cluster · 12 ms"}},
        {401, R"({"version":{"number":"8.13.0"}})", {false, "HTTP 401"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        calls.clear();
        searchAnswer = {c.status, c.body};
        EXPECT_EQ(test(connection(ConnectionKind::Elasticsearch)), c.expected);
        EXPECT_EQ(calls, QStringList({"search GET /"}));
    }
}

TEST_F(ConnectionTestTexts, S3)
{
    struct Case {
        const char* name;
        QString bucket;
        S3Client::Listing listing;
        std::exception_ptr makeFailure;
        ConnectionTestResult expected;
        QStringList calls;
    };
    // One key is enough to tell an empty bucket from a filled one, so the expected limit is 1.
    const QStringList listed{"s3 make", "s3 list b [] 1"};
    // In the listings the objects come first and the prefixes second; either one counts as "has
    // objects". Without a bucket the test ends before a client is made, so no calls are expected.
    const std::vector<Case> cases = {
        {"no bucket", "", {}, {}, {false, "Add a default bucket to test."}, {}},
        {"one object", "b", {{{QStringLiteral("a.txt"), 1, {}}}, {}}, {}, {true, "Connected · bucket b · has objects · 12 ms"}, listed},
        {"one prefix", "b", {{}, {QStringLiteral("logs/")}}, {}, {true, "Connected · bucket b · has objects · 12 ms"}, listed},
        {"empty", "b", {}, {}, {true, "Connected · bucket b · empty · 12 ms"}, listed},
        {"no keys", "b", {},
         std::make_exception_ptr(ToolError::failed(QStringLiteral("box1 needs an access key ID and secret. Add them in Tandemark."))),
         {false, "box1 needs an access key ID and secret. Add them in Tandemark."}, {"s3 make"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        listing = c.listing;
        resolveFailure = c.makeFailure;
        Connection saved = connection(ConnectionKind::S3);
        saved.username = QStringLiteral("AKID");
        saved.database = c.bucket;
        EXPECT_EQ(test(saved), c.expected);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(ConnectionTestTexts, TheClockStartsBeforeTheEndpointIsBuilt)
{
    // Resolving takes 40 ms, the drop none and the statement 12, so 52 ms shows that the start was
    // read before the resolve.
    resolveMs = 40;
    sqlResult = rows({{QStringLiteral("15.10")}});
    EXPECT_EQ(test(connection(ConnectionKind::Postgres)), (ConnectionTestResult{true, "Connected · Postgres 15.10 · 52 ms"}));
}

TEST_F(ConnectionTestTexts, TheTimeIsCutToWholeMilliseconds)
{
    redisReply = RedisValue::simple("PONG");
    ConnectionTester::Options o = options();
    o.runRedis = [this](RedisEndpoint, QStringList) -> QCoro::Task<RedisValue> {
        // Multiplying before dividing matters, as 999 / 1000 alone is 0 in whole numbers. The
        // clock moves 12,000,000 + 999,000 = 12,999,000 ns, which cuts to 12 ms but would round to
        // 13.
        now += 12 * kMs + kMs * 999 / 1000;
        co_return copyOf(redisReply);
    };
    ConnectionTester tester(std::move(o));
    EXPECT_EQ(QCoro::waitFor(tester.test(connection(ConnectionKind::Redis))), (ConnectionTestResult{true, "Connected · 12 ms"}));
}

} // namespace
} // namespace tmk
