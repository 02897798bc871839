#pragma once

#include "plugs/database/DBEndpoint.h"
#include "plugs/database/DBResult.h"
#include "safety/SQLInspector.h"
#include "state/Connection.h"
#include "tools/Plug.h"
#include "tools/SchemaSummarySource.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace tmk {

class DBPool;
class Store;
class TunnelOpener;

// The "data" plug: one SQL statement per call on the user's saved MySQL, PostgreSQL and SQLite
// connections, their tables, their whole schema in one text, one table described. Reads run at
// once with a row cap; changes carry a preview and an undo point. Main thread.
class DataPlug final : public Plug, public SchemaSummarySource {
public:
    struct Options {
        DBPool* pool = nullptr;             // null: DBPool::shared()
        TunnelOpener* tunnels = nullptr;    // null: TunnelOpener::none()
        std::function<QDateTime()> now;     // empty: the system clock (the schema cache's age)
    };

    static constexpr int undoLimit = 5000;
    static constexpr int previewRows = 8;
    static constexpr qint64 schemaSeconds = 600;
    static constexpr int schemaTables = 1500;

    explicit DataPlug(Store& store);
    DataPlug(Store& store, Options options);
    ~DataPlug() override;

    QString id() const override { return QStringLiteral("data"); }
    QList<ToolSpec> tools() const override;
    QCoro::Task<Prepared> prepare(QString tool, QJsonObject arguments, MCPClient client) override;
    // Runs the record's statements in one transaction; its summary on success.
    QCoro::Task<QString> undo(UndoRecord record) override;

    // The compact list of every table, from the cache while it is younger than 600 s.
    QCoro::Task<QString> schemaSummary(Connection connection, bool refresh);
    // SchemaSummarySource: none when the database can't be read.
    QCoro::Task<std::optional<QString>> readSchemaSummary(Connection connection) override;

    QCoro::Task<std::optional<ApprovalPreview>> previewChange(Connection connection, std::optional<SQLInspector::Mutation> mutation,
                                                              SQLInspector::Inspection inspection);
    QCoro::Task<std::optional<UndoRecord>> snapshotChange(Connection connection, std::optional<SQLInspector::Mutation> mutation);
    // The DELETE of the rows an INSERT added, by their id range; none unless the ids are surely
    // the engine's consecutive ones (MySQL and SQLite only).
    QCoro::Task<std::optional<UndoRecord>> insertUndo(Connection connection, SQLInspector::Mutation mutation, QString statement, DBResult result,
                                                      QUuid eventID);
    QCoro::Task<QStringList> primaryKey(Connection connection, QString table);

    // The catalogue SQL of each engine.
    static QString tablesSQL(ConnectionKind kind);
    static QString describeSQL(ConnectionKind kind, const QString& table);
    static QString schemaSQL(ConnectionKind kind);
    static QString primaryKeySQL(ConnectionKind kind, const QString& table);
    // "MySQL / Postgres / SQLite" words of the schema header.
    static QString kindWord(ConnectionKind kind);
    static SQLInspector::Dialect dialect(ConnectionKind kind);
    static const QSet<ConnectionKind>& supportedKinds();

    static inline const QString limitNoteText = QStringLiteral("Tandemark added LIMIT %1. Ask for a larger limit or add your own LIMIT for more rows.");
    static inline const QString undoNoteText = QStringLiteral("Tandemark saved an undo point. The user can put this back from Tandemark's Activity screen.");
    static inline const QString unpredictableText = QStringLiteral("Tandemark can't predict exactly what this statement changes, so it can't be undone automatically.");
    static inline const QString functionWhereText = QStringLiteral("Its condition calls a function, so Tandemark doesn't run it before approval; this change can't be undone automatically.");
    static QString oneStatementText(int count);
    static QString tooManyRowsText();

private:
    QCoro::Task<DBResult> runSQL(Connection connection, QString sql, bool simple);
    Prepared prepareQuery(const Connection& connection, const QJsonObject& arguments);
    QDateTime now() const;

    struct CacheEntry {
        QDateTime at;
        QString text;
    };

    Store& m_store;
    DBPool* m_pool;
    TunnelOpener* m_tunnels;
    std::function<QDateTime()> m_now;
    QHash<QUuid, CacheEntry> m_schemaCache;
    // Closures hold this weakly: a call that outlives the plug finds it gone.
    std::shared_ptr<DataPlug*> m_self;
};

} // namespace tmk
