// The HTTP endpoint and another user on the same computer, over real TCP on 127.0.0.1: a
// throwaway user (made under root) runs tcp_peer_driver as its client or as the program that
// holds the port first. The token lives in a real keyring on a private session bus.
#include "mcp/HttpEndpoint.h"
#include "mcp/McpService.h"
#include "platform/Notifications.h"
#include "platform/UserDefaults.h"
#include "state/Keychain.h"
#include "support/ChildProcess.h"
#include "support/FakeHost.h"
#include "support/FakeNotifications.h"
#include "support/KeyringFixture.h"
#include "support/ThrowawayUser.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

using namespace std::chrono_literals;

namespace {

template <typename F>
auto offMain(F work)
{
    // Child output and socket reads block, while the endpoint's host calls need the main thread.
    // The work therefore runs on its own thread and events are served in between.
    auto future = std::async(std::launch::async, std::move(work));
    while (future.wait_for(5ms) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return future.get();
}

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limit.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Asks once more after the loop, so a condition that came true in the last round of events
    // still counts even if the limit has passed.
    return done();
}

// One ping with the token from this process (this user); the whole response.
QByteArray pingAsThisUser(quint16 port, const QByteArray& token)
{
    return offMain([=] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QByteArray got;
        // If the connection fails, the result stays empty, and the callers' checks on the status
        // line then fail with it.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
            const QByteArray body = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
            const QByteArray request = "POST /mcp HTTP/1.1\r\nAuthorization: Bearer " + token
                + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
            [[maybe_unused]] ssize_t sent = ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
            char buffer[4096];
            pollfd p{fd, POLLIN, 0};
            // Each poll allows another 10 s, so the loop normally ends when the server closes the
            // connection after its response.
            while (::poll(&p, 1, 10000) > 0) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                got.append(buffer, n);
            }
        }
        ::close(fd);
        return got;
    });
}

// The tests start the endpoint in different ways: the first two through startEndpoint(), the
// others through an McpService that is given a port somebody already holds. The host is declared
// before the endpoint because the endpoint's callback returns a reference to it.
class HttpPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping leaves the test body out, but TearDown still runs. It copes with that because
        // resetting an empty pointer does nothing.
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to make a second user";
        user = std::make_unique<tmk::test::ThrowawayUser>();
        ASSERT_TRUE(user->made());
        // A copy the other user can run: the build folder may sit where it cannot enter.
        ASSERT_TRUE(folder.isValid());
        // A temporary folder starts out open to its owner alone. The other user needs to read and
        // enter it and to run the driver, but gets no right to write.
        const QFileDevice::Permissions open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadOther | QFileDevice::ExeOther;
        QFile::setPermissions(folder.path(), open);
        driver = folder.filePath(QStringLiteral("tcp_peer"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(TMK_BINARY_DIR "/tests/tcp_peer_driver"), driver));
        QFile::setPermissions(driver, open);

        keyring = std::make_unique<tmk::test::KeyringFixture>();
        ASSERT_TRUE(keyring->problem().isEmpty()) << keyring->problem().toStdString();
        tmk::Keychain::setBackend(nullptr);
        // Kept by the fixture as well as set as the shared instance, so the tests can read what
        // was posted.
        notifications = std::make_shared<tmk::test::FakeNotifications>();
        tmk::Notifications::setShared(notifications);
    }
    void TearDown() override
    {
        // The endpoint is stopped before the keyring behind its token goes away. The shared
        // notifications and the Keychain table are static and would otherwise carry over into the
        // next test.
        endpoint.reset();
        tmk::Notifications::setShared(nullptr);
        tmk::Keychain::clearTable();
        keyring.reset();
    }

    // The driver as the other user; its suppression files may be out of that user's reach.
    bool startAsOther(tmk::test::ChildProcess& child, const QStringList& arguments)
    {
        tmk::test::ChildProcess::Options options;
        // Switches off leak checking in the driver when it is built with AddressSanitizer, so its
        // exit code reflects its own work.
        options.environment = tmk::test::environmentWith({QStringLiteral("ASAN_OPTIONS=detect_leaks=0")},
                                                         {QStringLiteral("LSAN_OPTIONS")});
        options.workingDirectory = folder.path();
        // setpriv takes the arguments for the user change first and then runs the driver in its
        // place, so the child's pipes and exit code are the driver's own.
        return child.start(QStringLiteral("/usr/bin/setpriv"), user->asUser() + QStringList{driver} + arguments, options);
    }

    void startEndpoint()
    {
        endpoint = std::make_unique<tmk::HttpEndpoint>([this]() -> tmk::MCPServerHost& { return host; });
        const tmk::Result<void> started = endpoint->startListener(0);
        ASSERT_TRUE(started) << started.error().message.toStdString();
        port = endpoint->listeningPort();
    }

    QByteArray token() const
    {
        // tokenBlocking() waits for its answer, so it runs off the main thread while events go on
        // being served. This makes the method usable inside a spinUntil condition too.
        const std::optional<QString> t = offMain([] { return tmk::HttpEndpoint::tokenBlocking(); });
        return t ? t->toUtf8() : QByteArray();
    }

    std::unique_ptr<tmk::test::ThrowawayUser> user;
    QTemporaryDir folder;
    QString driver;
    std::unique_ptr<tmk::test::KeyringFixture> keyring;
    std::shared_ptr<tmk::test::FakeNotifications> notifications;
    tmk::test::FakeHost host;
    std::unique_ptr<tmk::HttpEndpoint> endpoint;
    quint16 port = 0;
};

