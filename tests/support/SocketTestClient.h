#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <chrono>
#include <functional>

namespace tmk::test {

// The test's end of a socket connection. Reading keeps the main thread's event loop turning,
// since the server's hub calls run there.
class SocketTestClient {
public:
    explicit SocketTestClient(int fd) : m_fd(fd) {}
    ~SocketTestClient();
    SocketTestClient(const SocketTestClient&) = delete;
    SocketTestClient& operator=(const SocketTestClient&) = delete;

    bool connected() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    bool send(QByteArrayView bytes);
    void shutdownWrite();

    // Reads until the condition holds, the peer ends, or time runs out; returns the condition.
    bool readUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool readLines(qsizetype count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool readToEnd(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    QList<QByteArray> lines() const; // whole lines received so far
    QByteArray received;
    bool ended = false;

private:
    int m_fd;
};

// Turns the main event loop until the condition holds or time runs out.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace tmk::test
