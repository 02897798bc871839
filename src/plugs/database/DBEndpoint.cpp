/*
 * Turns a saved connection into the address, login and signature a database client needs.
 * Resolving copies the plain settings, computes the signature from the saved values, then swaps in
 * a tunnel's local address if an SSH hop is found, and last fetches the secret. SQLite leaves
 * early, with neither address nor secret. The signature and the resolved port share one
 * default-port rule, so both agree on what an unset port means.
 */
#include "plugs/database/DBEndpoint.h"

#include "platform/Json.h"
#include "state/Connection.h"
#include "state/Store.h"
#include "tools/ConnectionSecret.h"
#include "tools/TunnelOpener.h"

#include <charconv>

namespace tmk {

namespace {

// The shortest text that reads back as the same double.
QString secondsText(const QDateTime& at)
{
    // For example, 1700000000250 ms becomes "1700000000.25". The shortest form of a double fits
    // well within 64 characters, so the conversion cannot run out of room. to_chars writes no
    // terminating zero, hence the explicit length.
    const double seconds = double(at.toMSecsSinceEpoch()) / 1000.0;
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    Q_UNUSED(ec);
    return QString::fromLatin1(buffer, end - buffer);
}

qint64 effectivePort(const Connection& connection)
{
    return connection.port > 0 ? connection.port : defaultPort(connection.kind);
}

} // namespace

// With host "db", port 5432, user "ann", database "shop", TLS and no hop, the result is
// "db|5432|ann|shop|true||" followed by the seconds. A missing hop keeps its empty slot, so later
// fields don't shift. Port 0 and the default port written out count as the same setting.
QString DBEndpoint::signatureOf(const Connection& connection)
{
    if (connection.kind == ConnectionKind::Sqlite)
        return connection.database + secondsText(connection.updatedAt);
    const QStringList fields{
        connection.host,
        QString::number(effectivePort(connection)),
        connection.username,
        connection.database,
        connection.useTLS ? QStringLiteral("true") : QStringLiteral("false"),
        connection.viaSSH ? json::uuidText(*connection.viaSSH) : QString(),
        secondsText(connection.updatedAt),
    };
    return fields.join(QLatin1Char('|'));
}

QCoro::Task<DBEndpoint> DBEndpoint::resolve(Connection connection, const Store& store, TunnelOpener& tunnels)
{
    DBEndpoint endpoint;
    endpoint.id = connection.id;
    endpoint.kind = connection.kind;
    endpoint.label = connection.name;
    endpoint.database = connection.database;
    endpoint.signature = signatureOf(connection);
    if (connection.kind == ConnectionKind::Sqlite)
        co_return endpoint;

    const QString host = connection.host.isEmpty() ? QStringLiteral("127.0.0.1") : connection.host;
    const qint64 port = effectivePort(connection);
    endpoint.host = host;
    endpoint.port = port;
    // Keeps the name as saved, before the tunnel code replaces host with the loopback address; a
    // certificate is issued for the real server, not for the local end.
    endpoint.serverName = connection.host;
    if (connection.viaSSH) {
        // A hop that was deleted or never synced is ignored: the connection goes direct.
        if (const std::optional<Connection> hop = store.connection(connection.viaSSH)) {
            // The tunnel gets the real target, which is why host and port are worked out first.
            // Only the endpoint's own address then changes to the local end.
            const quint16 local = co_await tunnels.open(connection, *hop, host, quint16(port));
            endpoint.host = QStringLiteral("127.0.0.1");
            endpoint.port = local;
        }
    }
    endpoint.username = connection.username;
    endpoint.password = co_await connectionSecret(connection);
    endpoint.tls = connection.useTLS;
    co_return endpoint;
}

// Covers the same fields as the defaulted operator==. The password adds both its presence and its
// text, so that a missing password and an empty one, which compare unequal, feed different values
// into the hash.
size_t qHash(const DBEndpoint& endpoint, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, endpoint.id);
    seed = combine(seed, rawValue(endpoint.kind));
    seed = combine(seed, endpoint.label);
    seed = combine(seed, endpoint.host);
    seed = combine(seed, endpoint.port);
    seed = combine(seed, endpoint.username);
    seed = combine(seed, endpoint.password.has_value());
    seed = combine(seed, endpoint.password.value_or(QString()));
    seed = combine(seed, endpoint.database);
    seed = combine(seed, endpoint.tls);
    seed = combine(seed, endpoint.serverName);
    seed = combine(seed, endpoint.signature);
    return seed;
}

} // namespace tmk
