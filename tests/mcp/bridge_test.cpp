#include "mcp/SocketClient.h"

#include "platform/Json.h"
#include "support/AppProcess.h"
#include "support/ChildProcess.h"
#include "support/SocketTestClient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace tmk {
namespace {

using namespace std::chrono_literals;

// The two texts order their keys differently on purpose: replies are written with sorted keys, so
// kPong starts with "id" while a request may use any order.
const QByteArray kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
const QByteArray kPong = R"({"id":1,"jsonrpc":"2.0","result":{}})";
const QString kMcp = QStringLiteral("--mcp");

// Leaves the application nowhere to keep its data: the place of its data folder is a plain
// file, so a launched application ends at once without ever opening its socket.
void blockDataFolder(const test::AppProcess& app)
{
    // Just .local is made as a folder. With share as a plain file, making anything below it fails
    // with "Not a directory", the reason a later test expects on standard error.
    const QString share = app.home() + QStringLiteral("/.local/share");
    QDir().mkpath(app.home() + QStringLiteral("/.local"));
    QFile file(share);
    // A failed ASSERT returns from this helper alone, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// A stand-in for the application's socket that records every byte a bridge sends until the
// bridge half-closes, then answers with fixed bytes and closes.
class Recorder {
public:
    // Listening starts before the thread does, so once ready() is true a bridge can connect even
    // if accept4 has not been reached yet: the connection waits in the backlog.
    Recorder(const QString& path, QByteArray answer) : m_answer(std::move(answer))
    {
        QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
        sockaddr_un address {};
        socklen_t length = 0;
        SocketClient::makeAddress(path, address, length);
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::unlink(QFile::encodeName(path).constData());
        // bind neither creates missing folders nor replaces an existing file, hence the mkpath and
        // unlink before it.
        m_ready = ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(m_listen, 4) == 0;
        m_thread = std::thread([this] { serve(); });
    }
    // If no bridge ever connected, the thread still sits in accept4; shutting the listening socket
    // down wakes it so that join can return. The descriptor is closed after the join, so its
    // number cannot be reused while the thread still holds it.
    ~Recorder()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        ::close(m_listen);
    }
    bool ready() const { return m_ready; }
    bool sawEnd() const { return m_sawEnd; }
    QByteArray received() const
    {
        std::lock_guard guard(m_lock);
        return m_received;
    }

private:
    void serve()
    {
        // One connection is served per Recorder; a second one would stay unanswered in the
        // backlog.
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
            std::lock_guard guard(m_lock);
            m_received.append(buffer, n);
        }
        // Zero means the peer half-closed, while -1 is a read error and leaves the flag false. It
        // is set before the answer goes out, so a bridge that has read the connection to its end
        // cannot finish ahead of it.
        m_sawEnd = n == 0;
        SocketClient::writeAll(fd, m_answer);
        ::close(fd);
    }

    QByteArray m_answer;
    int m_listen = -1;
    bool m_ready = false;
    std::atomic<bool> m_sawEnd{false};
    mutable std::mutex m_lock;
    QByteArray m_received;
    std::thread m_thread;
};

// Each test has private folders; the application runs there only when a test starts it.
class Bridge : public ::testing::Test {
protected:
    void startApp() { ASSERT_TRUE(app.start()) << "see " << app.logFile().toStdString(); }
    // Runs after a failed ASSERT too, and also ends an application that a bridge launched in these
    // folders.
    void TearDown() override { app.stop(); }
    test::AppProcess app;
};

