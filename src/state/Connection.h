#pragma once

#include "platform/Result.h"
#include "state/AuthMethod.h"
#include "state/ConnectionKind.h"
#include "state/Tier.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace tmk {

class RecordSource;

// One saved target that AI apps may use by name. Never holds a secret: those live in the
// keychain ("connection.<ID>.password") or in vault items.
//
// A default-constructed Connection has the values a stored record takes for absent keys
// ("Untitled", ssh, dev, port 0, auth password, a fresh id, updatedAt now); a new connection
// made by the user comes from make(), which takes the kind's port and auth.
struct Connection {
    QUuid id = QUuid::createUuid();
    QString name = QStringLiteral("Untitled");
    ConnectionKind kind = ConnectionKind::Ssh;
    Tier tier = Tier::Dev;
    QString region;
    QStringList aliases;
    QStringList tags;
    QString host;          // for s3 the endpoint URL; unused for sqlite
    qint64 port = 0;       // 0 stands for the kind's default port
    QString username;      // for s3 the access key ID; for elasticsearch the Basic user (empty: API key)
    QString database;      // database name, sqlite file path, or s3 default bucket
    AuthMethod auth = AuthMethod::Password;
    std::optional<QUuid> keyID;          // vault item with the SSH key (vaultKey)
    std::optional<QUuid> passwordItemID; // vault item with the password (vaultPassword)
    std::optional<QUuid> viaSSH;         // saved ssh connection to tunnel or jump through
    QString sshConfigHost;
    QString username2;     // for s3 the request-signing region ("auto" when empty)
    bool readOnly = false;
    bool useTLS = false;
    bool favorite = false;
    QString notes;
    QDateTime updatedAt = QDateTime::currentDateTimeUtc();
    bool deleted = false;

    // A new connection as the user adds it: the kind's default port and auth, tier dev.
    static Connection make(const QString& name, ConnectionKind kind);

    // The short address shown on cards and lists.
    QString displayAddress() const;
    // Lowercased words and phrases the record answers to, in a fixed order; empties dropped,
    // duplicates kept.
    QStringList searchTerms() const;
    // What AI apps are shown: name, kind, environment, readOnly, and the non-empty region,
    // aliases, tags, database and notes. Never a host, port, user, auth, vault reference or hop.
    QJsonObject aiDescription() const;

    // Every key but an absent keyID, passwordItemID or viaSSH; UUIDs upper case, dates in the
    // shared date form.
    QJsonObject toJson() const;
    // Appends what sharedJSON::encode(toJson()) gives, byte for byte, without building the
    // object: the state file writes a thousand of these at the first save of a run.
    void writeJson(QByteArray& out) const;
    // Lenient per key: absent or null takes the default above; a wrong type or an unknown
    // kind, tier or auth fails the whole record. Unknown keys are ignored.
    static Result<Connection> fromJson(const QJsonObject& object);
    // The same, failing for a value that is not an object.
    static Result<Connection> fromJsonValue(const QJsonValue& value);
    // The same from either JSON reader.
    static Result<Connection> fromSource(const RecordSource& source);

    bool operator==(const Connection&) const = default;
};

size_t qHash(const Connection& connection, size_t seed = 0);

} // namespace tmk
