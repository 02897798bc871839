/*
 * Runs the real socket server inside the test process and talks to it over real Unix sockets. The
 * fixture builds a server around a FakeHost without starting it, so each test can first set the
 * environment or the host's delay, then call start() and connect. Requests are JSON lines: a ping
 * is answered without the host, while a tool call goes through it and can be slowed down. The
 * event loop has to keep turning while a test waits, so waiting is done with helpers that pump it.
 * The tests on other uids start child processes as peers and need root.
 */
#include "mcp/SocketClient.h"
#include "mcp/SocketServer.h"

#include "platform/Json.h"
#include "support/ChildProcess.h"
#include "support/FakeHost.h"
#include "support/SocketTestClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tmk::sockettest {

using test::SocketTestClient;
using namespace std::chrono_literals;

const QByteArray kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

// Builds one request as compact JSON without the closing newline. Callers add it themselves, which
// lets the framing test split a line or leave it unterminated.
QByteArray request(const QJsonValue& id, const QString& method, const QJsonObject& params = {})
{
    QJsonObject object{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    if (!params.isEmpty())
        object.insert("params", params);
    return *json::writeCompact(object);
}

// Unlike a ping, this reaches the host's callTool, so host.delay slows it and
// host.callsOf("callTool") shows that it arrived.
QByteArray toolCall(const QJsonValue& id, const QString& name)
{
    return request(id, "tools/call", QJsonObject{{"name", name}, {"arguments", QJsonObject{}}});
}

// Undefined means the line was not JSON or had no id, and Null means the reply carried a null id.
// The framing test depends on that difference.
QJsonValue idOf(const QByteArray& line)
{
    const Result<QJsonValue> value = json::parse(line);
    return value ? value->toObject().value("id") : QJsonValue(QJsonValue::Undefined);
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // The old value is read in the initialisers, before the body overwrites it. m_had is needed
    // because qgetenv() returns an empty array both for an unset variable and for an empty one.
    ScopedEnv(const char* name, const QByteArray& value) : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Keeps the pointer and not a copy, so the name must outlive the object. The callers pass
    // string literals.
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

// Named after the suite; the server itself is tmk::SocketServer.
class SocketServer : public ::testing::Test {
protected:
    void SetUp() override { makeServer(); }
    // The server's callbacks use host and counts. Members are destroyed in reverse order, so
    // without this counts would go before the server that may still report to it.
    void TearDown() override { server.reset(); }

    void makeServer()
    {
        // The host is handed over as a function returning a reference, so the fixture's own host
        // is used and tests can change its delay after this point.
        server = std::make_unique<tmk::SocketServer>([this]() -> MCPServerHost& { return host; });
        // Keeps the whole history of reported counts, so a test can check both the order and the
        // last value.
        server->setOnConnections([this](int count) { counts.push_back(count); });
    }
    // connectToApp() returns a descriptor, or -1 when there is no server to talk to. Callers
    // therefore check connected() before they send.
    std::unique_ptr<SocketTestClient> connect()
    {
        return std::make_unique<SocketTestClient>(SocketClient::connectToApp());
    }

    test::FakeHost host;
    std::unique_ptr<tmk::SocketServer> server;
    std::vector<int> counts;
};

TEST_F(SocketServer, PathMovesToTheRuntimeFolderAtOneHundredBytes)
{
    struct Case {
        const char* name;
        int dataPathBytes;  // of <data folder>/mcp.sock
        int runtimeBytes;   // of XDG_RUNTIME_DIR; 0 leaves it
        bool inData;
        const char* startError; // null: starts
    };
    const std::vector<Case> cases{
        {"99 bytes stay in the data folder", 99, 0, true, nullptr},
        {"100 bytes move to the runtime folder", 100, 0, false, nullptr},
        {"a fallback that does not fit fails", 100, 90, false, "Could not open the local socket (File name too long)."},
    };
    const QString base = QDir::tempPath() + QStringLiteral("/tmk-path-") + QString::number(::getpid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString suffix = QStringLiteral("/Tandemark/mcp.sock");
        // Pads the folder name so that the whole socket path has the wanted length. With a base of
        // 20 bytes, "/d" takes 2 and the suffix 19, so 99 bytes need 99 - 41 = 58 letters.
        const QString dataHome = base + QStringLiteral("/d") + QString(c.dataPathBytes - int(base.size() + 2 + suffix.size()), QLatin1Char('x'));
        // Fails early when the temp folder's own path is too long to be padded, as the case would
        // then measure another length than it names.
        ASSERT_EQ((dataHome + suffix).toUtf8().size(), c.dataPathBytes);
        ASSERT_TRUE(QDir().mkpath(dataHome));
        ScopedEnv data("XDG_DATA_HOME", dataHome.toUtf8());
        QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (c.runtimeBytes) {
            // A folder of 90 bytes plus the 29 of "/tandemark/tandemark-mcp.sock" makes 119, more
            // than the 108 bytes Linux has for a socket address.
            runtime = base + QStringLiteral("/r") + QString(c.runtimeBytes - int(base.size() + 2), QLatin1Char('y'));
            ASSERT_TRUE(QDir().mkpath(runtime));
            ::chmod(QFile::encodeName(runtime).constData(), 0700);
        }
        // Both variables are restored at the end of each pass, also on the continue below, so the
        // next case starts from the original environment.
        ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.toUtf8());

        const QString expected = c.inData ? dataHome + suffix : runtime + QStringLiteral("/tandemark/tandemark-mcp.sock");
        // Server and client each work out the path for themselves. If they disagreed, a client
        // would look for the app in the wrong place.
        EXPECT_EQ(tmk::SocketServer::socketPath(), expected);
        EXPECT_EQ(SocketClient::socketPath(), expected);

        // Replaces the server from SetUp(), or the one the case before has used, so that each case
        // starts with a fresh one under its own environment.
        makeServer();
        const Result<void> started = server->start();
        if (c.startError) {
            ASSERT_FALSE(started);
            EXPECT_EQ(started.error().message, QString::fromUtf8(c.startError));
            EXPECT_EQ(SocketClient::connectToApp(), -1);
            continue;
        }
        ASSERT_TRUE(started) << started.error().message.toStdString();
        SocketTestClient client(SocketClient::connectToApp());
        ASSERT_TRUE(client.connected());
        client.send(kPing + "\n");
        ASSERT_TRUE(client.readLines(1));
        EXPECT_EQ(client.lines().value(0), R"({"id":1,"jsonrpc":"2.0","result":{}})");
        // Destroys the server without calling stop(), to show that the destructor removes the
        // socket file as well.
        server.reset();
        EXPECT_FALSE(QFile::exists(expected));
    }
    QDir(base).removeRecursively();
}

TEST_F(SocketServer, StaleFileIsReplacedModeIsPrivateAndStopRemovesIt)
{
    const QString path = tmk::SocketServer::socketPath();
    {
        // An ordinary file stands in for the leftover. bind() refuses a path that already exists,
        // so start() must remove it first.
        QFile stale(path);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("left by a crash");
    }
    ASSERT_TRUE(server->start());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // Read and write for the owner and nothing for anybody else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    server->stop();
    EXPECT_FALSE(QFile::exists(path));
    // With the file gone the client has to report failure and not hand out a descriptor.
    EXPECT_EQ(SocketClient::connectToApp(), -1);
}

TEST_F(SocketServer, RepliesComeInFinishingOrderAndAfterHalfClose)
{
    // Long enough for the ping to overtake the tool call, although both lines arrive together.
    host.delay = 400ms;
    ASSERT_TRUE(server->start());
    auto client = connect();
    ASSERT_TRUE(client->connected());
    // The slow tool call first, the ping (no hub call) second, then the sending side ends.
    client->send(toolCall(1, "slow") + "\n" + request(2, "ping") + "\n");
    // Ends the sending direction alone. The server must not take this for a closed connection, as
    // it still owes two replies.
    client->shutdownWrite();
    // Succeeds once the server has closed its side, which it may do only after the slow reply is
    // out.
    ASSERT_TRUE(client->readToEnd());
    const QList<QByteArray> lines = client->lines();
    ASSERT_EQ(lines.size(), 2);
    // The ping, sent second, comes back first. Clients must match replies by id and not by
    // position.
    EXPECT_EQ(idOf(lines[0]), QJsonValue(2));
    EXPECT_EQ(idOf(lines[1]), QJsonValue(1));
    EXPECT_FALSE(client->received.endsWith("}")) << "every reply ends with a newline";
}

// A line counts once its newline has arrived, so the unterminated last line gets no reply even
// though it is a complete request. Lines of blanks, including the Unicode ones used here, and
// lines with invalid UTF-8 are dropped silently.
TEST_F(SocketServer, LinesAreFramedByNewlines)
{
    struct Case {
        const char* name;
        QList<QByteArray> writes; // written one after the other, with a pause between
        QList<QJsonValue> replyIds;
    };
    const QByteArray one = request(1, "ping");
    const QByteArray two = request(2, "ping");
    const std::vector<Case> cases{
        {"split across reads", {one.left(10), one.mid(10), "\n"}, {1}},
        {"two in one read", {one + "\n" + two + "\n"}, {1, 2}},
        {"unterminated last line", {one + "\n" + two}, {1}},
        {"blank-only line", {QByteArray(" \t ") + "\xc2\xa0" + "\xe3\x80\x80" + "\n"}, {}},
        {"invalid UTF-8", {QByteArray("{\"jsonrpc\":\"2.0\",\"id\":\"\xff\",\"method\":\"ping\"}\n")}, {}},
        {"CR only", {"\r\n"}, {QJsonValue::Null}},
        {"CRLF request", {one + "\r\n"}, {1}},
    };
    ASSERT_TRUE(server->start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = connect();
        ASSERT_TRUE(client->connected());
        for (const QByteArray& bytes : c.writes) {
            client->send(bytes);
            // The condition is never true, so this is a pause of 30 ms. It keeps the writes apart,
            // so that the server sees them in separate reads.
            client->readUntil([] { return false; }, 30ms);
        }
        client->shutdownWrite();
        // A dropped line leaves nothing pending, so the connection still closes.
        ASSERT_TRUE(client->readToEnd());
        const QList<QByteArray> lines = client->lines();
        ASSERT_EQ(lines.size(), c.replyIds.size()) << client->received.toStdString();
        // Lines of one read run at the same time, so their replies may come in either order.
        QStringList got, expected;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Wrapping the id in an array gives every kind of id a text form, such as [1] or
            // [null], that can be sorted and compared.
            got.append(QString::fromUtf8(*json::writeCompact(QJsonArray{idOf(lines[i])})));
            expected.append(QString::fromUtf8(*json::writeCompact(QJsonArray{c.replyIds[i]})));
        }
        got.sort();
        expected.sort();
        EXPECT_EQ(got, expected);
        if (QByteArray(c.name) == "CR only") {
            // A lone carriage return is not treated as a blank line. It goes to the parser, and
            // the answer is the JSON-RPC parse error with a null id.
            EXPECT_TRUE(lines.value(0).contains("-32700"));
        }
    }
}

