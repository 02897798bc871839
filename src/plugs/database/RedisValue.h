#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace tmk {

// One reply of a Redis server (RESP2), bytes as they came. A plain value; any thread.
struct RedisValue {
    enum class Type { Simple, Bulk, Null, Error, Integer, Array };

    Type type = Type::Null;
    QByteArray bytes;        // Simple, Bulk, Error (the message)
    qint64 integer = 0;      // Integer
    QList<RedisValue> items; // Array

    static RedisValue simple(QByteArray text) { return {Type::Simple, std::move(text), 0, {}}; }
    static RedisValue bulk(QByteArray data) { return {Type::Bulk, std::move(data), 0, {}}; }
    static RedisValue null() { return {}; }
    static RedisValue error(QByteArray message) { return {Type::Error, std::move(message), 0, {}}; }
    static RedisValue number(qint64 value) { return {Type::Integer, {}, value, {}}; }
    static RedisValue array(QList<RedisValue> items) { return {Type::Array, {}, 0, std::move(items)}; }

    bool isError() const { return type == Type::Error; }
    // The error's message as text.
    QString errorText() const { return QString::fromUtf8(bytes); }

    bool operator==(const RedisValue&) const = default;
};

// Texts as UTF-8 with bad sequences replaced, nulls as JSON null, errors as "ERROR: <message>",
// integers as numbers, arrays converted element by element.
QJsonValue redisJSONValue(const RedisValue& reply);
// A text as it is, "(nil)" for null, an array as pretty JSON, an integer in decimal.
QString redisValueText(const RedisValue& reply);

// One command as RESP: an array of bulk strings, bytes as given.
QByteArray encodeRedisCommand(const QList<QByteArray>& words);

// Reads replies off a byte stream that arrives in pieces of any size. Main thread or any one
// thread at a time.
class RespReader {
public:
    enum class Status { Reply, NeedMore, Broken };

    // Bulk strings above this many bytes, arrays above this many elements or nesting deeper than
    // this make the stream broken rather than take all memory.
    static constexpr qint64 maxBulkBytes = 512LL * 1024 * 1024;
    static constexpr qint64 maxArrayItems = 64LL * 1024 * 1024;
    static constexpr int maxDepth = 64;

    void feed(QByteArrayView bytes);
    // The next whole reply into `out`; NeedMore until one has arrived; Broken once the stream
    // stops being RESP (it stays broken).
    Status next(RedisValue& out);
    // Bytes received and not yet taken as replies.
    qsizetype pending() const { return m_buffer.size() - m_pos; }
    QString problem() const { return m_problem; }

private:
    enum class Step { Done, NeedMore, Broken };
    Step parse(qsizetype& pos, RedisValue& out, int depth);
    bool readLine(qsizetype& pos, QByteArrayView& line, Step& step);

    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qsizetype m_needed = 0; // no parse is tried until the buffer holds this many bytes
    bool m_broken = false;
    QString m_problem;
};

} // namespace tmk