TEST_F(Bridge, ForwardsLinesAndCopiesOnlySocketBytes)
{
    struct Case {
        const char* name;
        QByteArray input;
        QByteArray sent;   // what reaches the socket
        QByteArray answer; // what the socket sends back, which must be all of stdout
    };
    // In "not json\n\r\n{}" the middle line is empty once its CR is gone and is dropped, and the
    // unterminated {} gains a newline, giving "not json\n{}\n". The byte 0xff becomes EF BF BD,
    // the UTF-8 form of U+FFFD. Those literals are split before the b because a hex escape would
    // otherwise take it as another digit.
    const std::vector<Case> cases{
        {"CRLF arrives as one LF", "abc\r\n", "abc\n", "x"},
        {"empty lines send nothing and half-close", "\n\n", "", ""},
        {"lines are not checked as JSON", "not json\n\r\n{}", "not json\n{}\n", ""},
        {"stdout is the socket's bytes unchanged", kPing + "\n", kPing + "\n", QByteArray("partial \x01\x02 no newline")},
        {"invalid UTF-8 is replaced", "a\xff" "b\n", "a\xef\xbf\xbd" "b\n", "ok\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh folders give each case its own socket path. The recorder is declared after them
        // and so is destroyed first, while they still exist.
        test::AppProcess folders;
        Recorder recorder(folders.socketPath(), c.answer);
        ASSERT_TRUE(recorder.ready());
        const test::AppProcess::Run bridge = folders.run({kMcp}, c.input, {}, 20s);
        EXPECT_EQ(bridge.code, 0);
        EXPECT_TRUE(recorder.sawEnd());
        EXPECT_EQ(recorder.received(), c.sent);
        EXPECT_EQ(bridge.out, c.answer);
    }
}


TEST_F(Bridge, PingAndALargeReplyArriveWhole)
{
    ASSERT_NO_FATAL_FAILURE(startApp());
    const test::AppProcess::Run ping = app.run({kMcp}, kPing + "\r\n");
    EXPECT_EQ(ping.code, 0);
    EXPECT_EQ(ping.out, kPong + "\n");
    EXPECT_TRUE(app.running());

    // The tool name is 102400 characters long and the reply repeats it, which pushes the reply
    // past the 65536 bytes required below.
    const QByteArray call = *json::writeCompact(QJsonObject{
        {"jsonrpc", "2.0"}, {"id", 7}, {"method", "tools/call"},
        {"params", QJsonObject{{"name", QString(100 * 1024, QLatin1Char('n'))}, {"arguments", QJsonObject{}}}}});
    const test::AppProcess::Run bridge = app.run({kMcp}, call + "\n");
    EXPECT_EQ(bridge.code, 0);
    ASSERT_GT(bridge.out.size(), 65536);
    ASSERT_TRUE(bridge.out.endsWith('\n'));
    EXPECT_EQ(bridge.out.count('\n'), 1);
    // The app writes compact JSON with sorted keys, so a reply that lost, doubled or reordered
    // any chunk on the way would not come back the same through the codec.
    const QByteArray line = bridge.out.chopped(1);
    const Result<QJsonValue> reply = json::parse(line);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*json::writeCompact(*reply), line);
    EXPECT_EQ(reply->toObject().value("id"), QJsonValue(7));
    EXPECT_TRUE(line.contains(QByteArray(100 * 1024, 'n')));
}

TEST_F(Bridge, TheAppQuittingEndsTheBridgeWithStatusZero)
{
    ASSERT_NO_FATAL_FAILURE(startApp());
    test::ChildProcess bridge;
    test::ChildProcess::Options options;
    options.environment = app.environment();
    ASSERT_TRUE(bridge.start(test::AppProcess::executable(), {kMcp}, options));
    // Input is left open here, so the bridge cannot end because its input did; the application
    // closing the connection has to end it.
    bridge.write(kPing + "\n");
    // Waiting for the reply proves the bridge is connected before the application is stopped.
    // Without it, stop could win the race and the test would exercise a bridge with nobody to
    // reach.
    ASSERT_TRUE(bridge.readUntil([](const QByteArray& out) { return out.contains('\n'); }, 10s));
    EXPECT_EQ(app.stop(), 0);
    EXPECT_EQ(bridge.wait(10s), 0);
    EXPECT_EQ(bridge.out, kPong + "\n");
}

TEST_F(Bridge, UnreachableAnswersRequestsOnlyWithTheNotRunningError)
{
    // Six lines go in and two answers come out. The ids "a" and {"n":[1]} are returned as they
    // were sent; the notification, the null id, the batch array and the text that is not JSON get
    // no answer.
    const QByteArray input = QByteArray(R"({"jsonrpc":"2.0","id":"a","method":"ping"})") + "\n"
        + R"({"jsonrpc":"2.0","method":"notifications/initialized"})" + "\n"
        + R"({"jsonrpc":"2.0","id":null,"method":"ping"})" + "\n"
        + R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])" + "\n"
        + "not json at all\n"
        + R"({"jsonrpc":"2.0","id":{"n":[1]},"method":"x/y"})" + "\n";
    ASSERT_NO_FATAL_FAILURE(blockDataFolder(app));
    const test::AppProcess::Run bridge = app.run({kMcp}, input, {}, 60s);
    EXPECT_EQ(bridge.code, 0);
    EXPECT_EQ(bridge.out,
              R"({"error":{"code":-32000,"message":"Tandemark is not running. Open Tandemark on this computer and try again."},"id":"a","jsonrpc":"2.0"})"
              "\n"
              R"({"error":{"code":-32000,"message":"Tandemark is not running. Open Tandemark on this computer and try again."},"id":{"n":[1]},"jsonrpc":"2.0"})"
              "\n");
    EXPECT_FALSE(app.running());
}