// The limit counts the newline. 15,999,999 bytes plus the newline make exactly 16,000,000 and are
// handled; one byte more closes the connection with no reply.
TEST_F(SocketServer, MoreThanSixteenMillionPendingBytesCloseWithoutHandling)
{
    struct Case {
        const char* name;
        qsizetype lineBytes; // the request padded with blanks, before its newline
        bool answered;
    };
    const std::vector<Case> cases{
        {"16,000,000 bytes with the newline are handled", 15999999, true},
        {"the newline as byte 16,000,001 is not", 16000000, false},
    };
    ASSERT_TRUE(server->start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = connect();
        ASSERT_TRUE(client->connected());
        QByteArray line = kPing;
        // Blanks after the closing brace are valid JSON, so the padded line stays a proper ping
        // and its length is all that differs between the cases.
        line.append(QByteArray(c.lineBytes - line.size(), ' '));
        line.append('\n');
        // The line is far bigger than a socket buffer, so send() blocks until the server has read
        // most of it. On its own thread it leaves this one free to wait for the reply.
        std::thread writer([&] { client->send(line); });
        // Either outcome ends the wait, a full reply line or the connection closing, so the
        // failing case does not have to sit out the 60 s.
        const bool ended = client->readUntil([&] { return client->ended || client->received.contains('\n'); }, 60s);
        // Joined before the ASSERT, because returning with a running std::thread would end the
        // whole program.
        writer.join();
        ASSERT_TRUE(ended);
        EXPECT_EQ(client->lines().size(), c.answered ? 1 : 0);
        if (!c.answered) {
            EXPECT_TRUE(client->ended);
        }
    }
}

