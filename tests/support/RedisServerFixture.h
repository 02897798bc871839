#pragma once

#include "support/ChildProcess.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace tmk::test {

// One RESP reply, as the server sent it.
struct RedisReply {
    enum class Type { Simple, Error, Integer, Bulk, Array, Null };

    Type type = Type::Null;
    QByteArray text;  // Simple, Error, Bulk
    qint64 integer = 0;
    QList<RedisReply> items; // Array

    bool isError() const { return type == Type::Error; }
};

// A real redis-server on loopback with a free port and a private folder, no persistence.
// Started and stopped by its pid; the destructor stops one still running.
class RedisServer {
public:
    RedisServer() = default;
    ~RedisServer();
    RedisServer(const RedisServer&) = delete;
    RedisServer& operator=(const RedisServer&) = delete;

    struct Options {
        QString password;    // --requirepass; the fixture's own connection authenticates with it
        // TLS on a second port beside the plain one (which the fixture itself keeps using):
        // the server's certificate and key, and the CA it names. Clients need no certificate.
        QString tlsCertFile;
        QString tlsKeyFile;
        QString tlsCaFile;
    };

    // Fails (with a reason) when redis-server is not installed or does not answer PING.
    bool start(QString* error) { return start(Options{}, error); }
    bool start(const Options& options, QString* error);
    void stop();

    bool running() const { return m_child != nullptr; }
    quint16 port() const { return m_port; }
    quint16 tlsPort() const { return m_tlsPort; } // 0 without TLS
    QString folder() const { return m_dir ? m_dir->path() : QString(); }

    // One command over a connection kept open; none when the connection fails or times out.
    std::optional<RedisReply> command(const QStringList& words);

private:
    bool startOnce(const QString& program, QString* error);
    std::optional<RedisReply> exchange(const QStringList& words);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ChildProcess> m_child;
    std::unique_ptr<QTcpSocket> m_socket;
    QByteArray m_buffer;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
    Options m_options;
};

// A test with its own server for the test's process; a missing redis-server fails the test,
// since CI installs it (scripts/deps).
class RedisServerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    RedisServer redis;
};

} // namespace tmk::test
