/*
 * Answers all questions about a connection kind from one constant table. The getters fetch a row
 * by the kind's enum value and return one column, while the two searches walk allConnectionKinds
 * and go through the same rows. The enum, that array and the table therefore have to list the
 * kinds in the same order.
 */
#include "state/ConnectionKind.h"

namespace tmk {

namespace {

// Keep the texts plain ASCII, because the getters decode them as Latin-1.
struct KindRow {
    const char* raw;
    const char* title;
    const char* shortName;
    const char* symbol;
    ConnectionGroup group;
    qint64 defaultPort;
    AuthMethod auth;
};

// In the order of ConnectionKind.
constexpr KindRow kindTable[] = {
    {"ssh", "SSH Server", "SSH", "server.rack", ConnectionGroup::Servers, 22, AuthMethod::SshConfig},
    {"mysql", "MySQL / MariaDB", "MySQL", "cylinder.split.1x2", ConnectionGroup::Databases, 3306,
     AuthMethod::Password},
    {"postgres", "PostgreSQL", "Postgres", "cylinder.split.1x2", ConnectionGroup::Databases, 5432,
     AuthMethod::Password},
    {"sqlite", "SQLite file", "SQLite", "doc.text", ConnectionGroup::Databases, 0, AuthMethod::None},
    {"redis", "Redis", "Redis", "bolt.horizontal", ConnectionGroup::Caches, 6379, AuthMethod::Password},
    {"memcached", "Memcached", "Memcached", "memorychip", ConnectionGroup::Caches, 11211, AuthMethod::None},
    {"elasticsearch", "Elasticsearch / OpenSearch", "Elasticsearch", "magnifyingglass", ConnectionGroup::Search,
     9200, AuthMethod::Password},
    {"s3", "S3 / R2 storage", "S3", "archivebox", ConnectionGroup::Storage, 443, AuthMethod::Password},
};

// Compares the number of entries only; two swapped rows would still compile, so their order is
// kept by hand.
static_assert(std::size(kindTable) == allConnectionKinds.size());

// The enum value is the index, with no range check: Sqlite is 3 and picks the fourth row, with
// port 0 and no auth.
const KindRow& row(ConnectionKind kind)
{
    return kindTable[static_cast<int>(kind)];
}

} // namespace

QString rawValue(ConnectionKind kind)
{
    return QString::fromLatin1(row(kind).raw);
}

std::optional<ConnectionKind> connectionKindFromRawValue(const QString& text)
{
    for (const ConnectionKind kind : allConnectionKinds) {
        if (text == QLatin1StringView(row(kind).raw))
            return kind;
    }
    return std::nullopt;
}

QString title(ConnectionKind kind)
{
    return QString::fromLatin1(row(kind).title);
}

QString shortName(ConnectionKind kind)
{
    return QString::fromLatin1(row(kind).shortName);
}

QString symbol(ConnectionKind kind)
{
    return QString::fromLatin1(row(kind).symbol);
}

ConnectionGroup group(ConnectionKind kind)
{
    return row(kind).group;
}

qint64 defaultPort(ConnectionKind kind)
{
    return row(kind).defaultPort;
}

AuthMethod defaultAuth(ConnectionKind kind)
{
    return row(kind).auth;
}

// The result follows allConnectionKinds, so Databases gives Mysql, Postgres, Sqlite.
QList<ConnectionKind> connectionKinds(ConnectionGroup g)
{
    QList<ConnectionKind> kinds;
    for (const ConnectionKind kind : allConnectionKinds) {
        if (group(kind) == g)
            kinds.append(kind);
    }
    return kinds;
}

} // namespace tmk