TEST_F(SocketServer, StopShutsConnectionsDownAndPendingLinesFinish)
{
    host.delay = 500ms;
    ASSERT_TRUE(server->start());
    auto client = connect();
    ASSERT_TRUE(client->connected());
    client->send(toolCall(1, "slow") + "\n");
    // Stopping before the call has reached the host would test an idle connection and not a line
    // in progress.
    ASSERT_TRUE(test::pumpUntil([&] { return !host.callsOf("callTool").isEmpty(); }));
    EXPECT_EQ(counts, std::vector<int>{1});
    server->stop();
    // The peer sees the end; the reply written after the shutdown is lost.
    ASSERT_TRUE(client->readToEnd());
    EXPECT_TRUE(client->lines().isEmpty());
    // The connection is counted until its pending line has finished, so the 0 may arrive well
    // after stop() has returned.
    ASSERT_TRUE(test::pumpUntil([&] { return counts.size() >= 2; }, 5s));
    EXPECT_EQ(counts.back(), 0);
    EXPECT_FALSE(QFile::exists(tmk::SocketServer::socketPath()));
}

// One peer sends requests and never reads. The host must still get all its calls, the event loop
// must keep turning, and a second client must be answered.
TEST_F(SocketServer, APeerThatStopsReadingStallsNothingElse)
{
    ASSERT_TRUE(server->start());
    auto stalled = connect();
    ASSERT_TRUE(stalled->connected());
    // Replies of several megabytes that nobody reads: its writer blocks on the full socket.
    const QString bigName(100000, QLatin1Char('n'));
    // 60 calls with a name of 100,000 letters make about 6 MB of requests, far more than the
    // socket buffers hold.
    QByteArray many;
    for (int i = 0; i < 60; ++i)
        many += toolCall(i, bigName) + "\n";
    // Sent from a thread, since a blocked send() here would stop the very event loop the test is
    // watching.
    std::thread writer([&] { stalled->send(many); });
    // All 60 calls arriving shows that unread replies do not keep the server from reading and
    // handling further lines.
    ASSERT_TRUE(test::pumpUntil([&] { return host.callsOf("callTool").size() >= 60; }, 30s));

    // The timer fires only if the main event loop runs, so a writer blocking that thread would
    // show up here.
    bool timerFired = false;
    QTimer::singleShot(10ms, [&] { timerFired = true; });
    auto other = connect();
    ASSERT_TRUE(other->connected());
    other->send(kPing + "\n");
    ASSERT_TRUE(other->readLines(1, 5s));
    EXPECT_EQ(idOf(other->lines().value(0)), QJsonValue(1));
    EXPECT_TRUE(test::pumpUntil([&] { return timerFired; }, 2s));
    // Has to come before the reset, as the thread still uses the client.
    writer.join();
    stalled.reset();
}

