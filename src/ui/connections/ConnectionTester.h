#pragma once

#include "platform/ProcessRunner.h"
#include "plugs/content/S3Client.h"
#include "plugs/content/SearchClusterClient.h"
#include "plugs/database/DBEndpoint.h"
#include "plugs/database/DBResult.h"
#include "plugs/database/RedisEndpoint.h"
#include "plugs/database/RedisValue.h"
#include "plugs/servers/SSHEndpoint.h"
#include "state/Connection.h"
#include "ui/connections/ConnectionTestResult.h"

#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tmk {

class DBPool;
class HttpTransport;
class MemcachedClient;
class RedisPool;
class Store;
class TunnelOpener;

// Tells whether one connection, saved or being edited, works: it reaches the target the way the
// tools do (same endpoint builders, secrets, hops, pools and clients), sends one harmless probe
// and turns the outcome into a flag and one line. It sees no hub, approval, activity log or undo
// store, and it writes nothing. Main thread; any number of tests may run at once.
class ConnectionTester {
public:
    using RunFunction = std::function<QCoro::Task<ProcessRunner::Result>(
        QString program, QStringList arguments, QMap<QString, QString> environment,
        std::optional<QByteArray> stdin, double timeout, qint64 maxOutput)>;

    struct Options {
        Store* store = nullptr;                // read only; null: Store::shared()
        DBPool* sqlPool = nullptr;             // null: DBPool::shared()
        RedisPool* redisPool = nullptr;        // null: RedisPool::shared()
        std::shared_ptr<TunnelOpener> tunnels; // null: TunnelOpener::none()
        std::chrono::milliseconds memcachedTimeout{15000};
        // Trusted besides the system's roots by the S3 and search-cluster requests.
        QList<QSslCertificate> extraCertificates;

        // Stand-ins for tests; each empty member is the real call on the instances above.
        std::function<QCoro::Task<SSHEndpoint>(Connection)> makeSSHEndpoint; // SSHEndpoint::make, depth 0
        RunFunction run;                                                      // ProcessRunner::run
        std::function<QCoro::Task<DBEndpoint>(Connection)> resolveSQL;       // DBEndpoint::resolve
        std::function<QCoro::Task<>(QUuid)> dropSQL;                          // DBPool::drop
        std::function<QCoro::Task<DBResult>(DBEndpoint, QString, bool)> runSQL; // DBPool::run
        std::function<QCoro::Task<RedisEndpoint>(Connection)> resolveRedis;  // RedisEndpoint::resolve
        std::function<QCoro::Task<RedisValue>(RedisEndpoint, QStringList)> runRedis; // RedisPool::run
        std::function<QCoro::Task<QString>(Connection, QString)> sendMemcached; // MemcachedClient::send
        std::function<QCoro::Task<SearchClusterClient::Answer>(Connection, QString, QString)> searchRequest;
        std::function<QCoro::Task<S3Client>(Connection)> makeS3;            // S3Client::make
        std::function<QCoro::Task<S3Client::Listing>(S3Client, QString, QString, qint64)> listS3; // S3Client::list
        // Nanoseconds on a steady clock; empty: a QElapsedTimer started with the tester.
        std::function<qint64()> clock;
    };

    ConnectionTester();
    explicit ConnectionTester(Options options);
    ~ConnectionTester();
    ConnectionTester(const ConnectionTester&) = delete;
    ConnectionTester& operator=(const ConnectionTester&) = delete;

    // Never throws: every failure comes back as ok false with its sentence.
    QCoro::Task<ConnectionTestResult> test(Connection connection);

    static inline const QString sshProbe = QStringLiteral("echo tandemark-ok; uname -sn");
    static inline const QString sshMarker = QStringLiteral("tandemark-ok");
    static inline const QString couldNotConnectText = QStringLiteral("Could not connect.");
    static inline const QString noBucketText = QStringLiteral("Add a default bucket to test.");
    static inline const QString unknownErrorText = QStringLiteral("The test failed with an unknown error.");
    static constexpr double sshTimeout = 20.0;
    static constexpr qint64 sshOutputCap = 2'000'000;

    // The sentence of something a builder, pool or client threw.
    static QString describe(const std::exception_ptr& error);
    // One line: each line trimmed, the non-empty ones joined by a blank.
    static QString oneLine(const QString& text);

private:
    struct Private;
    QCoro::Task<ConnectionTestResult> probe(Connection connection, qint64 started);
    QCoro::Task<ConnectionTestResult> ssh(Connection connection, qint64 started);
    QCoro::Task<ConnectionTestResult> sql(Connection connection, qint64 started);
    QCoro::Task<ConnectionTestResult> redis(Connection connection, qint64 started);
    QCoro::Task<ConnectionTestResult> memcached(Connection connection, qint64 started);
    QCoro::Task<ConnectionTestResult> search(Connection connection, qint64 started);
    QCoro::Task<ConnectionTestResult> s3(Connection connection, qint64 started);
    // " · <n> ms" since `started`.
    QString elapsedSince(qint64 started) const;

    Options m_options;
    std::unique_ptr<Private> d;
};

} // namespace tmk
