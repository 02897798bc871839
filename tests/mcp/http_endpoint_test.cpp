// The local HTTP endpoint over real TCP on 127.0.0.1, with the token in a real keyring on a
// private session bus.
#include "mcp/HttpEndpoint.h"
#include "state/Keychain.h"
#include "support/FakeHost.h"
#include "support/KeyringFixture.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Must match the account the endpoint stores its token under: AResetTokenStopsWorkingAtOnce
// removes the item by this name, and tokenItems() spells out the same string, so a rename has to
// touch both.
const QString tokenAccount = QStringLiteral("server.http.token");

// Runs blocking client work on another thread while the main thread serves the cores' host calls.
template <typename F>
auto offMain(F work)
{
    // The endpoint's host calls arrive on the main thread, so a blocking read there would wait for
    // an answer that only the same thread could produce. Waiting in 5 ms slices between rounds of
    // events keeps both sides moving.
    auto future = std::async(std::launch::async, std::move(work));
    while (future.wait_for(5ms) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Hands over the result, or rethrows in the test whatever the worker threw.
    return future.get();
}

// Gives up silently at the limit and returns nothing, so a caller has to check its condition again
// afterwards. The limit is tested only between calls of done, and a done that blocks can therefore
// overrun it.
void spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limit.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A connected TCP socket, or -1.
int connectTo(const char* address, quint16 port)
{
    // Zeroed and large enough for either family. The length passed to connect is that of the
    // family really filled in, not of this storage.
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_INET;
    // A colon occurs in IPv6 literals and not in dotted IPv4 ones, so it is enough to pick the
    // family for the literals used here. Host names are not resolved.
    if (QByteArray(address).contains(':')) {
        family = AF_INET6;
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        inet_pton(AF_INET6, address, &in6->sin6_addr);
        length = sizeof(sockaddr_in6);
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        inet_pton(AF_INET, address, &in4->sin_addr);
        length = sizeof(sockaddr_in);
    }
    const int fd = ::socket(family, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    // A refused connection ends up here, which is what the listening test looks for. On success
    // the descriptor belongs to the caller, who must close it.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Loops because send may take only part of a large buffer, such as the 17,000,000-byte body below.
// False means the connection broke before everything was handed over.
bool sendAll(int fd, const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a connection the server has already closed into an error
        // return. Without it SIGPIPE would end the whole test process, and several cases here do
        // write to a server that answers early.
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// Bytes alone cannot tell a server that closed without a word from one that is still silent;
// closed makes that difference. A connection that could not be made leaves all three at their
// defaults, so a test expecting closed fails on it.
struct Received {
    QByteArray bytes;
    bool closed = false; // the server ended the connection within the wait
    // Counted from the start of reading, after the connect and the send, so it comes out slightly
    // shorter than the time the server itself has measured.
    qint64 elapsedMs = 0;
};

// Everything the server sends until it closes, or until the wait ends.
Received readToEnd(int fd, std::chrono::milliseconds wait)
{
    Received result;
    QElapsedTimer timer;
    timer.start();
    char chunk[65536];
    // The wait covers the whole reading and is not renewed by each chunk: after 4 s of a 10 s
    // wait, the next poll gets about 6 s.
    while (timer.elapsed() < wait.count()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(wait.count() - timer.elapsed())) <= 0)
            break;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        // Zero is an orderly end and a negative value an error such as a reset. Both count as
        // closed, with the bytes received so far kept.
        if (n <= 0) {
            result.closed = true;
            break;
        }
        result.bytes.append(chunk, n);
    }
    result.elapsedMs = timer.elapsed();
    return result;
}

// One connection for one request. With endSending the client shuts down its sending half after the
// request, so the server sees the end of input while the client can still read the answer.
Received exchange(quint16 port, const QByteArray& request, std::chrono::milliseconds wait = 10s, bool endSending = false)
{
    // Captures by copy, so the worker thread holds its own port, request and wait.
    return offMain([=] {
        Received result;
        const int fd = connectTo("127.0.0.1", port);
        if (fd < 0)
            return result;
        // The outcome is ignored on purpose of the reading below: a server may answer and close
        // before it has taken the whole request, as in the oversized cases, and that answer is
        // what the test compares.
        sendAll(fd, request);
        if (endSending)
            ::shutdown(fd, SHUT_WR);
        result = readToEnd(fd, wait);
        ::close(fd);
        return result;
    });
}

// A request with its Content-Length.
QByteArray post(const QByteArray& headers, const QByteArray& body)
{
    // Each line in headers must bring its own CRLF. They go in front of Content-Length in the
    // order given, which the case with two Authorization headers relies on.
    return "POST /mcp HTTP/1.1\r\n" + headers + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The exact response the endpoint sends.
QByteArray response(const QByteArray& statusLine, const QByteArray& extraHeaders, const QByteArray& body)
{
    // Fixes the header order as well as the content, and the tests compare whole responses, so one
    // added, missing or moved header fails them. Lines in extraHeaders need their own CRLF; with
    // none, the blank line follows Connection directly.
    return "HTTP/1.1 " + statusLine + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n"
        + extraHeaders + "\r\n" + body;
}

// Exactly 40 bytes long. The path prefix case writes that number by hand into its Content-Length,
// so a change to this text has to change it there too.
const QByteArray ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
// The keys stand in alphabetical order, unlike in the request. The comparison is by bytes and not
// by JSON value, so the order matters.
const QByteArray pingReply = R"({"id":1,"jsonrpc":"2.0","result":{}})";
const QByteArray jsonHeaders = "Content-Type: application/json\r\nMCP-Protocol-Version: 2026-07-28\r\n";
const QByteArray unauthorized = response("401 Unauthorized", "WWW-Authenticate: Bearer\r\n", "Missing or wrong Tandemark token");

// The token items as the keyring holds them.
std::vector<tmk::test::KeyringItem> tokenItems()
{
    return tmk::test::keyringItems(QStringLiteral("server.http.token"));
}

// Each test gets a fresh keyring and builds its own endpoint through startEndpoint(), because the
// options differ. The host is declared before the endpoint and so outlives it, which the endpoint
// needs: its callback returns a reference to that host.
class HttpEndpoint : public ::testing::Test {
protected:
    void SetUp() override
    {
        keyring = std::make_unique<tmk::test::KeyringFixture>();
        // The private keyring has to be up before the Keychain is used at all. A problem here
        // stops the test before its body runs.
        ASSERT_TRUE(keyring->problem().isEmpty()) << keyring->problem().toStdString();
        tmk::Keychain::setBackend(nullptr);
        // Sync on: the token must still stay on this device.
        tmk::Keychain::setSyncSwitchSource([] { return std::optional<bool>(true); });
    }
    void TearDown() override
    {
        // The endpoint goes first, while the keyring and host it works with still exist. The
        // switch source and the table are static state shared by all tests in the process, so they
        // are put back before the keyring goes.
        endpoint.reset();
        tmk::Keychain::setSyncSwitchSource(nullptr);
        tmk::Keychain::clearTable();
        keyring.reset();
    }

    void startEndpoint(tmk::HttpEndpoint::Options options = {})
    {
        endpoint = std::make_unique<tmk::HttpEndpoint>([this]() -> tmk::MCPServerHost& { return host; }, options);
        // Port 0 lets the system pick a free port, so tests running side by side do not collide.
        // The number chosen is read back below.
        const tmk::Result<void> started = endpoint->startListener(0);
        // A failed assertion returns from this helper only, not from the test that called it.
        // Callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop there as well.
        ASSERT_TRUE(started) << started.error().message.toStdString();
        port = endpoint->listeningPort();
        ASSERT_NE(port, 0);
    }

    // Asking also makes a token when none is stored yet, so the tests that start on a new keyring
    // get one here. An empty result stands for no token, and callers check for it before building
    // a header.
    QByteArray currentToken()
    {
        const std::optional<QString> token = QCoro::waitFor(tmk::HttpEndpoint::token());
        return token ? token->toUtf8() : QByteArray();
    }

    std::unique_ptr<tmk::test::KeyringFixture> keyring;
    tmk::test::FakeHost host;
    std::unique_ptr<tmk::HttpEndpoint> endpoint;
    quint16 port = 0;
};

TEST_F(HttpEndpoint, RequestsGetTheirResponsesInCheckOrder)
{
    ASSERT_NO_FATAL_FAILURE(startEndpoint());
    const QByteArray token = currentToken();
    ASSERT_FALSE(token.isEmpty());
    const QByteArray auth = "Authorization: Bearer " + token + "\r\n";

    // Sizes at the two limits; the head counts towards the request limit.
    const QByteArray bigHead = "POST /mcp HTTP/1.1\r\n" + auth + "Content-Length: ";
    // Builds a request of exactly total bytes, head included. With the 36-character token bigHead
    // is 96 bytes; for 16,000,000 the number takes 8 and the two line ends 4, which leaves
    // 15,999,892 for the body. Spaces after the ping fill it up, and JSON allows them there.
    auto sizedTo = [&](qsizetype total) {
        const QByteArray digits = QByteArray::number(total); // the same width as the real length
        const qsizetype bodyLength = total - bigHead.size() - digits.size() - 4;
        QByteArray body = ping + QByteArray(bodyLength - ping.size(), ' ');
        // Padding with zeros keeps the number as wide as was assumed above. A body length with one
        // digit less than the total would otherwise make the request a byte too short.
        return bigHead + QByteArray::number(bodyLength).rightJustified(digits.size(), '0') + "\r\n\r\n" + body;
    };
    const QByteArray padHead = "POST /mcp HTTP/1.1\r\nX-Pad: ";
    // The four bytes taken off are the closing CRLF pair, so the head ends exactly at byte 65,536.
    // The next request has the same size but no end of head, and the two together pin the limit
    // from both sides.
    const QByteArray headOf64K = padHead + QByteArray(65'536 - padHead.size() - 4, 'a') + "\r\n\r\n";
    const QByteArray noEndIn64K = padHead + QByteArray(65'536 - padHead.size(), 'a');

    struct Case {
        const char* name;
        QByteArray request;
        QByteArray expected;
    };
    // Many cases break two rules at once to show which check speaks first. Content-Length -1 with
    // a remote origin gets 400, not 403; a remote origin on GET / gets 403, not 404; GET /mcp
    // without a token gets 405, not 401. Near the size limit, a declared length of 16,000,001 is
    // already a 400, while 413 is for requests whose declared length is acceptable but whose
    // bytes, head included, run over. Moving a check in the endpoint shows up here.
    const std::vector<Case> cases = {
        {"ping", post(auth, ping), response("200 OK", jsonHeaders, pingReply)},
        {"notification", post(auth, R"({"jsonrpc":"2.0","method":"notifications/initialized"})"), response("202 Accepted", "", "")},
        {"no Content-Length: an empty body", "POST /mcp HTTP/1.1\r\n" + auth + "\r\n",
         response("200 OK", jsonHeaders, R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})")},
        {"JSON-RPC faults are not HTTP errors", post(auth, R"({"jsonrpc":"2.0","id":2,"method":"nope"})"),
         response("200 OK", jsonHeaders, R"({"error":{"code":-32601,"message":"Method not found: nope"},"id":2,"jsonrpc":"2.0"})")},
        {"path prefix", "POST /mcp/x?y=1 HTTP/1.1\r\n" + auth + "Content-Length: 40\r\n\r\n" + ping,
         response("200 OK", jsonHeaders, pingReply)},
        {"a later header wins", post("Authorization: Bearer wrong\r\n" + auth, ping), response("200 OK", jsonHeaders, pingReply)},
        // 400 comes first.
        {"Content-Length -1", "POST /mcp HTTP/1.1\r\nOrigin: https://evil.example.com\r\nContent-Length: -1\r\n\r\n",
         response("400 Bad Request", "", "Bad request")},
        {"Content-Length letters", "POST /mcp HTTP/1.1\r\nContent-Length: abc\r\n\r\n", response("400 Bad Request", "", "Bad request")},
        {"Content-Length 16000001", "POST /mcp HTTP/1.1\r\nContent-Length: 16000001\r\n\r\n", response("400 Bad Request", "", "Bad request")},
        // The origin, then the host, before the path and the token.
        {"remote origin with the token", post("Origin: https://evil.example.com\r\nHost: evil.example.com\r\n" + auth, ping),
         response("403 Forbidden", "", "Forbidden origin")},
        {"remote origin on another path", "GET / HTTP/1.1\r\nOrigin: http://evil.example.com\r\n\r\n",
         response("403 Forbidden", "", "Forbidden origin")},
        {"Origin null", post("Origin: null\r\n" + auth, ping), response("403 Forbidden", "", "Forbidden origin")},
        {"origin scheme in capitals", post("Origin: HTTP://localhost\r\n" + auth, ping), response("403 Forbidden", "", "Forbidden origin")},
        {"origin that only starts like a local one", post("Origin: http://localhost.evil.example.com\r\n" + auth, ping),
         response("403 Forbidden", "", "Forbidden origin")},
        {"origin that only ends like a local one", post("Origin: http://evillocalhost\r\n" + auth, ping),
         response("403 Forbidden", "", "Forbidden origin")},
        {"origin that only starts like the loopback address", post("Origin: http://127.0.0.1.evil.example.com\r\n" + auth, ping),
         response("403 Forbidden", "", "Forbidden origin")},
        {"origin that only starts like the IPv6 loopback", post("Origin: http://[::1].evil.example\r\n" + auth, ping),
         response("403 Forbidden", "", "Forbidden origin")},
        {"local origin goes on to the token test", post("Origin: http://localhost:1234\r\n", ping), unauthorized},
        {"IPv6 loopback origin", post("Origin: https://[::1]:8080\r\n" + auth, ping), response("200 OK", jsonHeaders, pingReply)},
        {"foreign host with the token", "GET / HTTP/1.1\r\nHost: evil.example.com\r\n" + auth + "\r\n",
         response("403 Forbidden", "", "Forbidden host")},
        {"host that only starts like a local one", post("Host: localhost.evil.example.com\r\n" + auth, ping),
         response("403 Forbidden", "", "Forbidden host")},
        {"local hosts, any case and port", post("Host: LocalHost:7820\r\n" + auth, ping), response("200 OK", jsonHeaders, pingReply)},
        {"IPv6 loopback host", post("Host: [::1]:7820\r\n" + auth, ping), response("200 OK", jsonHeaders, pingReply)},
        // The path before the method, the method before the token.
        {"GET /", "GET / HTTP/1.1\r\n\r\n", response("404 Not Found", "", "Not found")},
        {"POST /other", post(auth, ping).replace("POST /mcp", "POST /other"), response("404 Not Found", "", "Not found")},
        {"GET /mcp", "GET /mcp HTTP/1.1\r\nHost: 127.0.0.1:7820\r\n\r\n", response("405 Method Not Allowed", "Allow: POST\r\n", "")},
        {"lower-case method", post(auth, ping).replace("POST", "post"), response("405 Method Not Allowed", "Allow: POST\r\n", "")},
        {"no token", post("", ping), unauthorized},
        {"bearer in lower case", post("Authorization: bearer " + token + "\r\n", ping), unauthorized},
        {"token with one more character", post("Authorization: Bearer " + token + "x\r\n", ping), unauthorized},
        {"token cut short", post("Authorization: Bearer " + token.chopped(1) + "\r\n", ping), unauthorized},
        // The size limits.
        {"16,000,000 bytes in all", sizedTo(16'000'000), response("200 OK", jsonHeaders, pingReply)},
        {"one byte more, headers counted", sizedTo(16'000'001), response("413 Payload Too Large", "", "")},
        {"a peer that keeps sending past the limit", bigHead + "15999000\r\n\r\n" + QByteArray(17'000'000, ' '), response("413 Payload Too Large", "", "")},
        {"head ending at 64 KiB", headOf64K, unauthorized},
        {"64 KiB without the end of the head", noEndIn64K, response("431 Request Header Fields Too Large", "", "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name); // never the request: it holds the token
        const Received got = exchange(port, c.request);
        EXPECT_TRUE(got.closed);
        // Compared as std::string so that a failure prints readable text. The responses do not
        // contain the token.
        EXPECT_EQ(got.bytes.toStdString(), c.expected.toStdString());
    }
}

TEST_F(HttpEndpoint, AClientThatEndsItsSendingSideStillGetsItsAnswer)
{
    ASSERT_NO_FATAL_FAILURE(startEndpoint());
    const QByteArray token = currentToken();
    ASSERT_FALSE(token.isEmpty());
    const QByteArray auth = "Authorization: Bearer " + token + "\r\n";
    // The end of input arrives right behind the request. Taking it for a client that has left
    // would lose the answer.
    EXPECT_EQ(exchange(port, post(auth, ping), 10s, true).bytes, response("200 OK", jsonHeaders, pingReply));
    EXPECT_EQ(exchange(port, "GET / HTTP/1.1\r\n\r\n", 10s, true).bytes, response("404 Not Found", "", "Not found"));
    // Ending early, before a whole request, gets nothing.
    const Received early = exchange(port, "POST /mcp HTTP/1.1\r\nContent-Length: 10\r\n\r\n{}", 10s, true);
    EXPECT_TRUE(early.closed);
    EXPECT_EQ(early.bytes, QByteArray());
}

TEST_F(HttpEndpoint, UnfinishedRequestsAreClosedUnansweredAtTheReadTimeOut)
{
    ASSERT_NO_FATAL_FAILURE(startEndpoint({.readTimeout = 400ms}));
    // The second case does have a complete head, yet its request line lacks a path and a version.
    // It is expected to be treated like an unfinished request and closed in silence, not answered
    // with 400.
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"half a head", "POST /mcp HTTP/1.1\r\nContent-Le"},
        {"a one-word request line", "POST\r\n\r\n"},
        {"a body shorter than its length", "POST /mcp HTTP/1.1\r\nContent-Length: 10\r\n\r\n{}"},
        {"nothing at all", ""},
    };
    for (const auto& [name, request] : cases) {
        SCOPED_TRACE(name);
        const Received got = exchange(port, request, 10s);
        EXPECT_TRUE(got.closed);
        EXPECT_EQ(got.bytes, QByteArray());
        // The time-out is 400 ms. The client's clock starts a little after the server's, so the
        // bound leaves 100 ms of room and still rules out an immediate close.
        EXPECT_GE(got.elapsedMs, 300); // closed by the time-out, not at once
    }
}

TEST_F(HttpEndpoint, AtMost32ConnectionsReceiveAtOnce)
{
    // A minute is far longer than the test needs, so the stuck connections keep their places and
    // none is freed by the time-out halfway through.
    ASSERT_NO_FATAL_FAILURE(startEndpoint({.readTimeout = 60s}));
    const QByteArray token = currentToken();
    ASSERT_FALSE(token.isEmpty());
    const QByteArray auth = "Authorization: Bearer " + token + "\r\n";

    // 32 connections stuck halfway through their heads fill every place.
    std::vector<int> stuck = offMain([&] {
        // Each connection sends the request line and no blank line, so the server goes on waiting
        // for the rest of the head. The descriptors stay open until the test closes them.
        std::vector<int> fds;
        for (int i = 0; i < 32; ++i) {
            const int fd = connectTo("127.0.0.1", port);
            sendAll(fd, "POST /mcp HTTP/1.1\r\n");
            fds.push_back(fd);
        }
        return fds;
    });
    ASSERT_EQ(stuck.size(), 32u);
    for (int fd : stuck)
        ASSERT_GE(fd, 0);
    // A complete request with the right token, which would get a 200 if it had a place. An empty
    // answer on a closed connection therefore comes from the limit and not from the request.
    const Received refused = exchange(port, post(auth, ping), 10s);
    EXPECT_TRUE(refused.closed);
    EXPECT_EQ(refused.bytes, QByteArray());
    EXPECT_LT(refused.elapsedMs, 30'000); // well before the read time-out

    // One leaves; a place opens again.
    ::close(stuck.back());
    stuck.pop_back();
    Received answered;
    // The server learns of the closed connection some time later, so the first tries may still be
    // turned away. Each try is a new connection, and the first one with any bytes ends the loop.
    spinUntil([&] {
        answered = exchange(port, post(auth, ping), 10s);
        return !answered.bytes.isEmpty();
    });
    EXPECT_EQ(answered.bytes, response("200 OK", jsonHeaders, pingReply));
    for (int fd : stuck)
        ::close(fd);
}

TEST_F(HttpEndpoint, RequestsWaitingOnTheHostLeaveTheirPlacesFree)
{
    ASSERT_NO_FATAL_FAILURE(startEndpoint({.readTimeout = 60s}));
    const QByteArray token = currentToken();
    ASSERT_FALSE(token.isEmpty());
    const QByteArray auth = "Authorization: Bearer " + token + "\r\n";

    // Holds each host call long enough for all 32 requests to be in the host together.
    host.delay = 3000ms;
    const QByteArray listTools = post(auth, R"({"jsonrpc":"2.0","id":7,"method":"tools/list"})");
    std::vector<int> waiting = offMain([&] {
        std::vector<int> fds;
        for (int i = 0; i < 32; ++i) {
            const int fd = connectTo("127.0.0.1", port);
            sendAll(fd, listTools);
            fds.push_back(fd);
        }
        return fds;
    });
    // The ping must not go out before every request has been fully received and has reached the
    // host. Sent earlier, it could meet places that are rightly still taken.
    spinUntil([&] { return host.callsOf(QStringLiteral("listTools")).size() == 32; });
    ASSERT_EQ(host.callsOf(QStringLiteral("listTools")).size(), 32);
    // The 2 s wait is shorter than the host's 3 s delay: the ping has to be answered while the
    // others are held up, not after them.
    EXPECT_EQ(exchange(port, post(auth, ping), 2s).bytes, response("200 OK", jsonHeaders, pingReply));
    const std::vector<Received> replies = offMain([&] {
        std::vector<Received> all;
        for (int fd : waiting) {
            // Reading one after another costs little, because the delays run side by side. Once
            // the first reply is in, the others are there or nearly so.
            all.push_back(readToEnd(fd, 20s));
            ::close(fd);
        }
        return all;
    });
    for (const Received& reply : replies)
        EXPECT_EQ(reply.bytes, response("200 OK", jsonHeaders, R"({"id":7,"jsonrpc":"2.0","result":{"tools":[]}})"));
}

TEST_F(HttpEndpoint, IdentityIsHttpAndTheFirst60CharactersOfTheUserAgentWithAFreshCoreEachRequest)
{
    ASSERT_NO_FATAL_FAILURE(startEndpoint());
    const QByteArray token = currentToken();
    ASSERT_FALSE(token.isEmpty());
    const QByteArray auth = "Authorization: Bearer " + token + "\r\n";
    const QByteArray listTools = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";

    // These two samples tell a count of visible characters from a count of code points or UTF-16
    // units. The thumb is two code points and four UTF-16 units, the accented letter two of each,
    // and both count as one.
    const QString thumbs = QStringLiteral("\U0001F44D\U0001F3FD");  // one character of two code points
    const QString accented = QStringLiteral("e\u0301");              // one character: e and a combining accent
    struct Case {
        const char* name;
        QByteArray header;
        QString identity;
    };
    // In the emoji case 59 letters and one emoji make 60, so the tail is dropped. Counting code
    // points would keep the thumb and lose its skin tone. In the last case 61 accented letters
    // become 60, which is 120 code points.
    const std::vector<Case> cases = {
        {"no User-Agent", "", QStringLiteral("http: http")},
        {"short", "User-Agent: claude-code/2.1\r\n", QStringLiteral("http: claude-code/2.1")},
        {"59 letters and an emoji of two code points, cut after it",
         "User-Agent: " + QByteArray(59, 'a') + thumbs.toUtf8() + "tail\r\n",
         QStringLiteral("http: ") + QString(59, u'a') + thumbs},
        {"60 accented letters of two code points each", "User-Agent: " + accented.repeated(61).toUtf8() + "\r\n",
         QStringLiteral("http: ") + accented.repeated(60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the calls of the case before, so that exactly one listTools call is expected
        // each time.
        host.clear();
        EXPECT_EQ(exchange(port, post(c.header + auth, listTools)).bytes,
                  response("200 OK", jsonHeaders, R"({"id":1,"jsonrpc":"2.0","result":{"tools":[]}})"));
        const QList<tmk::test::FakeHost::Call> calls = host.callsOf(QStringLiteral("listTools"));
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls[0].client.identity, c.identity);
        EXPECT_EQ(calls[0].client.transport, tmk::MCPClient::Transport::Http);
        EXPECT_TRUE(calls[0].onMainThread);
    }

    // An initialize names the app for its own request only: the next request has a new core.
    host.clear();
    const QByteArray initialize = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                                  R"("capabilities":{},"clientInfo":{"name":"Editor","version":"3"}}})";
    const Received first = exchange(port, post(auth, initialize));
    // The initialize reply carries the version the client asked for. The request after it is back
    // at the usual one, which shows that the agreed version went away with its core.
    EXPECT_TRUE(first.bytes.contains("\r\nMCP-Protocol-Version: 2025-06-18\r\n")) << first.bytes.left(300).toStdString();
    EXPECT_TRUE(first.bytes.startsWith("HTTP/1.1 200 OK\r\n"));
    const Received second = exchange(port, post(auth, listTools));
    EXPECT_TRUE(second.bytes.contains("\r\nMCP-Protocol-Version: 2026-07-28\r\n"));
    const QList<tmk::test::FakeHost::Call> calls = host.callsOf(QStringLiteral("listTools"));
    ASSERT_EQ(calls.size(), 1);
    // Empty, because the name Editor was given to the core of the earlier request only.
    EXPECT_EQ(calls[0].client.name, QString());
    EXPECT_EQ(calls[0].client.version, QString());
    exchange(port, post(auth, listTools));
    // Three requests have come since the clear: one initialize and two tools/list. The expected
    // count equals the number of tools/list requests.
    EXPECT_EQ(host.callsOf(QStringLiteral("recordClient")).size(), 2); // once per core
}

TEST_F(HttpEndpoint, FirstRequestMakesATokenKeptOnThisDeviceOnly)
{
    ASSERT_NO_FATAL_FAILURE(startEndpoint());
    // Starting the listener alone stores nothing; the token appears with the first request that
    // needs it.
    ASSERT_TRUE(tokenItems().empty());

    // The request that brings the token into being is itself refused, as it could not have known
    // it.
    EXPECT_EQ(exchange(port, post("", ping)).bytes, unauthorized);
    const std::vector<tmk::test::KeyringItem> items = tokenItems();
    ASSERT_EQ(items.size(), 1u);
    // SetUp turned the sync switch on, so this value comes from how the token is stored and not
    // from sync being off.
    EXPECT_EQ(items[0].synchronizable, QStringLiteral("false"));
    // The prefix and 32 characters make 36 in all, from letters, digits, hyphen and underscore, so
    // the token needs no escaping in a header. On failure only its length is printed.
    static const QRegularExpression shape(QStringLiteral("^tmk_[A-Za-z0-9_-]{32}$"));
    EXPECT_TRUE(shape.match(QString::fromUtf8(items[0].secret)).hasMatch()) << "token of " << items[0].secret.size() << " bytes";

    tmk::Keychain::clearTable();
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both tokens on a mismatch. With
    // the table cleared, the value has to come from the keyring again.
    EXPECT_TRUE(currentToken() == items[0].secret);
    EXPECT_EQ(exchange(port, post("Authorization: Bearer " + items[0].secret + "\r\n", ping)).bytes,
              response("200 OK", jsonHeaders, pingReply));
    // Still one item: neither the clearing nor the later requests led to a second token.
    EXPECT_EQ(tokenItems().size(), 1u);
}

TEST_F(HttpEndpoint, AResetTokenStopsWorkingAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(startEndpoint());
    const QByteArray old = currentToken();
    ASSERT_FALSE(old.isEmpty());
    // Takes the token away while the endpoint keeps running. The old value must fail on the very
    // next request, without a restart, so the endpoint may not hold on to a copy of its own.
    ASSERT_TRUE(QCoro::waitFor(tmk::Keychain::remove(tokenAccount)));

    EXPECT_EQ(exchange(port, post("Authorization: Bearer " + old + "\r\n", ping)).bytes, unauthorized);
    const QByteArray renewed = currentToken();
    ASSERT_FALSE(renewed.isEmpty());
    EXPECT_FALSE(renewed == old);
    EXPECT_EQ(exchange(port, post("Authorization: Bearer " + renewed + "\r\n", ping)).bytes,
              response("200 OK", jsonHeaders, pingReply));
}

TEST_F(HttpEndpoint, AKeyringThatCannotKeepOrReadTheTokenLetsNobodyIn)
{
    ASSERT_NO_FATAL_FAILURE(startEndpoint());

    // No token yet and a keyring that refuses to store one: no token is used.
    ASSERT_TRUE(tmk::test::lockDefaultCollection());
    tmk::Keychain::clearTable();
    // With no token to compare against, neither a Bearer header without a value nor a missing
    // header may pass.
    EXPECT_EQ(exchange(port, post("Authorization: Bearer \r\n", ping)).bytes, unauthorized);
    EXPECT_EQ(exchange(port, post("", ping)).bytes, unauthorized);
    EXPECT_FALSE(QCoro::waitFor(tmk::HttpEndpoint::token()).has_value());

    // Brings back a keyring that can be written to. The check after it shows that the failed
    // attempts left no item behind.
    ASSERT_TRUE(keyring->startKeyring()) << keyring->problem().toStdString();
    tmk::Keychain::clearTable();
    EXPECT_TRUE(tokenItems().empty());
    const QByteArray kept = currentToken();
    ASSERT_FALSE(kept.isEmpty());

    // A token the keyring cannot read now is not replaced by a new one.
    ASSERT_TRUE(tmk::test::lockDefaultCollection());
    tmk::Keychain::clearTable();
    // Even the right token is refused while it cannot be checked. If the endpoint took an
    // unreadable token for a missing one, it would make a new one here and cut off every app
    // already set up.
    EXPECT_EQ(exchange(port, post("Authorization: Bearer " + kept + "\r\n", ping)).bytes, unauthorized);
    ASSERT_TRUE(keyring->startKeyring()) << keyring->problem().toStdString();
    tmk::Keychain::clearTable();
    // The same value as before the lock proves that nothing was written over it in the meantime.
    EXPECT_TRUE(currentToken() == kept);
    EXPECT_EQ(exchange(port, post("Authorization: Bearer " + kept + "\r\n", ping)).bytes,
              response("200 OK", jsonHeaders, pingReply));
}

TEST_F(HttpEndpoint, ListensOn127001AloneAndStopsOnRequest)
{
    ASSERT_NO_FATAL_FAILURE(startEndpoint());
    // Another address of the IPv4 loopback range and the IPv6 loopback. A listener bound to all
    // interfaces would accept at least the first.
    for (const char* address : {"127.0.0.2", "::1"}) {
        SCOPED_TRACE(address);
        const int fd = connectTo(address, port);
        EXPECT_LT(fd, 0);
        if (fd >= 0)
            ::close(fd);
    }
    // Shows that the listener was up all along, so the refusals above are about the address.
    EXPECT_EQ(exchange(port, "GET / HTTP/1.1\r\n\r\n").bytes, response("404 Not Found", "", "Not found"));

    endpoint->stopListener();
    // The endpoint reports 0 once stopped, while the fixture's port keeps the old number for the
    // attempts below.
    EXPECT_EQ(endpoint->listeningPort(), 0);
    const int fd = connectTo("127.0.0.1", port);
    EXPECT_LT(fd, 0);
    if (fd >= 0)
        ::close(fd);

    // The port taken by someone else: the listener reports why.
    const tmk::Result<void> restarted = endpoint->startListener(port);
    ASSERT_TRUE(restarted);
    // A second endpoint in the same process is enough to find the port taken. Its failure has to
    // come back as an error with a message.
    tmk::HttpEndpoint other([this]() -> tmk::MCPServerHost& { return host; });
    const tmk::Result<void> clash = other.startListener(port);
    ASSERT_FALSE(clash);
    EXPECT_FALSE(clash.error().message.isEmpty());
}

} // namespace
