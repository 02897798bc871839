/*
 * Turns a saved connection into the plain values the pool connects with. resolve takes the
 * server's address from serverAddress, awaits the password, then, if the SSH hop is still in the
 * store, swaps host and port for the local end of a forward. sign runs last, over the final
 * values, and its text is what the pool compares to decide whether an open connection still fits.
 */
#include "plugs/database/RedisEndpoint.h"

#include "state/Store.h"
#include "tools/ConnectionSecret.h"
#include "tools/ToolError.h"
#include "tools/TunnelOpener.h"

#include <QCryptographicHash>
#include <QStringList>

namespace tmk {

// With host and peerName cache, port 6379, no TLS, no user, database 0 and no password the text is
// cache|6379|plain|cache||0|-. A hex digest is 64 characters long, so a password's entry can't
// equal the dash that stands for none.
void RedisEndpoint::sign()
{
    const QByteArray secret = password ? QCryptographicHash::hash(password->toUtf8(), QCryptographicHash::Sha256).toHex()
                                       : QByteArray("-");
    QStringList parts;
    parts << host << QString::number(port) << (tls ? QStringLiteral("tls") : QStringLiteral("plain")) << peerName
          << username << database << QString::fromLatin1(secret);
    signature = parts.join(QLatin1Char('|'));
}

QString notATcpPortText(const QString& name, qint64 port)
{
    return QStringLiteral("%1 has port %2, which is not a TCP port (1 to 65535).").arg(name).arg(port);
}

ServerAddress serverAddress(const Connection& connection)
{
    // Checked before the cast to 16 bits, where 65536 would wrap to 0.
    if (connection.port > 65535)
        throw ToolError::invalid(notATcpPortText(connection.name, connection.port));
    ServerAddress address;
    address.host = connection.host.isEmpty() ? QStringLiteral("127.0.0.1") : connection.host;
    address.port = quint16(connection.port >= 1 ? connection.port : defaultPort(connection.kind));
    return address;
}

// store and tunnels are references used after the first co_await, so the caller keeps both alive
// until the task is done.
QCoro::Task<RedisEndpoint> RedisEndpoint::resolve(Connection connection, const Store& store, TunnelOpener& tunnels)
{
    const ServerAddress address = serverAddress(connection);
    RedisEndpoint endpoint;
    endpoint.id = connection.id;
    endpoint.name = connection.name;
    endpoint.host = address.host;
    endpoint.port = address.port;
    endpoint.peerName = address.host;
    endpoint.tls = connection.useTLS;
    endpoint.username = connection.username;
    endpoint.database = connection.database;
    try {
        endpoint.password = co_await connectionSecret(connection);
    } catch (const SecretUnavailable& error) {
        throw ToolError::failed(error.text());
    }
    if (const std::optional<Connection> hop = store.connection(connection.viaSSH)) {
        try {
            endpoint.port = co_await tunnels.open(connection, *hop, address.host, address.port);
        } catch (const TunnelError& error) {
            throw ToolError::failed(error.text());
        }
        endpoint.host = QStringLiteral("127.0.0.1");
    }
    endpoint.sign();
    co_return endpoint;
}

} // namespace tmk
