#pragma once

#include "state/Connection.h"

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tmk {

class Store;
class TunnelOpener;

// A saved Redis connection made ready for the pool: where to connect (after any SSH forward),
// the secret read from the keyring, and a signature that changes with every setting that needs
// a new connection. A plain value; holds the password, so it is never logged or shown.
struct RedisEndpoint {
    QUuid id;                        // the saved connection's
    QString name;
    QString host;                    // after a forward: 127.0.0.1
    quint16 port = 6379;
    bool tls = false;
    QString peerName;                // the saved host: what the certificate must name
    std::optional<QString> password;
    QString username;
    QString database;                // as saved; read as a number by the pool
    QString signature;

    // A signature over every field but the id and name; the password enters only as a digest.
    void sign();

    // The endpoint of a saved Redis connection: an empty host is 127.0.0.1, a port of 0 or less
    // the default 6379; the password comes from the keyring, awaited on the main thread; an SSH
    // hop that still exists is reached through a forward, a deleted one is ignored. Throws
    // ToolError for a port above 65535, a keyring that can't be read (before any connection
    // opens) and a forward that can't be had. Main thread.
    static QCoro::Task<RedisEndpoint> resolve(Connection connection, const Store& store, TunnelOpener& tunnels);
};

// "<name> has port <n>, which is not a TCP port (1 to 65535)."
QString notATcpPortText(const QString& name, qint64 port);

// Where a saved connection's server is, before any hop: an empty host is 127.0.0.1, a port of
// 0 or less the kind's default. Throws ToolError::invalid for a port above 65535.
struct ServerAddress {
    QString host;
    quint16 port = 0;
};
ServerAddress serverAddress(const Connection& connection);

} // namespace tmk
