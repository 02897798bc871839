/*
 * Converts undo records to JSON bytes and back, and hashes them. Encoding builds a JSON object and
 * passes it to the shared encoder; decoding parses the bytes, checks for an object and then fills
 * a record field by field. Scalar fields go through the shared reader, while arrays and optional
 * texts are checked by hand. A failure at any step is returned in place of a record, so no partly
 * read one gets out.
 */
#include "activity/UndoRecord.h"

#include "activity/ActivityJson.h"
#include "platform/Json.h"
#include "state/SharedJSON.h"

#include <QJsonArray>

namespace tmk {

namespace {

struct KindName {
    UndoRecord::Kind kind;
    const char* raw;
};

// Both lookups below use this table, so a name is written and read the same way. A kind without a
// row here would be written as empty text, which fromJson then rejects.
constexpr KindName kindNames[] = {
    {UndoRecord::Kind::sql, "sql"},
    {UndoRecord::Kind::redis, "redis"},
    {UndoRecord::Kind::file, "file"},
    {UndoRecord::Kind::s3, "s3"},
    {UndoRecord::Kind::localFile, "localFile"},
    {UndoRecord::Kind::memcached, "memcached"},
};

Failure badKey(const char* key)
{
    return Failure{QStringLiteral("Bad or missing value for \"%1\".").arg(QLatin1String(key))};
}

// An optional text: missing or null is none, anything else must be a string.
bool optionalText(const QJsonObject& object, const char* key, std::optional<QString>& out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // Cleared first, so a caller's earlier value cannot survive a missing key or a wrong type.
    out.reset();
    if (value.isUndefined() || value.isNull())
        return true;
    // A number or an object is refused, not turned into text: "dump": 5 fails, while "dump": ""
    // gives an empty string.
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

} // namespace

QString rawValue(UndoRecord::Kind kind)
{
    for (const KindName& name : kindNames) {
        if (name.kind == kind)
            return QString::fromLatin1(name.raw);
    }
    return {};
}

std::optional<UndoRecord::Kind> undoKindFromRawValue(const QString& text)
{
    for (const KindName& name : kindNames) {
        if (text == QLatin1String(name.raw))
            return name.kind;
    }
    return std::nullopt;
}

QJsonObject UndoRecord::RedisKey::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("key"), key);
    // None leaves the key out and an empty string is written, so the two stay distinct after
    // reading back.
    if (dump)
        object.insert(QStringLiteral("dump"), *dump);
    object.insert(QStringLiteral("ttlMillis"), QJsonValue(ttlMillis));
    return object;
}

Result<UndoRecord::RedisKey> UndoRecord::RedisKey::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return fail(QStringLiteral("A Redis key entry is not an object."));
    const QJsonObject object = value.toObject();
    activityjson::Reader reader(object);
    RedisKey entry;
    reader.string(u"key", entry.key);
    reader.integer(u"ttlMillis", entry.ttlMillis);
    if (!reader.ok())
        return reader.failure();
    // Handled outside the reader because this key may be absent.
    if (!optionalText(object, "dump", entry.dump))
        return badKey("dump");
    return entry;
}

QJsonObject UndoRecord::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), json::uuidText(id));
    object.insert(QStringLiteral("eventID"), json::uuidText(eventID));
    object.insert(QStringLiteral("kind"), rawValue(kind));
    object.insert(QStringLiteral("connectionID"), json::uuidText(connectionID));
    object.insert(QStringLiteral("connectionName"), connectionName);
    object.insert(QStringLiteral("summary"), summary);
    object.insert(QStringLiteral("createdAt"), json::formatDate(createdAt));
    object.insert(QStringLiteral("statements"), QJsonArray::fromStringList(statements));
    QJsonArray keys;
    for (const RedisKey& entry : redisKeys)
        keys.append(entry.toJson());
    object.insert(QStringLiteral("redisKeys"), keys);
    object.insert(QStringLiteral("filePath"), filePath);
    // An old file that was empty is saved as "", while one that did not exist leaves no key;
    // undoing treats the two differently.
    if (fileContent)
        object.insert(QStringLiteral("fileContent"), *fileContent);
    object.insert(QStringLiteral("used"), used);
    return object;
}

