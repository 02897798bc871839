// Stopping the socket server while its connections are still busy: one has sent half a line, one
// waits for the hub, one has a reply the peer has not taken. Run under LeakSanitizer, this also
// shows that nothing of the server or its connections outlives the stop.
#include "mcp/SocketClient.h"
#include "mcp/SocketServer.h"

#include "platform/Json.h"
#include "support/FakeHost.h"
#include "support/SocketTestClient.h"

#include <QDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

#include <atomic>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace tmk::socketshutdown {

using namespace std::chrono_literals;
using test::SocketTestClient;

// callTool of "hold" waits until the test lets it go.
class HoldingHost : public test::FakeHost {
public:
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};

    QCoro::Task<MCPToolResult> callTool(QString name, QJsonObject arguments, MCPClient client) override
    {
        if (name != QLatin1String("hold"))
            co_return co_await test::FakeHost::callTool(std::move(name), std::move(arguments), std::move(client));
        held = true;
        while (!release)
            co_await QCoro::sleepFor(5ms);
        finished = true;
        co_return MCPToolResult::ok(QStringLiteral("let go"));
    }
};

QByteArray toolCall(int id, const QString& name)
{
    const QJsonObject call{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
                           {"params", QJsonObject{{"name", name}, {"arguments", QJsonObject{}}}}};
    return *json::writeCompact(call) + "\n";
}

qsizetype openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size();
}

// Open descriptors whose target starts with `kind`, such as "socket:" or "anon_inode:[eventpoll]".
qsizetype openDescriptorsOf(const char* kind)
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    qsizetype count = 0;
    for (const QString& name : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        char target[256] = {};
        const QByteArray path = fds.filePath(name).toLocal8Bit();
        if (::readlink(path.constData(), target, sizeof target - 1) > 0 && std::strncmp(target, kind, std::strlen(kind)) == 0)
            ++count;
    }
    return count;
}

bool readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

TEST(SocketShutdown, StopMidRequestAndMidReplyLeavesNothingOpen)
{
    HoldingHost host;
    const qsizetype before = openDescriptors();
    const qsizetype socketsBefore = openDescriptorsOf("socket:");
    const qsizetype epollsBefore = openDescriptorsOf("anon_inode:[eventpoll]");
    {
        auto server = std::make_unique<SocketServer>([&]() -> MCPServerHost& { return host; });
        ASSERT_TRUE(server->start());
        SocketTestClient partial(SocketClient::connectToApp());
        SocketTestClient waiting(SocketClient::connectToApp());
        SocketTestClient stalled(SocketClient::connectToApp());
        ASSERT_TRUE(partial.connected());
        ASSERT_TRUE(waiting.connected());
        ASSERT_TRUE(stalled.connected());
        partial.send(toolCall(3, QStringLiteral("hold")).chopped(10)); // no newline yet
        waiting.send(toolCall(1, QStringLiteral("hold")));
        // Its reply ("Unknown tool: " and the name) is far larger than the socket takes at once.
        stalled.send(toolCall(2, QString(8000000, QLatin1Char('n'))));
        ASSERT_TRUE(test::pumpUntil([&] { return host.held && host.callsOf("callTool").size() == 1 && readable(stalled.fd()); }, 30s));

        server.reset(); // mid-request and mid-reply
        // Every server-side connection and the server's own loop are gone now, although the held
        // call still runs: only the test's three ends stay open.
        EXPECT_EQ(openDescriptorsOf("socket:"), socketsBefore + 3);
        EXPECT_EQ(openDescriptorsOf("anon_inode:[eventpoll]"), epollsBefore);
        ASSERT_TRUE(partial.readToEnd());
        EXPECT_TRUE(partial.received.isEmpty());
        ASSERT_TRUE(waiting.readToEnd());
        EXPECT_TRUE(waiting.lines().isEmpty());
        ASSERT_TRUE(stalled.readToEnd(30s));
        EXPECT_EQ(host.callsOf("callTool").size(), 1);

        // The held call ends after the server is gone; its reply has nowhere to go.
        host.release = true;
        ASSERT_TRUE(test::pumpUntil([&] { return host.finished.load(); }));
        QThreadPool::globalInstance()->waitForDone();
        test::pumpUntil([] { return false; }, 20ms);
    }
    EXPECT_EQ(openDescriptors(), before);
}

} // namespace tmk::socketshutdown
