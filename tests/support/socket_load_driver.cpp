// Both ends of the socket server's load tests, in one executable so the clients pass the peer
// check of the server they talk to:
//   socket_load_driver serve             a SocketServer over a fake host at the usual socket path;
//                                        prints "ready", runs until its standard input ends; the
//                                        input byte "h" takes every free descriptor ("hogged"),
//                                        "r" gives them back ("released")
//   socket_load_driver clients <n>       n connections at once, each sends one ping and keeps its
//                                        connection until every one has its answer; prints
//                                        "answered <a> busy <b> closed <c>"
#include "mcp/SocketClient.h"
#include "mcp/SocketServer.h"
#include "support/FakeHost.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Runs either a real SocketServer that a parent steers through standard input, or a crowd of
// non-blocking clients in one poll loop. Commands to the server arrive through a notifier in the
// event loop that also serves the connections, so a descriptor shortage can be made and lifted
// while clients are waiting. The clients go from connecting to one final state each, and the
// totals are printed once all are settled or time is up. Both sides work out the socket path from
// their environment, so they have to be started with the same one.
int serve(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    tmk::test::FakeHost host;
    tmk::SocketServer server([&]() -> tmk::MCPServerHost& { return host; });
    if (const tmk::Result<void> started = server.start(); !started) {
        std::fprintf(stderr, "%s\n", started.error().message.toLocal8Bit().constData());
        return 1;
    }
    std::vector<int> hogged;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char byte;
        // Zero is end of input and a negative value an error; both end the server.
        if (::read(STDIN_FILENO, &byte, 1) <= 0) {
            QCoreApplication::quit();
        } else if (byte == 'h') {
            // Opens /dev/null until the process has no descriptor left, after which the server
            // cannot accept a connection. The descriptors are kept so that "r" can close exactly
            // these.
            for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
                hogged.push_back(fd);
            std::printf("hogged\n");
        } else if (byte == 'r') {
            for (int fd : hogged)
                ::close(fd);
            hogged.clear();
            std::printf("released\n");
        }
        // The parent waits for the reply word, so it must leave the buffer at once. Other bytes,
        // such as a newline after the command, get no reply.
        std::fflush(stdout);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

// One connection's progress. It is tried until connected is set, polled while end is Open, and
// left alone once end has any other value.
struct Client {
    int fd = -1;
    bool connected = false;
    std::string received;
    enum class End { Open, Answered, Busy, Closed } end = End::Open;
};

int clients(int count)
{
    const QByteArray path = tmk::SocketClient::socketPath().toLocal8Bit();
    sockaddr_un address {};
    socklen_t length = 0;
    if (!tmk::SocketClient::makeAddress(QString::fromLocal8Bit(path), address, length))
        return 2;
    const std::string busy = tmk::SocketServer::busyText.toStdString();
    std::vector<Client> all(static_cast<size_t>(count));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Counts the clients whose end is still Open. It goes down once per client, because both loops
    // skip those that are settled.
    int open = count;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        // Connects that found the backlog full are tried again.
        for (size_t i = 0; i < all.size(); ++i) {
            Client& c = all[i];
            if (c.connected || c.end != Client::End::Open)
                continue;
            if (c.fd < 0)
                c.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            // On a non-blocking Unix socket this succeeds at once or fails with EAGAIN when the
            // backlog is full. The descriptor is kept and the next round tries it again; other
            // errors settle the client as Closed.
            if (::connect(c.fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
                c.connected = true;
                // The id is the client's index, so client 3 can be satisfied only by the answer to
                // its own ping.
                const std::string ping = "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(i) + ",\"method\":\"ping\"}\n";
                [[maybe_unused]] ssize_t n = ::send(c.fd, ping.data(), ping.size(), MSG_NOSIGNAL);
            } else if (errno != EAGAIN && errno != EINTR) {
                std::fprintf(stderr, "connect: %s\n", std::strerror(errno));
                c.end = Client::End::Closed;
                --open;
            }
        }
        std::vector<pollfd> fds;
        // Maps a place in fds back to a client: if client 0 is settled, fds[0] may belong to
        // client 1.
        std::vector<size_t> which;
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i].connected && all[i].end == Client::End::Open) {
                fds.push_back({all[i].fd, POLLIN, 0});
                which.push_back(i);
            }
        }
        // The 10 ms limit also paces the connection attempts. With nothing to poll yet, it is
        // simply a short pause.
        if (::poll(fds.data(), nfds_t(fds.size()), 10) <= 0)
            continue;
        for (size_t k = 0; k < fds.size(); ++k) {
            if (!fds[k].revents)
                continue;
            Client& c = all[which[k]];
            char buffer[4096];
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                c.received.append(buffer, size_t(n));
            else if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            // Compared byte for byte, including the order of the keys and the newline, so a change
            // in how the server writes JSON would turn answers into timeouts. Until the text is
            // complete the client stays Open and later reads add to it.
            const std::string expected = "{\"id\":" + std::to_string(which[k]) + ",\"jsonrpc\":\"2.0\",\"result\":{}}\n";
            if (c.received == expected)
                c.end = Client::End::Answered;
            else if (c.received.find(busy) != std::string::npos && c.received.back() == '\n')
                c.end = Client::End::Busy;
            else if (n <= 0)
                c.end = Client::End::Closed;
            // Busy is tested before the end of the connection, so a refusal followed by a close
            // still counts as busy.
            if (c.end != Client::End::Open)
                --open;
        }
    }
    int answered = 0, refused = 0, closed = 0;
    for (Client& c : all) {
        answered += c.end == Client::End::Answered;
        refused += c.end == Client::End::Busy;
        // A client still Open at the 120 s deadline is counted as closed, so the three totals add
        // up to the number of clients.
        closed += c.end == Client::End::Closed || c.end == Client::End::Open;
        // Connections are closed here and not when answered, which keeps the server under the full
        // load until the end.
        if (c.fd >= 0)
            ::close(c.fd);
    }
    std::printf("answered %d busy %d closed %d\n", answered, refused, closed);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serve")
        return serve(argc, argv);
    // atoi gives 0 for text that is not a number, and the run then reports three zeros.
    if (mode == "clients" && argc > 2)
        return clients(std::atoi(argv[2]));
    std::fprintf(stderr, "usage: socket_load_driver serve | clients <n>\n");
    return 2;
}