TEST_F(HttpPeer, AnotherUsersClientGetsAClosedConnectionAndThisUsersGetsItsAnswer)
{
    startEndpoint();
    const QByteArray right = token();
    ASSERT_FALSE(right.isEmpty());

    // Even with the right token, the other user reads nothing at all.
    tmk::test::ChildProcess other;
    ASSERT_TRUE(startAsOther(other, {QStringLiteral("request"), QString::number(port), QString::fromUtf8(right)}));
    other.closeInput();
    ASSERT_EQ(offMain([&] { return other.finish(20s); }), 0) << other.err.toStdString();
    // The connection was closed and zero bytes were read: not even a 401 reaches the other user.
    EXPECT_EQ(other.out.trimmed(), "closed 0");
    EXPECT_TRUE(host.calls().isEmpty());

    // The same token on the same port now works, so the difference lies in who owns the client's
    // socket.
    const QByteArray mine = pingAsThisUser(port, right);
    EXPECT_TRUE(mine.startsWith("HTTP/1.1 200 OK\r\n")) << mine.toStdString();
    EXPECT_TRUE(mine.endsWith(R"({"id":1,"jsonrpc":"2.0","result":{}})")) << mine.toStdString();
}

TEST_F(HttpPeer, IdleConnectionsOfAnotherUserTakeNoReceivingSlot)
{
    startEndpoint();
    const QByteArray right = token();
    tmk::test::ChildProcess idle;
    // Forty is more than the 32 connections that may be receiving at once. If these counted, the
    // ping below would find no place.
    ASSERT_TRUE(startAsOther(idle, {QStringLiteral("idle"), QString::number(port), QStringLiteral("40")}));
    // Waits for the driver's line, so that all its connections are open before this user tries.
    ASSERT_TRUE(offMain([&] { return idle.readUntil([](const QByteArray& out) { return out.contains('\n'); }, 20s); }))
        << idle.err.toStdString();
    EXPECT_EQ(idle.out.trimmed(), "open 40");

    const QByteArray mine = pingAsThisUser(port, right);
    EXPECT_TRUE(mine.startsWith("HTTP/1.1 200 OK\r\n")) << mine.toStdString();
    idle.closeInput();
    EXPECT_EQ(offMain([&] { return idle.finish(20s); }), 0);
}

// The listener the service drives, with the token replacements it was asked for counted.
class CountingEndpoint : public tmk::HttpListener {
public:
    explicit CountingEndpoint(tmk::HttpEndpoint& real) : m_real(real) {}
    tmk::Result<void> startListener(quint16 p) override { return m_real.startListener(p); }
    void stopListener() override { m_real.stopListener(); }
    void replaceToken() override
    {
        ++replaced;
        m_real.replaceToken();
    }
    int replaced = 0;

private:
    tmk::HttpEndpoint& m_real;
};

// Fills the service's other endpoint with one that does nothing, so only the HTTP side is at work.
class NoSocket : public tmk::SocketEndpoint {
public:
    tmk::Result<void> start() override { return {}; }
    void drain() override {}
    void stop() override {}
};

