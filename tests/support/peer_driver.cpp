// A small program of the same user that is not tandemark, for the socket's peer tests:
//   peer_driver send <socket> <line>   connect, send the line and "\n", half-close, print what came back
//   peer_driver listen <socket>        a server of whoever runs it; prints "ready", then answers "hello"
//   peer_driver spawn <program> [args] run a child and wait for it (an "AI app" above a peer)
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool address(const char* path, sockaddr_un& out)
{
    std::memset(&out, 0, sizeof out);
    out.sun_family = AF_UNIX;
    if (std::strlen(path) + 1 > sizeof out.sun_path)
        return false;
    std::strcpy(out.sun_path, path);
    return true;
}

int send(const char* path, const char* line)
{
    sockaddr_un where {};
    if (!address(path, where))
        return 3;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0)
        return 3;
    std::string text = std::string(line) + "\n";
    [[maybe_unused]] ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        [[maybe_unused]] ssize_t w = ::write(STDOUT_FILENO, buffer, size_t(n));
    return 0;
}

int listen(const char* path)
{
    sockaddr_un where {};
    if (!address(path, where))
        return 3;
    ::unlink(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(fd, 4) != 0)
        return 3;
    std::printf("ready\n");
    std::fflush(stdout);
    while (true) {
        const int conn = ::accept(fd, nullptr, nullptr);
        if (conn < 0)
            continue;
        [[maybe_unused]] ssize_t n = ::send(conn, "hello\n", 6, MSG_NOSIGNAL);
        ::close(conn);
    }
}

int spawn(char** argv)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::execvp(argv[0], argv);
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    if (argc >= 4 && std::strcmp(argv[1], "send") == 0)
        return send(argv[2], argv[3]);
    if (argc >= 3 && std::strcmp(argv[1], "listen") == 0)
        return listen(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "spawn") == 0)
        return spawn(argv + 2);
    std::fprintf(stderr, "usage: peer_driver send|listen|spawn ...\n");
    return 2;
}
