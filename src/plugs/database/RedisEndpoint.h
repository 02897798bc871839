#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace tmk {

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
};

} // namespace tmk
