#pragma once

#include "state/AuthMethod.h"
#include "state/ConnectionGroup.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace tmk {

// What a saved connection's target is. The order is the order of every list of kinds.
enum class ConnectionKind {
    Ssh,
    Mysql,
    Postgres,
    Sqlite,
    Redis,
    Memcached,
    Elasticsearch,
    S3,
};

inline constexpr std::array<ConnectionKind, 8> allConnectionKinds{
    ConnectionKind::Ssh,   ConnectionKind::Mysql,     ConnectionKind::Postgres,      ConnectionKind::Sqlite,
    ConnectionKind::Redis, ConnectionKind::Memcached, ConnectionKind::Elasticsearch, ConnectionKind::S3};

// "ssh", "mysql", "postgres", "sqlite", "redis", "memcached", "elasticsearch", "s3"; also the id.
QString rawValue(ConnectionKind kind);
std::optional<ConnectionKind> connectionKindFromRawValue(const QString& text);

// The one table of kinds that tool texts, the resolver and the screens use.
QString title(ConnectionKind kind);     // menus, editor headings, resource descriptions: "SSH Server"
QString shortName(ConnectionKind kind); // cards, tool texts, matching: "SSH"
QString symbol(ConnectionKind kind);    // SF Symbol name, mapped to an icon by the UI: "server.rack"
ConnectionGroup group(ConnectionKind kind);
qint64 defaultPort(ConnectionKind kind); // 0 for sqlite
AuthMethod defaultAuth(ConnectionKind kind); // the auth of a new connection of this kind

// The kinds of one group, in kind order.
QList<ConnectionKind> connectionKinds(ConnectionGroup group);

inline size_t qHash(ConnectionKind kind, size_t seed = 0) { return ::qHash(static_cast<int>(kind), seed); }

} // namespace tmk
