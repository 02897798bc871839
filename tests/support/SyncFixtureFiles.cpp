/*
 * Writes two folders of connection records in the form the app's key-value store uses, as input
 * for sync tests. Both hold the same orders and cache records, with equal ids and times; the
 * second adds records with an odd host, date or kind. Ids and times are constants, so each run
 * yields the same ones.
 */
#include "SyncFixtureFiles.h"

#include "platform/FolderKeyValueStore.h"
#include "platform/Json.h"
#include "state/Connection.h"
#include "state/SharedJSON.h"

#include <QDir>
#include <QJsonArray>

namespace tmk::test {

namespace {

const QDateTime madeAt(QDate(2026, 1, 1), QTime(9, 0, 0), Qt::UTC);

Connection fixed(const char* id, const char* name, ConnectionKind kind, const char* host)
{
    Connection c = Connection::make(QString::fromUtf8(name), kind);
    // Replaces the id that make gave the record. The text must parse as a UUID, since the result
    // is dereferenced unchecked.
    c.id = *json::parseUuid(QString::fromUtf8(id));
    c.host = QString::fromUtf8(host);
    c.updatedAt = madeAt;
    return c;
}

void writeConnections(const QString& folder, const QJsonArray& records)
{
    QDir().mkpath(folder);
    FolderKeyValueStore store(folder);
    store.setData(QStringLiteral("tmk.connections"), sharedJSON::encode(records).value());
}

} // namespace

void writeSyncFixtures(const QString& root)
{
    const Connection orders = fixed("5B0C3A52-8D7E-4F3A-9C11-2E6F0A4B7D01", "orders-db", ConnectionKind::Postgres, "10.0.0.5");
    Connection cache = fixed("9E2D4B61-3A5C-4E8F-B7D2-6C1A0F3E5B02", "cache", ConnectionKind::Redis, "10.0.0.6");
    cache.tier = Tier::Staging;
    writeConnections(root + QStringLiteral("/other-computer"), {orders.toJson(), cache.toJson()});

    const Connection web = fixed("1F4E6A83-7B2C-4D9E-8A35-0B6C2D4E6F03", "web-1", ConnectionKind::Ssh, "10.0.0.7");
    // The host starts with a dash, so ssh would read it as an option if it were passed as a bare
    // argument.
    const Connection option = fixed("2A5F7B94-8C3D-4E0F-9B46-1C7D3E5F7A04", "proxy-trick", ConnectionKind::Ssh,
                                    "-oProxyCommand=touch /tmp/x");
    // Edited as JSON after toJson, so the stored date differs from the shared madeAt. The year
    // 2999 beats 2026 in any newest-wins comparison.
    QJsonObject future = fixed("3B6A8C05-9D4E-4F1A-8C57-2D8E4F6A8B05", "always-wins", ConnectionKind::Ssh, "10.0.0.8").toJson();
    future.insert(QStringLiteral("updatedAt"), QStringLiteral("2999-01-01T00:00:00Z"));
    QJsonObject unknown = fixed("4C7B9D16-0E5F-4A2B-9D68-3E9F5A7B9C06", "mainframe", ConnectionKind::Ssh, "10.0.0.9").toJson();
    // Set in the JSON because the kind is free text there, while a Connection takes a
    // ConnectionKind.
    unknown.insert(QStringLiteral("kind"), QStringLiteral("mainframe"));
    writeConnections(root + QStringLiteral("/hostile"),
                     {orders.toJson(), cache.toJson(), web.toJson(), option.toJson(), future, unknown});
}

} // namespace tmk::test
