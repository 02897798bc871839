// A TCP peer on 127.0.0.1 that the HTTP endpoint tests run as another user:
//   tcp_peer_driver listen              binds a free port (or the given one), prints "listening <port>",
//                                       holds it until standard input ends
//   tcp_peer_driver request <port> <token>   sends one POST of a ping with the token and prints
//                                       "closed <n>" with the number of bytes it got back before the close
//   tcp_peer_driver idle <port> <count> opens that many connections, each with half a request,
//                                       prints "open <count>", holds them until standard input ends
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(port);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return -1;
    return fd;
}

void waitForInputEnd()
{
    char c;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string mode = argv[1];
    if (mode == "listen") {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = loopback(argc > 2 ? std::atoi(argv[2]) : 0);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return 1;
        std::printf("listening %d\n", ntohs(address.sin_port));
        std::fflush(stdout);
        waitForInputEnd();
        return 0;
    }
    if (mode == "request" && argc == 4) {
        const int fd = connectTo(std::atoi(argv[2]));
        if (fd < 0)
            return 1;
        const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
        const std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + std::string(argv[3])
            + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        // The server may have closed already; what counts is what comes back.
        [[maybe_unused]] ssize_t sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        size_t got = 0;
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            got += size_t(n);
        std::printf("closed %zu\n", got);
        return 0;
    }
    if (mode == "idle" && argc == 4) {
        std::vector<int> open;
        const int count = std::atoi(argv[3]);
        for (int k = 0; k < count; ++k) {
            const int fd = connectTo(std::atoi(argv[2]));
            if (fd < 0)
                return 1;
            const char half[] = "POST /mcp HTTP/1.1\r\nContent-Le";
            [[maybe_unused]] ssize_t sent = ::send(fd, half, sizeof half - 1, MSG_NOSIGNAL);
            open.push_back(fd);
        }
        std::printf("open %d\n", count);
        std::fflush(stdout);
        waitForInputEnd();
        return 0;
    }
    return 2;
}
