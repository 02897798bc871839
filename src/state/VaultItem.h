#pragma once

#include "platform/Result.h"
#include "state/VaultKind.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

namespace tmk {

class RecordSource;

// One named secret of the vault. The record holds only the descriptive fields; the secret
// lives in the keychain under "vault.<ID>.secret". A default-constructed item has the decoding
// defaults: a fresh id, "Untitled", password, updatedAt now.
struct VaultItem {
    QUuid id = QUuid::createUuid();
    QString name = QStringLiteral("Untitled"); // other MCP servers refer to the item by name
    VaultKind kind = VaultKind::Password;
    QString username;
    QString publicKey; // of an SSH key item
    QString purpose;   // see VaultPurpose; matched exactly
    QString notes;     // for "gitlab" the instance's base URL
    QDateTime updatedAt = QDateTime::currentDateTimeUtc();
    bool deleted = false;

    // "vault.<ID>.secret"
    QString secretAccount() const;

    // All nine keys, always.
    QJsonObject toJson() const;
    // Absent or null keys take the defaults; a wrong type or an unknown kind fails the record.
    static Result<VaultItem> fromJson(const QJsonObject& object);
    static Result<VaultItem> fromJsonValue(const QJsonValue& value);
    // The same from either JSON reader.
    static Result<VaultItem> fromSource(const RecordSource& source);

    bool operator==(const VaultItem&) const = default;
};

size_t qHash(const VaultItem& item, size_t seed = 0);

} // namespace tmk
