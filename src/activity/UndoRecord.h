#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace tmk {

// The "before" picture of one change made through a plug: what the plug that owns `kind` needs to
// put the change back. A plain value; once the hub has stored it, only `used` changes.
//
// What each kind fills (every field a kind does not use stays empty):
//   sql        statements: the reverse statements in run order
//   redis      redisKeys: one entry per key the command writes
//   file       filePath: remote path;            fileContent: Base64 of the old file
//   s3         filePath: bucket "\n" object key; fileContent: Base64 of the old object
//   localFile  filePath: absolute path;          fileContent: Base64 of the old file
//   memcached  filePath: item key;               fileContent: the previous value as text
// A fileContent (or a RedisKey's dump) of none means the item did not exist: undoing removes it.
struct UndoRecord {
    enum class Kind { sql, redis, file, s3, localFile, memcached };

    struct RedisKey {
        QString key;
        std::optional<QString> dump; // DUMP's payload in standard padded Base64; none: no key
        qint64 ttlMillis = 0;        // PTTL at the snapshot, never negative; 0: no expiry

        bool operator==(const RedisKey&) const = default;
        QJsonObject toJson() const;
        static Result<RedisKey> fromJson(const QJsonValue& value);
    };

    QUuid id = QUuid::createUuid();
    QUuid eventID = QUuid::createUuid(); // the hub sets the activity event's id before storing
    Kind kind = Kind::sql;
    QUuid connectionID;
    QString connectionName;
    QString summary;
    QDateTime createdAt = QDateTime::currentDateTimeUtc();
    QStringList statements;
    QList<RedisKey> redisKeys;
    QString filePath;
    std::optional<QString> fileContent;
    bool used = false;

    bool operator==(const UndoRecord&) const = default;

    // The JSON object: every key required except fileContent and dump, which are left out when
    // none. Decoding is strict: a missing key or a wrong type fails the whole record.
    QJsonObject toJson() const;
    static Result<UndoRecord> fromJson(const QJsonObject& object);

    // The bytes of the shared encoder, and back.
    std::optional<QByteArray> encode() const;
    static Result<UndoRecord> decode(QByteArrayView bytes);
};

QString rawValue(UndoRecord::Kind kind);
// Exact, case-sensitive.
std::optional<UndoRecord::Kind> undoKindFromRawValue(const QString& text);

size_t qHash(UndoRecord::Kind kind, size_t seed = 0) noexcept;
size_t qHash(const UndoRecord::RedisKey& key, size_t seed = 0) noexcept;
size_t qHash(const UndoRecord& record, size_t seed = 0) noexcept;

} // namespace tmk
