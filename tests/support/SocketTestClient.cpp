/*
 * Drives one end of a socket from the same thread that runs the Qt event loop. readUntil
 * alternates between turning the loop and short polls of the socket, collecting bytes in received
 * and noting the end in ended; readLines and readToEnd are conditions on those two.
 */
#include "support/SocketTestClient.h"

#include "mcp/SocketClient.h"

#include <QCoreApplication>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tmk::test {

SocketTestClient::~SocketTestClient()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SocketTestClient::send(QByteArrayView bytes)
{
    return SocketClient::writeAll(m_fd, bytes);
}

void SocketTestClient::shutdownWrite()
{
    ::shutdown(m_fd, SHUT_WR);
}

bool SocketTestClient::readUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[65536];
    while (true) {
        // Tested before the deadline, so a condition that already holds succeeds even with a zero
        // timeout.
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // With nothing left to read, the loop still turns until the condition holds or time runs
        // out; the sleep takes the place of the poll's wait.
        if (ended) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 2) <= 0)
            continue;
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        // Zero bytes means the peer closed its side. EAGAIN and EINTR leave the connection open
        // for another round; other errors count as the end.
        if (n > 0)
            received.append(buffer, n);
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            ended = true;
    }
}

bool SocketTestClient::readLines(qsizetype count, std::chrono::milliseconds timeout)
{
    return readUntil([&] { return received.count('\n') >= count; }, timeout);
}

bool SocketTestClient::readToEnd(std::chrono::milliseconds timeout)
{
    return readUntil([&] { return ended; }, timeout);
}

QList<QByteArray> SocketTestClient::lines() const
{
    // "a\nb" splits into "a" and "b", and "b" is dropped. Empty input still splits into one empty
    // part, so there is a last element to remove.
    QList<QByteArray> out = received.split('\n');
    out.removeLast(); // the part after the last newline
    return out;
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace tmk::test