TEST_F(HttpPeer, APortHeldByAnotherUserReplacesTheTokenAndTellsTheUserOnce)
{
    // Built but not started, because the service is to start it on the port it is given.
    endpoint = std::make_unique<tmk::HttpEndpoint>([this]() -> tmk::MCPServerHost& { return host; });
    const QByteArray before = token();
    ASSERT_FALSE(before.isEmpty());

    tmk::test::ChildProcess holder;
    ASSERT_TRUE(startAsOther(holder, {QStringLiteral("listen")}));
    ASSERT_TRUE(offMain([&] { return holder.readUntil([](const QByteArray& out) { return out.contains('\n'); }, 20s); }))
        << holder.err.toStdString();
    ASSERT_TRUE(holder.out.startsWith("listening "));
    // The prefix with its space is 10 characters long, so a line such as "listening 40123" gives
    // 40123.
    const quint16 taken = quint16(holder.out.trimmed().mid(10).toUInt());

    QTemporaryDir config;
    // The settings live in a temporary folder, so switching HTTP on does not touch the real ones.
    tmk::UserDefaults defaults(config.filePath(QStringLiteral("defaults.json")));
    auto counting = std::make_unique<CountingEndpoint>(*endpoint);
    // Taken before the wrapper moves into the service. It is valid only as long as the service
    // lives.
    CountingEndpoint* listener = counting.get();
    tmk::McpService service([](std::function<void(int)>) { return std::make_unique<NoSocket>(); }, std::move(counting),
                            defaults, taken);
    // Set before HTTP is switched on, so the retries after the first failure already come every 50
    // ms.
    service.setHttpRetryInterval(50ms);
    service.setHttpEnabled(true);

    // These checks follow without any events in between, so the first attempt and the notification
    // have to happen inside setHttpEnabled().
    EXPECT_FALSE(service.httpRunning());
    EXPECT_EQ(notifications->posted(),
              (QList<tmk::test::FakeNotifications::Posted>{
                  {tmk::McpService::portTakenTitle(), tmk::McpService::portTakenText(taken)}}));
    EXPECT_EQ(tmk::McpService::portTakenText(taken),
              QStringLiteral("Another user on this computer is using port %1. Tandemark's local address is off, and its "
                             "token was replaced. Set up the AI apps that use it again once the port is free.")
                  .arg(taken));
    EXPECT_EQ(listener->replaced, 1);
    // The request to replace is counted at once, but the new token is stored later, so the test
    // waits for the change. Retries go on meanwhile, which also puts the count of one to the test.
    ASSERT_TRUE(spinUntil([&] { return token() != before; })) << "the token stayed";

    // A retry while the port stays taken neither replaces the token again nor posts again.
    service.applyHttp();
    EXPECT_FALSE(service.httpRunning());
    EXPECT_EQ(listener->replaced, 1);
    EXPECT_EQ(notifications->posted().size(), 1);

    // Once the port is free, the endpoint comes up on its own.
    holder.closeInput();
    EXPECT_EQ(offMain([&] { return holder.finish(20s); }), 0);
    ASSERT_TRUE(spinUntil([&] { return service.httpRunning(); }));
    EXPECT_EQ(endpoint->listeningPort(), taken);
    service.stop();
}

TEST_F(HttpPeer, APortHeldByThisUserIsOnlyTriedAgain)
{
    endpoint = std::make_unique<tmk::HttpEndpoint>([this]() -> tmk::MCPServerHost& { return host; });
    const QByteArray before = token();
    // The holder is a socket of this very process, so its owner is the user the endpoint runs as.
    const int mine = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(mine, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(mine, 4), 0);
    // The bind left the port at zero and the system chose one; this call fills in which.
    ASSERT_EQ(::getsockname(mine, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const quint16 taken = ntohs(address.sin_port);

    QTemporaryDir config;
    tmk::UserDefaults defaults(config.filePath(QStringLiteral("defaults.json")));
    auto counting = std::make_unique<CountingEndpoint>(*endpoint);
    CountingEndpoint* listener = counting.get();
    tmk::McpService service([](std::function<void(int)>) { return std::make_unique<NoSocket>(); }, std::move(counting),
                            defaults, taken);
    service.setHttpRetryInterval(50ms);
    service.setHttpEnabled(true);
    EXPECT_FALSE(service.httpRunning());
    // Apps calling this port would reach a program of the same user, so the token stays and nobody
    // is notified.
    EXPECT_TRUE(notifications->posted().isEmpty());
    EXPECT_EQ(listener->replaced, 0);

    ::close(mine);
    ASSERT_TRUE(spinUntil([&] { return service.httpRunning(); }));
    EXPECT_EQ(listener->replaced, 0);
    // Compares the token itself as well as the count, after the retries have succeeded.
    EXPECT_EQ(token(), before);
    service.stop();
}

} // namespace
