#pragma once

#include "plugs/database/MemcachedClient.h"
#include "plugs/database/MemcachedCommand.h"
#include "plugs/database/RedisEndpoint.h"
#include "plugs/database/RedisPool.h"
#include "tools/Plug.h"
#include "tools/SplitCommand.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tmk {

class Store;
class TunnelOpener;

// The "cache" plug: Redis commands, key scans and Memcached commands on the user's saved Redis
// and Memcached connections. Stateless between calls: each Prepared carries copies of what it
// needs. Changing calls save the old values first (snapshots), and undo puts them back. Main
// thread.
class CachePlug : public Plug {
public:
    struct Options {
        RedisPool* redisPool = nullptr;        // null: RedisPool::shared()
        std::shared_ptr<TunnelOpener> tunnels; // null: TunnelOpener::none()
        std::chrono::milliseconds memcachedTimeout{15000};
    };

    explicit CachePlug(Store& store);
    CachePlug(Store& store, Options options);

    QString id() const override { return QStringLiteral("cache"); }
    QList<ToolSpec> tools() const override;
    QCoro::Task<Prepared> prepare(QString tool, QJsonObject arguments, MCPClient client) override;
    QCoro::Task<QString> undo(UndoRecord record) override;

    // The splitter redis_command uses for a command given as one string.
    static QStringList splitCommand(const QString& line) { return tmk::splitCommand(line); }

    // Why a command that would change the connection every app shares is not run; none for the
    // others.
    static std::optional<QString> redisRefusal(const QStringList& words);
    // Whether a command may hold its reply back (BLPOP, WAIT, XREAD ... BLOCK, ...), so it runs
    // on a connection of its own.
    static bool redisBlocks(const QStringList& words);

    static constexpr qsizetype previewKeys = 10;
    static constexpr qsizetype previewCharacters = 200;
    static constexpr qsizetype scanTypedKeys = 200;
    static constexpr qsizetype snapshotKeyLimit = 1000;

    static inline const QString wholeServerNote =
        QStringLiteral("This affects the whole server or database and can't be undone.");
    static inline const QString flushNote = QStringLiteral("Flushing can't be undone.");
    static QString redisGoneText(const QString& name);
    static QString memcachedGoneText(const QString& name);
    static QString putBackFailedText(const QString& key, const QString& reply);
    static QString unkeepableValueText(const QString& key);

private:
    QCoro::Task<Prepared> prepareRedis(QString tool, QJsonObject arguments);
    QCoro::Task<Prepared> prepareMemcached(QJsonObject arguments);

    QCoro::Task<std::optional<ApprovalPreview>> previewRedis(QString reason, QStringList keys, Connection connection,
                                                             Risk risk);
    QCoro::Task<std::optional<UndoRecord>> snapshotRedis(Risk risk, QStringList keys, Connection connection);
    QCoro::Task<RunOutput> runRedis(Connection connection, QStringList words, bool alone, ToolContext context);
    QCoro::Task<RunOutput> scanRedis(Connection connection, QString pattern, qint64 limit);
    QCoro::Task<std::optional<UndoRecord>> snapshotMemcached(Risk risk, std::optional<QString> key,
                                                             Connection connection);
    QCoro::Task<RunOutput> runMemcached(Connection connection, MemcachedCommand command, ToolContext context);
    QCoro::Task<QString> undoRedis(UndoRecord record);
    QCoro::Task<QString> undoMemcached(UndoRecord record);

    QCoro::Task<RedisEndpoint> endpoint(Connection connection);
    RedisPool& pool() const;

    Store& m_store;
    Options m_options;
    std::shared_ptr<TunnelOpener> m_tunnels;
    std::shared_ptr<MemcachedClient> m_memcached;
};

} // namespace tmk
