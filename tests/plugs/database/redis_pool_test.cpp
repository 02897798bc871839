// The Redis pool and our client against a real redis-server (and, for what a real one won't do, a
// scripted listener): authentication, database numbers, reuse and reconnects, several commands
// in flight, and closing idle connections from another thread.
#include "plugs/database/RedisPool.h"
#include "CacheTesting.h"
#include "support/LogCapture.h"
#include "support/RedisServerFixture.h"
#include "tools/ToolError.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <thread>

// g++ 12 warns about every member a designated initializer leaves to its default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tmk {
namespace {

using test::RedisReply;
using test::RedisServer;
using namespace std::chrono_literals;

// Shared by the endpoints below, so the pool takes them for one saved connection whose settings
// changed. A test that wants two connections side by side has to set another id.
const QUuid kId = QUuid::fromString(QStringLiteral("{6f1c1c36-8a5e-4a1e-9d5e-2a3a3f0e0001}"));

// change runs before sign(), so whatever a test alters is part of the signature. Changing a field
// of the returned endpoint would leave it with the old signature.
RedisEndpoint endpointAt(quint16 port, std::function<void(RedisEndpoint&)> change = {})
{
    RedisEndpoint endpoint;
    endpoint.id = kId;
    endpoint.name = QStringLiteral("cache-1");
    endpoint.host = QStringLiteral("127.0.0.1");
    endpoint.peerName = endpoint.host;
    endpoint.port = port;
    if (change)
        change(endpoint);
    endpoint.sign();
    return endpoint;
}

// The reply, or the ToolError's text as an error reply, so tables can compare both.
RedisValue runOrError(RedisPool& pool, const RedisEndpoint& endpoint, const QStringList& words)
{
    // An error that the server sends as its reply is an ordinary value and comes back unchanged,
    // such as NOAUTH. The "thrown: " prefix marks failures raised on the client's side, which
    // carry no value to dereference.
    const test::Settled<RedisValue> settled = test::settle(pool.run(endpoint, words));
    if (settled.error)
        return RedisValue::error("thrown: " + settled.errorText().toUtf8());
    return *settled.value;
}

// Goes through the fixture's own connection and not the pool, so it sees the server's state
// independently of the code under test. A failed command gives -1.
qint64 serverInteger(RedisServer& server, const QStringList& words)
{
    const std::optional<RedisReply> reply = server.command(words);
    return reply ? reply->integer : -1;
}

// How many clients the server holds, the fixture's own included.
qint64 connectedClients(RedisServer& server)
{
    const std::optional<RedisReply> info = server.command({QStringLiteral("INFO"), QStringLiteral("clients")});
    if (!info)
        return -1;
    for (const QByteArray& line : info->text.split('\n')) {
        if (line.startsWith("connected_clients:"))
            return line.mid(18).trimmed().toLongLong();
    }
    return -1;
}

// Redis lists a command in commandstats once it has been called, so a missing line means 0 calls,
// while -1 means that INFO failed. The number sits between the 19-character prefix and the first
// comma: in "cmdstat_auth:calls=3,usec=40" the comma is at 20, so mid(19, 1) gives 3.
qint64 authCalls(RedisServer& server)
{
    const std::optional<RedisReply> info = server.command({QStringLiteral("INFO"), QStringLiteral("commandstats")});
    if (!info)
        return -1;
    for (const QByteArray& line : info->text.split('\n')) {
        if (line.startsWith("cmdstat_auth:calls="))
            return line.mid(19, line.indexOf(',') - 19).toLongLong();
    }
    return 0;
}

// The order of the members matters: pool comes last, so it is destroyed first, while the server it
// talks to and the clock its callback reads still exist.
class RedisPoolTest : public ::testing::Test {
protected:
    // Returns void because ASSERT_TRUE can be used in no other kind of function.
    void startServer(const RedisServer::Options& options = {})
    {
        QString error;
        ASSERT_TRUE(server.start(options, &error)) << error.toStdString();
    }