TEST_F(Bridge, StartsTheApplicationDetachedWhenItIsNotRunning)
{
    test::ChildProcess bridge;
    test::ChildProcess::Options options;
    options.environment = app.environment();
    ASSERT_TRUE(bridge.start(test::AppProcess::executable(), {kMcp}, options));
    bridge.write(kPing + "\n");
    bridge.closeInput();
    // The bridge's stdout ends with the bridge: the started app holds none of its descriptors.
    ASSERT_TRUE(bridge.readToEnd(30s));
    EXPECT_EQ(bridge.wait(5s), 0);
    EXPECT_EQ(bridge.out, kPong + "\n");

    ASSERT_TRUE(app.running());
    // This test did not launch the application itself, so it takes the process id from the lock.
    const pid_t pid = *app.lockPid();
    for (int fd = 0; fd < 3; ++fd) {
        SCOPED_TRACE(fd);
        EXPECT_EQ(QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd)), QStringLiteral("/dev/null"));
    }
    // A process whose session id equals its own id leads that session, so it does not share the
    // bridge's.
    EXPECT_EQ(::getsid(pid), pid) << "a session of its own";
    app.stop();
    EXPECT_FALSE(app.running());
}

// An application that cannot start is named on standard error by the bridge and by tmk, as
// soon as it has ended; their answers on standard output stay the fixed not-running ones.
TEST_F(Bridge, AnApplicationThatCannotStartIsNamedOnStandardError)
{
    struct Case {
        const char* name;
        bool needsRoot;
        QByteArray reason; // on standard error, after "Tandemark could not start: "
    };
    // The second case needs the immutable flag because root passes ordinary permission bits;
    // creating a file in an immutable folder fails even for root, with "Operation not permitted".
    const std::vector<Case> cases{
        {"data folder in place of a file", false, "Not a directory"},
        {"read-only data folder", true, "Operation not permitted"},
    };
    const QByteArray notRunning =
        R"({"error":{"code":-32000,"message":"Tandemark is not running. Open Tandemark on this computer and try again."},"id":1,"jsonrpc":"2.0"})"
        "\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The loop continues instead of skipping the test, so the case that needs no privileges
        // still counts.
        if (c.needsRoot && ::geteuid() != 0) {
            std::fprintf(stderr, "skipped \"%s\": needs root for chattr\n", c.name);
            continue;
        }
        test::AppProcess folders;
        bool immutable = false;
        if (c.needsRoot) {
            ASSERT_TRUE(QDir().mkpath(folders.dataFolder()));
            immutable = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), folders.dataFolder()}) == 0;
            if (!immutable) {
                std::fprintf(stderr, "skipped \"%s\": chattr +i failed here\n", c.name);
                continue;
            }
        } else {
            ASSERT_NO_FATAL_FAILURE(blockDataFolder(folders));
        }
        const QByteArray expected = "Tandemark could not start: Could not open " + QFile::encodeName(folders.lockFile())
            + ": " + c.reason + "\n";

        QElapsedTimer timer;
        timer.start();
        const test::AppProcess::Run bridge = folders.run({kMcp}, kPing + "\n", {}, 60s);
        // Far below the 15 s of tries a slow start gets.
        EXPECT_LT(timer.elapsed(), 10000);
        EXPECT_EQ(bridge.code, 0);
        EXPECT_EQ(bridge.out, notRunning);
        EXPECT_EQ(bridge.err, expected);

        // The same failure takes another form here: the bridge answers on standard output and
        // exits 0, while the command line leaves standard output empty, exits 1 and adds the
        // not-running sentence after the reason.
        const test::AppProcess::Run cli = folders.run({QStringLiteral("--cli"), QStringLiteral("tools")}, {}, {}, 60s);
        EXPECT_EQ(cli.code, 1);
        EXPECT_EQ(cli.out, "");
        EXPECT_EQ(cli.err, expected + "Tandemark is not running. Open Tandemark on this computer and try again.\n");

        // The flag must come off again or the folder could not be deleted. The checks since it was
        // set are EXPECTs, so a failing one still reaches this line.
        if (immutable)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), folders.dataFolder()});
    }
}

} // namespace
} // namespace tmk
