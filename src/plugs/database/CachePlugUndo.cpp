// The cache plug's undo points: the old values saved just before a change, and putting them back.
#include "plugs/database/CachePlug.h"

#include "state/Store.h"
#include "tools/ToolError.h"

#include <QStringDecoder>

namespace tmk {

namespace {

// One key gives "Restore 1 key on NAME", three give "Restore 3 keys on NAME". The name goes in
// last, so a percent sign followed by a digit in it is not taken for a placeholder.
QString keysSummary(qsizetype count, const QString& name)
{
    return QStringLiteral("Restore %1 key%2 on %3").arg(count).arg(count == 1 ? "" : "s").arg(name);
}

// Fills the fields both snapshot kinds share. Undo looks the connection up again by its id, so it
// uses the settings saved at that time; the name is kept for the message shown when the connection
// no longer exists.
UndoRecord recordFor(UndoRecord::Kind kind, const Connection& connection)
{
    UndoRecord record;
    record.kind = kind;
    record.connectionID = connection.id;
    record.connectionName = connection.name;
    record.createdAt = QDateTime::currentDateTimeUtc();
    return record;
}

} // namespace

// Builds one entry per key from two replies, DUMP for the value and PTTL for the remaining life.
// There is no undo point for a read, for an empty key list or for more than snapshotKeyLimit keys:
// 1000 keys are still saved, 1001 are not. An error reply on any key throws, so a half-filled
// record is never returned.
QCoro::Task<std::optional<UndoRecord>> CachePlug::snapshotRedis(Risk risk, QStringList keys, Connection connection)
{
    if (risk == Risk::Read || keys.isEmpty() || keys.size() > snapshotKeyLimit)
        co_return std::nullopt;
    const RedisEndpoint where = co_await endpoint(connection);
    UndoRecord record = recordFor(UndoRecord::Kind::redis, connection);
    for (const QString& key : keys) {
        UndoRecord::RedisKey saved;
        saved.key = key;
        const QStringList dump{QStringLiteral("DUMP"), key};
        const RedisValue value = co_await pool().run(where, dump);
        // Saving nothing for a key that exists would make undo delete it.
        if (value.isError())
            throw ToolError::failed(QStringLiteral("Could not save %1 for undo: %2").arg(key, value.errorText()));
        // Redis answers DUMP with nil for a missing key, so dump stays unset and undoRedis deletes
        // the key. The payload is binary; base64 lets it travel in a QString without loss.
        if (value.type == RedisValue::Type::Bulk)
            saved.dump = QString::fromLatin1(value.bytes.toBase64());
        const QStringList pttl{QStringLiteral("PTTL"), key};
        const RedisValue ttl = co_await pool().run(where, pttl);
        if (ttl.isError())
            throw ToolError::failed(QStringLiteral("Could not save %1 for undo: %2").arg(key, ttl.errorText()));
        // PTTL gives -1 for a key without expiry and -2 for a missing one, while RESTORE reads 0
        // as no expiry. So 4500 stays 4500 and -1 becomes 0.
        saved.ttlMillis = ttl.type == RedisValue::Type::Integer && ttl.integer > 0 ? ttl.integer : 0;
        record.redisKeys.append(saved);
    }
    record.summary = keysSummary(keys.size(), connection.name);
    co_return record;
}

// Saves a single key, with the key name in filePath. Whether fileContent is set decides what
// undoMemcached does: set means store the text again, unset means the key did not exist and is to
// be deleted.
QCoro::Task<std::optional<UndoRecord>> CachePlug::snapshotMemcached(Risk risk, std::optional<QString> key,
                                                                    Connection connection)
{
    if (risk != Risk::Write || !key)
        co_return std::nullopt;
    const QString get = QStringLiteral("get ") + *key;
    const std::optional<QString> none;
    // Asks for raw bytes, since the check below must see invalid UTF-8 before any conversion
    // replaces it.
    const QByteArray reply = co_await m_memcached->sendBytes(connection, get, none);
    UndoRecord record = recordFor(UndoRecord::Kind::memcached, connection);
    record.filePath = *key;
    const std::optional<MemcachedItem> item = firstMemcachedItem(reply);
    if (!item) {
        // A miss is answered by a bare END. Any other reply without an item, such as a server
        // error, says nothing about the key; recording it as absent would make undo delete a live
        // value.
        if (reply.trimmed() != "END")
            throw ToolError::failed(QStringLiteral("Could not read the old value of %1: %2")
                                        .arg(*key, QString::fromUtf8(reply.trimmed())));
        record.summary = QStringLiteral("Remove ") + *key;
        co_return record;
    }
    // The record keeps text and puts it back with flags 0: anything else would come back changed.
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The conversion to QString is what runs the decoder, so hasError() has a meaning only after
    // this line. Holding the result with auto would postpone the decoding past the check.
    const QString text = decoder(item->data);
    if (item->flags != 0 || !item->whole || decoder.hasError())
        throw ToolError::failed(unkeepableValueText(*key));
    record.fileContent = text;
    record.summary = QStringLiteral("Restore the previous ") + *key;
    co_return record;
}

QCoro::Task<QString> CachePlug::undo(UndoRecord record)
{
    if (record.kind == UndoRecord::Kind::memcached)
        co_return co_await undoMemcached(std::move(record));
    co_return co_await undoRedis(std::move(record));
}

QCoro::Task<QString> CachePlug::undoMemcached(UndoRecord record)
{
    const std::optional<Connection> connection = m_store.connection(record.connectionID);
    if (!connection)
        throw ToolError::notFound(memcachedGoneText(record.connectionName));
    const QString& key = record.filePath;
    QString reply;
    if (record.fileContent) {
        // Memcached counts the data block in bytes, not characters: a value of one "é" is
        // announced as 2. The text is encoded here just to measure it.
        const QString line = QStringLiteral("set %1 0 0 %2").arg(key).arg(record.fileContent->toUtf8().size());
        reply = co_await m_memcached->send(*connection, line, record.fileContent);
    } else {
        const QString line = QStringLiteral("delete ") + key;
        const std::optional<QString> none;
        reply = co_await m_memcached->send(*connection, line, none);
    }
    const QString text = reply.trimmed();
    // NOT_FOUND counts as success because a key that is already gone is the state the delete was
    // meant to reach.
    if (text != QLatin1String("STORED") && text != QLatin1String("DELETED") && text != QLatin1String("NOT_FOUND"))
        throw ToolError::failed(putBackFailedText(key, text.isEmpty() ? QStringLiteral("(no reply)") : text));
    const QString summary = record.summary;
    co_return summary;
}

// Puts the keys back one by one in the order they were saved. The first error reply stops the loop
// and names its key; keys handled before it stay restored.
QCoro::Task<QString> CachePlug::undoRedis(UndoRecord record)
{
    const std::optional<Connection> connection = m_store.connection(record.connectionID);
    if (!connection)
        throw ToolError::notFound(redisGoneText(record.connectionName));
    const RedisEndpoint where = co_await endpoint(*connection);
    for (const UndoRecord::RedisKey& saved : record.redisKeys) {
        std::optional<QByteArray> payload;
        if (saved.dump) {
            const QByteArray::FromBase64Result decoded =
                QByteArray::fromBase64Encoding(saved.dump->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (decoded)
                payload = *decoded;
        }
        RedisValue reply;
        if (payload) {
            QList<QByteArray> arguments;
            // The order is fixed by RESTORE: key, expiry in milliseconds, payload, options.
            // Without REPLACE, Redis refuses a key that exists, which is the usual case after an
            // overwrite. The arguments go as bytes because the payload is not text.
            arguments << saved.key.toUtf8() << QByteArray::number(saved.ttlMillis) << *payload << QByteArray("REPLACE");
            const QByteArray restore("RESTORE");
            reply = co_await pool().send(where, restore, arguments);
        } else {
            const QStringList del{QStringLiteral("DEL"), saved.key};
            // DEL on a key that is already missing answers 0, not an error, so undo still
            // succeeds.
            reply = co_await pool().run(where, del);
        }
        if (reply.isError())
            throw ToolError::failed(putBackFailedText(saved.key, reply.errorText()));
    }
    const QString summary = record.summary;
    co_return summary;
}

} // namespace tmk
