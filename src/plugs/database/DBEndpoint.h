#pragma once

#include "state/ConnectionKind.h"

#include <QHashFunctions>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tmk {

struct Connection;
class Store;
class TunnelOpener;

// A saved connection made ready for a client: the address after defaults and after an SSH hop,
// the secret from the keyring, and a signature that changes whenever a setting that matters
// for an open session changes (never with the password or the tunnel's local port). A value.
struct DBEndpoint {
    QUuid id;
    ConnectionKind kind = ConnectionKind::Postgres;
    QString label;
    QString host;
    qint64 port = 0;
    QString username;
    std::optional<QString> password;
    QString database;
    bool tls = false;
    // The saved host, for the certificate's name check when `host` is a tunnel's local end.
    QString serverName;
    QString signature;

    bool operator==(const DBEndpoint&) const = default;

    // Main thread. Fails with the tunnel opener's TunnelError unchanged, or with SecretUnavailable
    // when the keyring cannot be read: a connection never logs in as if it had no password.
    static QCoro::Task<DBEndpoint> resolve(Connection connection, const Store& store, TunnelOpener& tunnels);
    // The signature alone: for SQLite the path and updatedAt, else the seven fields joined by "|".
    static QString signatureOf(const Connection& connection);
};

size_t qHash(const DBEndpoint& endpoint, size_t seed = 0);

} // namespace tmk