    RedisServer server;
    // The pool reads the time from here and not from the system, so a test can age a connection by
    // ten minutes without waiting. It stands still unless a test moves it.
    QDateTime clock = QDateTime(QDate(2026, 3, 4), QTime(10, 0), Qt::UTC);
    RedisPool pool{RedisPool::Options{[this] { return clock; }, std::nullopt, 5000ms, 5000ms}};
};

// Logs in as the default user and as a named user, with right and wrong passwords, and checks
// afterwards that none of the passwords reached the log.
TEST_F(RedisPoolTest, AuthenticatesAsTheEndpointAsks)
{
    const QString password = QStringLiteral("s3cret-Pa55");
    startServer({.password = password});
    // Makes a second user, app, who may run all commands on all keys, so a failure in its rows can
    // come from the login alone.
    ASSERT_TRUE(server.command({"ACL", "SETUSER", "app", "on", ">app-pass", "~*", "+@all"}));

    struct Row {
        const char* name;
        QString username;
        std::optional<QString> password;
        QByteArray expected; // the PING reply, or the start of the failure
    };
    // A rejected login fails the connection and is thrown. With no password no login is tried, so
    // the connection opens and the server's NOAUTH arrives as the reply to PING.
    const Row rows[] = {
        {"default_user", {}, password, "PONG"},
        {"acl_user", QStringLiteral("app"), QStringLiteral("app-pass"), "PONG"},
        {"wrong_password", {}, QStringLiteral("not-it"), "thrown: Redis at 127.0.0.1:"},
        {"wrong_user_password", QStringLiteral("app"), QStringLiteral("not-it"), "thrown: Redis at 127.0.0.1:"},
        {"no_password", {}, std::nullopt, "NOAUTH"},
    };
    // Has to be in place before the first connection, or the lines logged while connecting would
    // escape the check at the end.
    test::LogCapture log("tmk.redis");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RedisEndpoint endpoint = endpointAt(server.port(), [&](RedisEndpoint& e) {
            e.username = row.username;
            e.password = row.password;
        });
        const RedisValue reply = runOrError(pool, endpoint, {"PING"});
        EXPECT_TRUE(reply.bytes.startsWith(row.expected)) << reply.bytes.toStdString();
        // The message has to carry the server's reason, so the user can tell a bad password from a
        // network fault, but not the password that was tried.
        if (row.password && *row.password == QStringLiteral("not-it")) {
            EXPECT_TRUE(reply.bytes.contains("WRONGPASS")) << reply.bytes.toStdString();
            EXPECT_FALSE(reply.bytes.contains("not-it"));
        }
        // Without closing here the next row would start with this row's connection still in the
        // pool, as the rows share one id.
        const QFuture<void> closed = pool.closeAll();
        ASSERT_TRUE(QTest::qWaitFor([&] { return closed.isFinished(); }));
    }
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(password)) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("app-pass"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("not-it"))) << line.toStdString();
    }
}

TEST_F(RedisPoolTest, AnEmptyPasswordSendsNoAuth)
{
    // The server has no password, and a Redis in that state answers a plain AUTH with an error, so
    // sending one for an empty password would break the login.
    startServer();
    const qint64 before = authCalls(server);
    // The password is set but empty, which has to count the same as no password. The call count
    // shows it from the server's side: it is the same before and after the PING.
    EXPECT_EQ(runOrError(pool, endpointAt(server.port(), [](RedisEndpoint& e) { e.password = QString(); }), {"PING"}),
              RedisValue::simple("PONG"));
    EXPECT_EQ(authCalls(server), before);
}

// Writes a key through the pool, then looks for it in the expected database through the fixture's
// connection. "+3" counts as 3; "x" and a number too large for 64 bits fall back to 0.
TEST_F(RedisPoolTest, SelectsTheSavedDatabaseNumber)
{
    startServer();
    struct Row {
        const char* database;
        const char* seenIn;
    };
    const Row rows[] = {{"2", "2"}, {"+3", "3"}, {"x", "0"}, {"", "0"}, {"99999999999999999999", "0"}};
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.database);
        // Each row gets a key of its own: several rows end in database 0, and a key left there by
        // an earlier one would make EXISTS pass wrongly.
        const QString key = QStringLiteral("db-key-%1").arg(n++);
        // The id stays the same from row to row and nothing is closed in between, so a connection
        // kept from the previous row would write into that row's database.
        const RedisEndpoint endpoint = endpointAt(server.port(), [&](RedisEndpoint& e) { e.database = QString::fromUtf8(row.database); });
        EXPECT_EQ(runOrError(pool, endpoint, {"SET", key, "v"}), RedisValue::simple("OK"));
        ASSERT_TRUE(server.command({"SELECT", row.seenIn}));
        EXPECT_EQ(serverInteger(server, {"EXISTS", key}), 1);
        ASSERT_TRUE(server.command({"SELECT", "0"}));
    }
}

TEST_F(RedisPoolTest, RefusesANegativeDatabaseBeforeConnecting)
{
    // Listens without speaking Redis. It is there to notice a connection attempt, which must not
    // happen for a number that can be refused beforehand.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    int accepted = 0;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] { ++accepted; });
    const RedisValue reply = runOrError(pool, endpointAt(listener.serverPort(), [](RedisEndpoint& e) { e.database = "-1"; }), {"PING"});
    EXPECT_EQ(reply.bytes, "thrown: cache-1 has database -1, which is not a Redis database number (0 or more).");
    // A connection would be reported through the event loop, so the loop has to run once before a
    // count of 0 means anything.
    QCoreApplication::processEvents();
    EXPECT_EQ(accepted, 0);
    EXPECT_FALSE(listener.hasPendingConnections());
}

