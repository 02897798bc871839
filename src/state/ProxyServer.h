#pragma once

#include "platform/Result.h"
#include "state/Tier.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace tmk {

class RecordSource;

// One other MCP server that the app runs as a child and offers through the proxy plug. Kept in
// the state file and backups, never synced. env values are often tokens: they never go into a
// log line or an error text. A default-constructed record has the decoding defaults.
struct ProxyServer {
    QUuid id = QUuid::createUuid();
    QString name = QStringLiteral("Server");
    QString command;
    QStringList args;
    QMap<QString, QString> env; // a value "vault:<item name>" stands for that item's secret
    Tier tier = Tier::Dev;
    bool enabled = true;
    bool trustReadOnlyHints = false;

    // All eight keys, the id upper case.
    QJsonObject toJson() const;
    // Absent or null keys take the defaults; a wrong type or an unknown tier fails the record.
    static Result<ProxyServer> fromJson(const QJsonObject& object);
    static Result<ProxyServer> fromJsonValue(const QJsonValue& value);
    // The same from either JSON reader.
    static Result<ProxyServer> fromSource(const RecordSource& source);

    // env compares as an unordered map.
    bool operator==(const ProxyServer&) const = default;
};

size_t qHash(const ProxyServer& server, size_t seed = 0);

} // namespace tmk
