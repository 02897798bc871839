#pragma once

#include "plugs/database/DBEndpoint.h"
#include "plugs/database/DBResult.h"
#include "plugs/database/DBSession.h"
#include "tools/SessionPool.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <functional>
#include <memory>

namespace tmk {

// At most one open session per saved connection, kept while the connection's signature is
// unchanged, reopened once when the server dropped it, closed when idle. Lives on the main
// thread; its operations interleave only while one waits on a session's worker. closeIdle and
// closeAll may be called from any thread.
class DBPool : public SessionPool {
public:
    using Opener = std::function<QCoro::Task<std::unique_ptr<DBSession>>(DBEndpoint endpoint)>;

    struct Options {
        QString caBundle;             // PEM roots for TLS; empty: /etc/ssl/certs/ca-certificates.crt
        std::function<QDateTime()> now; // empty: the system clock
        Opener open;                  // empty: the session of the endpoint's kind
    };

    static inline const QString systemCABundle = QStringLiteral("/etc/ssl/certs/ca-certificates.crt");

    DBPool();
    explicit DBPool(Options options);
    ~DBPool() override;

    // The application's pool, made on first use; it checks TLS against the system's roots.
    static DBPool& shared();

    // A new session outside the pool. "<label> is not a SQL database." for other kinds.
    QCoro::Task<std::unique_ptr<DBSession>> open(DBEndpoint endpoint);
    // The pooled session of the endpoint's connection, reused while its signature is unchanged.
    QCoro::Task<std::shared_ptr<DBSession>> session(DBEndpoint endpoint);
    // One statement. A lost connection is reopened and the statement sent once more, when it was a
    // read or never reached the server; never a third time.
    QCoro::Task<DBResult> run(DBEndpoint endpoint, QString sql, bool simple);
    // Called after each statement of a transaction; throws to roll it back.
    using Check = std::function<void(const QString& statement, const DBResult& result)>;
    // All or nothing on a fresh session, closed afterwards; a failure is the first one.
    QCoro::Task<> transaction(DBEndpoint endpoint, QStringList statements, Check check = {});
    QCoro::Task<> drop(QUuid id);
    // Main thread forms of closeIdle and closeAll.
    QCoro::Task<> closeIdleNow(double seconds);
    QCoro::Task<> closeAllNow();

    QFuture<void> closeIdle(double seconds) override;
    QFuture<void> closeAll() override;

    // Whether a failure's text says the connection is gone ("closed", "reset", "gone away", ...).
    static bool lostConnection(const QString& description);
    int openSessions() const { return int(m_entries.size()); }

private:
    struct Entry {
        std::shared_ptr<DBSession> session;
        QString signature;
        QDateTime lastUsed;
    };
    struct Opening;

    QDateTime now() const;
    std::shared_ptr<DBSession> takeSession(const QUuid& id);
    QCoro::Task<> dropIfSame(QUuid id, std::shared_ptr<DBSession> session);

    Options m_options;
    QHash<QUuid, Entry> m_entries;
    QHash<QUuid, std::shared_ptr<Opening>> m_openings;
};

} // namespace tmk