Result<UndoRecord> UndoRecord::fromJson(const QJsonObject& object)
{
    activityjson::Reader reader(object);
    UndoRecord record;
    reader.uuid(u"id", record.id);
    reader.uuid(u"eventID", record.eventID);
    QString kindText;
    // Two checks: the value must be a string, and the string must name a known kind. Without the
    // fail call an unknown name would leave the default, sql, in the record.
    if (reader.string(u"kind", kindText)) {
        if (const auto kind = undoKindFromRawValue(kindText))
            record.kind = *kind;
        else
            reader.fail(u"kind");
    }
    reader.uuid(u"connectionID", record.connectionID);
    reader.string(u"connectionName", record.connectionName);
    reader.string(u"summary", record.summary);
    reader.date(u"createdAt", record.createdAt);
    reader.string(u"filePath", record.filePath);
    reader.boolean(u"used", record.used);
    // Scalar fields are settled before the arrays are looked at, so with faults in both, the
    // scalar one is reported.
    if (!reader.ok())
        return reader.failure();

    // An empty array is valid, since kinds other than sql have no statements, but a missing key is
    // an error.
    const QJsonValue statements = object.value(QLatin1String("statements"));
    if (!statements.isArray())
        return badKey("statements");
    for (const QJsonValue& statement : statements.toArray()) {
        if (!statement.isString())
            return badKey("statements");
        record.statements.append(statement.toString());
    }

    const QJsonValue keys = object.value(QLatin1String("redisKeys"));
    if (!keys.isArray())
        return badKey("redisKeys");
    for (const QJsonValue& entry : keys.toArray()) {
        Result<RedisKey> key = RedisKey::fromJson(entry);
        // The entry's own error is dropped for one naming the list, so a bad ttlMillis inside an
        // entry is reported as "redisKeys".
        if (!key)
            return badKey("redisKeys");
        record.redisKeys.append(std::move(key).value());
    }

    if (!optionalText(object, "fileContent", record.fileContent))
        return badKey("fileContent");
    return record;
}

std::optional<QByteArray> UndoRecord::encode() const
{
    return sharedJSON::encode(toJson());
}

Result<UndoRecord> UndoRecord::decode(QByteArrayView bytes)
{
    Result<QJsonValue> value = sharedJSON::decode(bytes);
    if (!value)
        return value.error();
    // Valid JSON of another shape, such as an array, stops here.
    if (!value->isObject())
        return fail(QStringLiteral("An undo record is not a JSON object."));
    return fromJson(value->toObject());
}

size_t qHash(UndoRecord::Kind kind, size_t seed) noexcept
{
    return qHash(rawValue(kind), seed);
}

size_t qHash(const UndoRecord::RedisKey& key, size_t seed) noexcept
{
    // has_value() is hashed too because value_or turns none into the same empty string as a dump
    // of "", and the two compare unequal.
    return qHashMulti(seed, key.key, key.dump.has_value(), key.dump.value_or(QString()), key.ttlMillis);
}

size_t qHash(const UndoRecord& record, size_t seed) noexcept
{
    // Together with the steps below this covers every field that operator== compares, including
    // used. A record kept as a hash key must therefore not be marked used in place, as its hash
    // would change.
    size_t h = qHashMulti(seed, record.id, record.eventID, record.kind, record.connectionID, record.connectionName,
                          record.summary, record.createdAt, record.statements);
    // Each key's hash seeds the next, so the order of the keys counts, as it does when the lists
    // are compared.
    for (const UndoRecord::RedisKey& key : record.redisKeys)
        h = qHash(key, h);
    return qHashMulti(h, record.filePath, record.fileContent.has_value(), record.fileContent.value_or(QString()),
                      record.used);
}

} // namespace tmk