TEST_F(RedisPoolTest, ReusesOneConnectionUntilTheSignatureChanges)
{
    startServer();
    const RedisEndpoint first = endpointAt(server.port());
    // The server gives each connection an id that it doesn't use again, so equal ids prove that
    // the same connection was reused.
    const qint64 id = runOrError(pool, first, {"CLIENT", "ID"}).integer;
    EXPECT_EQ(runOrError(pool, first, {"CLIENT", "ID"}).integer, id);
    const RedisEndpoint changed = endpointAt(server.port(), [](RedisEndpoint& e) { e.username = "someone"; e.password = ""; });
    const qint64 next = runOrError(pool, changed, {"CLIENT", "ID"}).integer;
    EXPECT_NE(next, id);
    // The changed endpoint replaces the old entry and isn't added beside it, because both have the
    // same id. The 2 clients below are the fixture and the new connection.
    EXPECT_EQ(pool.size(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return connectedClients(server) == 2; })) << "the old one was closed";
}

TEST_F(RedisPoolTest, ReconnectsAfterTheServerDroppedTheConnection)
{
    startServer();
    const RedisEndpoint endpoint = endpointAt(server.port());
    const qint64 id = runOrError(pool, endpoint, {"CLIENT", "ID"}).integer;
    // CLIENT KILL answers with the number of connections it closed, so 1 confirms that the pool's
    // connection was hit.
    ASSERT_EQ(serverInteger(server, {"CLIENT", "KILL", "ID", QString::number(id)}), 1);
    // Straight after the kill: the pool must find out by itself, before writing.
    const RedisValue reply = runOrError(pool, endpoint, {"INCR", "counter"});
    EXPECT_EQ(reply, RedisValue::number(1));
    // The pool's INCR gave 1, so this one gives 2. Had the first been sent twice, it would give 3.
    EXPECT_EQ(serverInteger(server, {"INCR", "counter"}), 2) << "INCR ran exactly once";
}

// Counterpart to the reconnect above: once the command has been written, the client can't know
// whether the server ran it, so it must report the failure. Sending INCR again could count twice.
TEST_F(RedisPoolTest, ACommandWrittenToAConnectionThatDiesFailsAndIsNotSentAgain)
{
    QTcpServer fake;
    ASSERT_TRUE(fake.listen(QHostAddress::LocalHost, 0));
    QByteArray seen;
    int connections = 0;
    QObject::connect(&fake, &QTcpServer::newConnection, [&] {
        // One newConnection signal can stand for several waiting sockets, so the loop takes them
        // all.
        while (QTcpSocket* socket = fake.nextPendingConnection()) {
            ++connections;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&seen, socket] {
                seen += socket->readAll();
                // The command may arrive in pieces. "counter" is its last argument, so the line
                // end after it marks the whole command; the socket then closes without a reply.
                if (seen.endsWith("\r\n") && seen.contains("counter"))
                    socket->close();
            });
        }
    });
    const RedisValue reply = runOrError(pool, endpointAt(fake.serverPort()), {"INCR", "counter"});
    EXPECT_TRUE(reply.bytes.startsWith("thrown: Redis at 127.0.0.1:")) << reply.bytes.toStdString();
    // seen collects the bytes of all connections, so a second attempt would show up here as a
    // longer string. It also shows that nothing was sent ahead of the command.
    EXPECT_EQ(seen, encodeRedisCommand({"INCR", "counter"}));
    EXPECT_EQ(connections, 1);
}

TEST_F(RedisPoolTest, CommandsInFlightTogetherGetTheirOwnReplies)
{
    startServer();
    const RedisEndpoint endpoint = endpointAt(server.port());
    ASSERT_TRUE(server.command({"MSET", "a", "1", "b", "2"}));
    // Opens the connection first, so the three commands below go out on one that is already up,
    // which the matching id of the third confirms.
    const qint64 id = runOrError(pool, endpoint, {"CLIENT", "ID"}).integer;
    // A QCoro task starts running when it is called, so all three are under way before the first
    // wait. Waiting for the second one first shows that replies are matched by the order of
    // sending and not by who waits first.
    QCoro::Task<RedisValue> first = pool.run(endpoint, {"GET", "a"});
    QCoro::Task<RedisValue> second = pool.run(endpoint, {"GET", "b"});
    QCoro::Task<RedisValue> third = pool.run(endpoint, {"CLIENT", "ID"});
    EXPECT_EQ(QCoro::waitFor(std::move(second)), RedisValue::bulk("2"));
    EXPECT_EQ(QCoro::waitFor(std::move(first)), RedisValue::bulk("1"));
    EXPECT_EQ(QCoro::waitFor(std::move(third)), RedisValue::number(id));
}

