#pragma once

#include "plugs/database/Completion.h"
#include "plugs/database/RedisValue.h"

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

class QSslSocket;

namespace tmk {

Q_DECLARE_LOGGING_CATEGORY(lcRedis)

// One connection to a Redis server, our own RESP2 client over QSslSocket (plain TCP unless TLS
// is asked for; TLS never falls back to plain). Event-driven on the main thread: commands are
// written at once and their replies handed to the waiters in order, so several may be in flight.
// Failures throw ToolError::failed with a sentence naming the server. Main thread only.
class RedisConnection : public QObject {
    Q_OBJECT
public:
    struct Address {
        QString host;                    // a name or an address literal
        quint16 port = 6379;
        bool tls = false;
        QString peerName;                // the name the certificate must carry; empty: host
        std::optional<QString> password; // none or empty: no AUTH
        QString username;                // empty: AUTH with the password alone
        std::optional<qint64> database;  // none: the server's 0; never negative here
    };
    struct Options {
        // The certificates TLS trusts; none: the system bundle.
        std::optional<QList<QSslCertificate>> caCertificates;
        std::chrono::milliseconds connectTimeout{10000};
        // How long a command may go unanswered before the connection is given up; 0: forever.
        std::chrono::milliseconds commandTimeout{60000};
    };

    // Connects, authenticates and selects the database; throws ToolError::failed on any failure.
    static QCoro::Task<std::shared_ptr<RedisConnection>> open(Address address, Options options);

    ~RedisConnection() override;

    // Sends one command (bytes as given) and awaits its reply; an error reply is a reply, not a
    // failure. Throws when the connection is or gets lost before the reply came.
    QCoro::Task<RedisValue> command(QList<QByteArray> words);

    // False once EOF, an error, unexpected input or close() was seen.
    bool isConnected() const { return m_connected; }
    // Looks at the socket without waiting: true when the server closed it or sent something
    // nobody asked for since the last look, which makes the connection unusable.
    bool looksStale();
    // Fails every waiting command and closes the socket.
    void close();

    // "Redis at host:port", for texts and logs.
    QString label() const;

private:
    RedisConnection(Address address, Options options);

    QCoro::Task<> connectSocket();
    void onReadyRead();
    // Marks the connection lost and fails every waiter with this sentence.
    void lose(const QString& sentence);
    void armCommandTimer();

    Address m_address;
    Options m_options;
    QSslSocket* m_socket = nullptr; // owned; deleted later so a handler may close it
    RespReader m_reader;
    std::deque<Completion<RedisValue>> m_waiters;
    QTimer m_commandTimer;
    bool m_connected = false; // set once connected, authenticated and selected
    bool m_lost = false;
    Completion<bool> m_connecting;
    QString m_sslProblem;
};

} // namespace tmk
