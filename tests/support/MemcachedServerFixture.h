#pragma once

#include "support/ChildProcess.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace tmk::test {

// A real memcached on loopback with a free port (TCP only, 64 MB), started and stopped by its
// pid; the destructor stops one still running.
class MemcachedServer {
public:
    MemcachedServer() = default;
    ~MemcachedServer();
    MemcachedServer(const MemcachedServer&) = delete;
    MemcachedServer& operator=(const MemcachedServer&) = delete;

    // Fails (with a reason) when memcached is not installed or does not answer "version".
    bool start(QString* error);
    void stop();

    bool running() const { return m_child != nullptr; }
    quint16 port() const { return m_port; }

    // Sends the bytes on a new connection and reads until the reply ends with one of the usual
    // last lines; none on failure or time-out. The tests' own reader, apart from the client.
    std::optional<QByteArray> exchange(const QByteArray& request);

private:
    bool startOnce(const QString& program, QString* error);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ChildProcess> m_child;
    quint16 m_port = 0;
};

} // namespace tmk::test