TEST_F(RedisPoolTest, FirstCallersShareOneNewConnection)
{
    startServer();
    const RedisEndpoint endpoint = endpointAt(server.port());
    // The pool is still empty, so the second call comes while the first is connecting and has to
    // join that attempt. Two attempts would show as different ids and as 3 clients, the fixture's
    // being one.
    QCoro::Task<RedisValue> first = pool.run(endpoint, {"CLIENT", "ID"});
    QCoro::Task<RedisValue> second = pool.run(endpoint, {"CLIENT", "ID"});
    const RedisValue a = QCoro::waitFor(std::move(first));
    const RedisValue b = QCoro::waitFor(std::move(second));
    EXPECT_EQ(a, b);
    EXPECT_EQ(connectedClients(server), 2);
}

TEST_F(RedisPoolTest, ClosesIdleConnectionsStrictlyAndAllAtTheEnd)
{
    startServer();
    const RedisEndpoint older = endpointAt(server.port());
    // Needs an id of its own, or it would replace the older connection in the pool.
    const RedisEndpoint newer = endpointAt(server.port(), [](RedisEndpoint& e) {
        e.id = QUuid::createUuid();
        e.name = "cache-2";
    });
    runOrError(pool, older, {"PING"});
    clock = clock.addSecs(2);
    runOrError(pool, newer, {"PING"});
    ASSERT_EQ(connectedClients(server), 3);

    // Called as the hub's sweep calls them: from a pool thread, blocking until done.
    const auto fromWorker = [&](std::function<QFuture<void>()> call) {
        // Written by the worker and read by the test's thread, hence atomic.
        std::atomic<bool> done = false;
        std::thread worker([&] {
            call().waitForFinished();
            done = true;
        });
        // Waits by running this thread's event loop, where the pool's sockets live. Joining the
        // worker straight away would stop the loop that the closing depends on, and both threads
        // would wait for each other.
        const bool finished = QTest::qWaitFor([&] { return done.load(); }, 10000);
        worker.join();
        return finished;
    };
    clock = clock.addSecs(599); // older idle 601 s, newer 599 s
    // The limit of 600 lies between the two idle times, so one connection goes and the other has
    // to stay usable, as the PING below shows.
    ASSERT_TRUE(fromWorker([&] { return pool.closeIdle(600); }));
    EXPECT_EQ(pool.size(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return connectedClients(server) == 2; }));
    EXPECT_EQ(runOrError(pool, newer, {"PING"}), RedisValue::simple("PONG"));

    ASSERT_TRUE(fromWorker([&] { return pool.closeAll(); }));
    EXPECT_EQ(pool.size(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return connectedClients(server) == 1; }));
}

TEST_F(RedisPoolTest, RefusesAnEmptyCommandAndAnUnreachableServer)
{
    // Nothing is expected to answer on port 1. The message shows that the empty command is refused
    // before a connection is tried.
    EXPECT_EQ(runOrError(pool, endpointAt(1), {}).bytes, "thrown: Empty Redis command.");
    // Lets the system pick a free port and then gives it up, which yields a port with no listener,
    // so connecting is refused at once and doesn't run into the time-out.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 closed = probe.serverPort();
    probe.close();
    const RedisValue reply = runOrError(pool, endpointAt(closed), {"PING"});
    EXPECT_EQ(reply.bytes, "thrown: Redis at 127.0.0.1:" + QByteArray::number(closed) + ": Connection refused");
    // A failed attempt must leave no entry behind, or later calls would find a dead connection.
    EXPECT_EQ(pool.size(), 0);
}

// BLPOP holds its connection until an item arrives or 5 seconds pass, and Redis answers a
// connection's commands in order. On the shared connection the GET would have to wait behind it.
TEST_F(RedisPoolTest, RunsABlockingCommandOnAConnectionOfItsOwn)
{
    startServer();
    const RedisEndpoint endpoint = endpointAt(server.port());
    ASSERT_TRUE(server.command({"SET", "k", "v"}));
    runOrError(pool, endpoint, {"PING"});
    QCoro::Task<RedisValue> blocked = pool.runAlone(endpoint, {"BLPOP", "queue", "5"});
    EXPECT_EQ(runOrError(pool, endpoint, {"GET", "k"}), RedisValue::bulk("v")) << "answers while BLPOP waits";
    // Pushed through the fixture's connection, which ends the wait. BLPOP then answers with the
    // list's name and the item.
    ASSERT_TRUE(server.command({"RPUSH", "queue", "job"}));
    EXPECT_EQ(QCoro::waitFor(std::move(blocked)), RedisValue::array({RedisValue::bulk("queue"), RedisValue::bulk("job")}));
    // The 2 left are the fixture and the shared connection that the first PING opened.
    EXPECT_TRUE(QTest::qWaitFor([&] { return connectedClients(server) == 2; })) << "its own connection was closed";
}

} // namespace
} // namespace tmk