TEST_F(SocketServer, PeersAndServersOfAnotherUidAreRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a child as another uid";
    if (::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "setpriv is missing";
    // A folder every user may enter, with the driver copied in, so the other uid can reach it.
    char pattern[] = "/tmp/tmk-uid-XXXXXX";
    // mkdtemp() writes the real name into pattern, which is why pattern can be used for chmod()
    // afterwards. If it fails, the null pointer gives an empty string and the check below ends the
    // test.
    const QString open = QString::fromLocal8Bit(::mkdtemp(pattern));
    ASSERT_FALSE(open.isEmpty());
    ::chmod(pattern, 0755);
    const QString driver = open + QStringLiteral("/peer_driver");
    ASSERT_TRUE(QFile::copy(QStringLiteral(TMK_BINARY_DIR "/tests/peer_driver"), driver));
    ::chmod(QFile::encodeName(driver).constData(), 0755);
    const QStringList asNobody{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")};

    {
        SCOPED_TRACE("a peer of another uid is closed with nothing written");
        ScopedEnv data("XDG_DATA_HOME", QFile::encodeName(open));
        // This host and the server below hide the fixture's members of the same names, so both are
        // gone when the block ends.
        test::FakeHost host;
        tmk::SocketServer server([&]() -> MCPServerHost& { return host; });
        ASSERT_TRUE(server.start());
        const QString path = tmk::SocketServer::socketPath();
        ::chmod(QFile::encodeName(open + QStringLiteral("/Tandemark")).constData(), 0711);
        ::chmod(QFile::encodeName(path).constData(), 0666);
        // The modes above let the other uid reach and open the socket, so a refusal must come from
        // the server and not from file permissions.
        test::ChildProcess peer;
        ASSERT_TRUE(peer.start(QStringLiteral("/usr/bin/setpriv"), asNobody + QStringList{driver, "send", path, QString::fromUtf8(kPing)}));
        // Keep the event loop turning: a wrongly admitted line would be answered.
        std::optional<int> code;
        // Each round collects some output and then asks, without waiting, whether the child has
        // ended. The code stays empty until it has.
        ASSERT_TRUE(test::pumpUntil([&] { peer.readUntil({}, 5ms); return (code = peer.wait(0ms)).has_value(); }, 20s));
        peer.finish(5s);
        // Exit code 0 matters as much as the missing output: a driver that never connected would
        // have received nothing either.
        EXPECT_EQ(code, 0) << "the driver could not connect: " << peer.err.toStdString();
        EXPECT_TRUE(peer.out.isEmpty()) << peer.out.toStdString();
        EXPECT_TRUE(host.calls().isEmpty());
    }
    {
        SCOPED_TRACE("the client side refuses a server of another uid");
        ::chmod(pattern, 0777);
        const QString path = open + QStringLiteral("/other.sock");
        test::ChildProcess other;
        ASSERT_TRUE(other.start(QStringLiteral("/usr/bin/setpriv"), asNobody + QStringList{driver, "listen", path}));
        // Waits until the other server is listening. Otherwise the -1 below could simply mean that
        // there was no socket yet.
        ASSERT_TRUE(other.readUntil([](const QByteArray& out) { return out.contains("ready"); }, 10s)) << other.err.toStdString();
        EXPECT_EQ(SocketClient::connectTo(path), -1);
        other.signal(SIGKILL);
        other.wait(5s);
    }
    QDir(open).removeRecursively();
}

// Run only as a child of the test below: this same program as a peer of the socket named in
// TMK_PEER_SOCKET. It prints what came back between two marks.
TEST(SocketServerPeer, DISABLED_SendsOnePing)
{
    const QByteArray path = qgetenv("TMK_PEER_SOCKET");
    ASSERT_FALSE(path.isEmpty());
    sockaddr_un where {};
    where.sun_family = AF_UNIX;
    // Strictly smaller, so that at least one zero byte of the cleared structure is left to end the
    // path.
    ASSERT_LT(size_t(path.size()), sizeof where.sun_path);
    std::memcpy(where.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where), 0) << std::strerror(errno);
    SocketTestClient client(fd);
    // A refused peer may find the connection closed before its line is out.
    client.send(kPing + "\n");
    client.shutdownWrite();
    ASSERT_TRUE(client.readToEnd(20s));
    // The marks make an empty answer visible: a refused peer prints "peer-received[]", which the
    // parent can tell from a child that printed nothing.
    std::printf("peer-received[%s]\n", client.received.constData());
    std::fflush(stdout);
}

TEST_F(SocketServer, ThisSameProgramRunAsAnotherUidIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run this program as another uid";
    if (::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "setpriv is missing";
    // The peer runs this very file, so the executable check admits it and only the uid check
    // can refuse it. Root reads the other uid's /proc entry, so that check can pass.
    char pattern[] = "/tmp/tmk-uid-XXXXXX";
    const QString open = QString::fromLocal8Bit(::mkdtemp(pattern));
    ASSERT_FALSE(open.isEmpty());
    // Removed however the test ends, after the server that listens in it.
    struct Cleanup {
        // A reference to the fixture's own pointer, so the destructor can take down whichever
        // server is there at that time before the folder is deleted.
        std::unique_ptr<tmk::SocketServer>& server;
        QString folder;
        ~Cleanup()
        {
            server.reset();
            QDir(folder).removeRecursively();
        }
    } cleanup{server, open};
    ::chmod(pattern, 0755);
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    // A second name of the same file where the other uid can reach it; else the file as it is.
    QString program = open + QStringLiteral("/peer");
    // A hard link keeps it the same file, which a copy would not be. It fails when /tmp is on
    // another file system, and the program is then run from where it is.
    if (::link(self.constData(), QFile::encodeName(program).constData()) != 0) {
        program = QFile::decodeName(self);
        // Entering a folder needs its execute bit, so each parent is checked up to the root. One
        // closed folder is enough to skip the test.
        for (QString folder = QFileInfo(program).path(); folder != QStringLiteral("/"); folder = QFileInfo(folder).path()) {
            struct stat info {};
            if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || !(info.st_mode & S_IXOTH)) {
                GTEST_SKIP() << "another uid cannot reach " << program.toStdString();
            }
        }
    }

    ScopedEnv data("XDG_DATA_HOME", QFile::encodeName(open));
    // Takes the old server away before the new one is built, so the two never exist side by side.
    server.reset();
    makeServer();
    ASSERT_TRUE(server->start());
    const QString path = tmk::SocketServer::socketPath();
    ::chmod(QFile::encodeName(open + QStringLiteral("/Tandemark")).constData(), 0711);
    ::chmod(QFile::encodeName(path).constData(), 0666);

    struct Case {
        const char* name;
        QStringList runAs; // setpriv's options; empty: this uid
        bool answered;
    };
    // The first case is the control: it shows that the path, the modes and the child program work,
    // so the silence in the second comes down to the uid.
    const std::vector<Case> cases{
        {"this uid is admitted", {}, true},
        {"uid 65534 is refused with nothing written",
         {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ChildProcess peer;
        test::ChildProcess::Options options;
        options.environment = test::environmentWith({QStringLiteral("TMK_PEER_SOCKET=") + path, QStringLiteral("TMPDIR=/tmp")});
        // The child test is marked DISABLED_ to keep it out of normal runs, so the child needs the
        // flag as well as the filter.
        const QStringList arguments{QStringLiteral("--gtest_also_run_disabled_tests"),
                                    QStringLiteral("--gtest_filter=SocketServerPeer.DISABLED_SendsOnePing")};
        // Both cases go through setpriv. Without options it just runs the program, so the uid and
        // groups are the only difference between them.
        ASSERT_TRUE(peer.start(QStringLiteral("/usr/bin/setpriv"), c.runAs + QStringList{program} + arguments, options));
        // Keep the event loop turning while the peer waits for its answer.
        std::optional<int> code;
        // The server answers from this process, so blocking here until the child ends would leave
        // the admitted peer waiting for its reply.
        ASSERT_TRUE(test::pumpUntil([&] { peer.readUntil({}, 5ms); return (code = peer.wait(0ms)).has_value(); }, 60s));
        peer.finish(5s);
        EXPECT_EQ(code, 0) << peer.out.toStdString() << peer.err.toStdString();
        // The newline is part of the expected text, as the child prints the received bytes
        // unchanged between its marks.
        const QByteArray expected = c.answered ? QByteArray(R"({"id":1,"jsonrpc":"2.0","result":{}})" "\n") : QByteArray();
        EXPECT_TRUE(peer.out.contains("peer-received[" + expected + "]")) << peer.out.toStdString();
    }
}

} // namespace tmk::sockettest
