#pragma once

#include "plugs/database/RedisConnection.h"
#include "plugs/database/RedisEndpoint.h"
#include "plugs/database/RedisValue.h"
#include "tools/SessionPool.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>

namespace tmk {

// One open Redis connection per saved connection, reused by every tool and call while the
// connection's signature is unchanged and its socket is sound. Lives on the main thread, where
// every operation runs; closeIdle and closeAll may be called from any thread.
//
// A command is written once: before writing, the pooled socket is looked at without waiting and
// replaced when the server closed it or sent something unasked; once written, a lost connection
// fails the call, so no command ever runs twice.
class RedisPool : public QObject, public SessionPool {
    Q_OBJECT
public:
    struct Options {
        std::function<QDateTime()> now; // empty: the system clock
        // The certificates TLS trusts; none: the system bundle.
        std::optional<QList<QSslCertificate>> caCertificates;
        std::chrono::milliseconds connectTimeout{10000};
        std::chrono::milliseconds commandTimeout{60000};
    };

    RedisPool();
    explicit RedisPool(Options options, QObject* parent = nullptr);
    ~RedisPool() override;

    // The application's pool, made on first use on the main thread.
    static RedisPool& shared();

    // The first word is the command's name, upper-cased when sent; the rest go as UTF-8 bytes.
    // Throws ToolError: "Empty Redis command." for no words, and connect or connection failures.
    QCoro::Task<RedisValue> run(RedisEndpoint endpoint, QStringList words);
    // One command with arguments as raw bytes (RESTORE's payload).
    QCoro::Task<RedisValue> send(RedisEndpoint endpoint, QByteArray name, QList<QByteArray> arguments);
    // A command that may block the server's answer (BLPOP and kin) on a connection of its own,
    // opened like the pooled one and closed after the reply.
    QCoro::Task<RedisValue> runAlone(RedisEndpoint endpoint, QStringList words);
    // The pooled connection of the endpoint, opened when there is none fit for use.
    QCoro::Task<std::shared_ptr<RedisConnection>> connection(RedisEndpoint endpoint);

    QFuture<void> closeIdle(double seconds) override;
    QFuture<void> closeAll() override;

    // How many connections are pooled now. Main thread.
    qsizetype size() const { return m_entries.size(); }

    static inline const QString emptyCommandText = QStringLiteral("Empty Redis command.");

private:
    struct Entry {
        std::shared_ptr<RedisConnection> conn;
        QString signature;
        QDateTime lastUsed;
    };

    struct Opened {
        std::shared_ptr<RedisConnection> conn;
        std::exception_ptr failure;
    };
    QCoro::Task<std::shared_ptr<RedisConnection>> openFor(RedisEndpoint endpoint, bool pooled);
    QCoro::Task<Opened> openCatching(RedisEndpoint endpoint);
    QFuture<void> onMainThread(std::function<void()> work);
    QDateTime now() const;

    Options m_options;
    QHash<QUuid, Entry> m_entries;
    QHash<QUuid, Happening> m_opening; // connections being opened, so a second caller waits
};

} // namespace tmk
