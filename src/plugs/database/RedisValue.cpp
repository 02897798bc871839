/*
 * Turns commands into RESP bytes, the byte stream back into RedisValue, and values into JSON or
 * text. feed appends to m_buffer and next tries to parse one reply starting at m_pos; a caller
 * repeats next until it no longer returns Reply, as one piece may hold several. A parse that runs
 * out of bytes leaves m_pos alone and records in m_needed how long the buffer must be before
 * another try.
 */
#include "plugs/database/RedisValue.h"

#include "platform/DecimalInteger.h"
#include "platform/Json.h"

#include <QJsonArray>

namespace tmk {

QJsonValue redisJSONValue(const RedisValue& reply)
{
    switch (reply.type) {
    case RedisValue::Type::Simple:
    case RedisValue::Type::Bulk:
        return QString::fromUtf8(reply.bytes);
    case RedisValue::Type::Null:
        return QJsonValue::Null;
    case RedisValue::Type::Error:
        return QStringLiteral("ERROR: ") + QString::fromUtf8(reply.bytes);
    case RedisValue::Type::Integer:
        return QJsonValue(reply.integer);
    case RedisValue::Type::Array: {
        QJsonArray array;
        // Nested arrays recurse; for replies read by RespReader, maxDepth bounds how deep.
        for (const RedisValue& item : reply.items)
            array.append(redisJSONValue(item));
        return array;
    }
    }
    return QJsonValue::Null;
}

QString redisValueText(const RedisValue& reply)
{
    const QJsonValue value = redisJSONValue(reply);
    if (value.isString())
        return value.toString();
    if (value.isNull())
        return QStringLiteral("(nil)");
    if (value.isArray())
        return QString::fromUtf8(json::writePretty(value).value_or(QByteArray()));
    // Only an integer gets here; it is printed from the reply, not from the JSON number.
    return QString::number(reply.integer);
}

QByteArray encodeRedisCommand(const QList<QByteArray>& words)
{
    // An estimate that saves regrowing: GET k reserves 16 + 19 + 17 = 52 bytes and takes 20.
    qsizetype size = 16;
    for (const QByteArray& word : words)
        size += word.size() + 16;
    QByteArray out;
    out.reserve(size);
    out.append('*').append(QByteArray::number(words.size())).append("\r\n");
    // The length counts bytes, so a word may itself hold \r\n or zero bytes. GET k gives
    // *2\r\n$3\r\nGET\r\n$1\r\nk\r\n.
    for (const QByteArray& word : words)
        out.append('$').append(QByteArray::number(word.size())).append("\r\n").append(word).append("\r\n");
    return out;
}

void RespReader::feed(QByteArrayView bytes)
{
    if (m_pos > 0 && m_pos == m_buffer.size()) {
        m_buffer.clear();
        // m_needed counts from the start of the buffer, so it moves with it. After a whole reply
        // it is 0 and turns negative here, which holds back no parse.
        m_needed -= m_pos;
        m_pos = 0;
    }
    m_buffer.append(bytes.data(), bytes.size());
}

RespReader::Status RespReader::next(RedisValue& out)
{
    if (m_broken)
        return Status::Broken;
    // Spares parsing a long reply again for each piece: after $1000\r\n at the start of the
    // buffer, m_needed is 7 + 1000 + 2 = 1009.
    if (m_pos == m_buffer.size() || m_buffer.size() < m_needed)
        return Status::NeedMore;
    // A copy, so a reply cut short is parsed again from its first byte; out and m_pos change only
    // once it is whole.
    qsizetype pos = m_pos;
    RedisValue value;
    switch (parse(pos, value, 0)) {
    case Step::Done:
        out = std::move(value);
        m_pos = pos;
        m_needed = 0;
        // Keep the buffer small once most of it has been read.
        if (m_pos > 65536 && m_pos * 2 > m_buffer.size()) {
            m_buffer.remove(0, m_pos);
            m_pos = 0;
        }
        return Status::Reply;
    case Step::NeedMore:
        return Status::NeedMore;
    case Step::Broken:
        m_broken = true;
        return Status::Broken;
    }
    return Status::Broken;
}

bool RespReader::readLine(qsizetype& pos, QByteArrayView& line, Step& step)
{
    const qsizetype end = m_buffer.indexOf("\r\n", pos);
    if (end < 0) {
        // The line's length isn't known yet, so a single new byte is enough to try again.
        m_needed = m_buffer.size() + 1;
        step = Step::NeedMore;
        return false;
    }
    // A view into m_buffer, good only until the buffer changes; parse copies what it keeps.
    line = QByteArrayView(m_buffer).sliced(pos, end - pos);
    pos = end + 2;
    return true;
}

RespReader::Step RespReader::parse(qsizetype& pos, RedisValue& out, int depth)
{
    // The outermost value has depth 0, so values at depth 64 pass and one at 65 breaks the stream.
    if (depth > maxDepth) {
        m_problem = QStringLiteral("the reply nests deeper than %1 arrays").arg(maxDepth);
        return Step::Broken;
    }
    if (pos >= m_buffer.size()) {
        m_needed = pos + 1;
        return Step::NeedMore;
    }
    const char kind = m_buffer.at(pos);
    ++pos;
    QByteArrayView line;
    Step step = Step::Done;
    if (!readLine(pos, line, step))
        return step;
    // A break out of this switch ends in the malformed reply below; a return carries its own
    // result.
    switch (kind) {
    case '+':
        out = RedisValue::simple(line.toByteArray());
        return Step::Done;
    case '-':
        out = RedisValue::error(line.toByteArray());
        return Step::Done;
    case ':': {
        const std::optional<qint64> value = decimalInteger(line);
        if (!value)
            break;
        out = RedisValue::number(*value);
        return Step::Done;
    }
    case '$': {
        const std::optional<qint64> length = decimalInteger(line);
        if (!length || *length < -1 || *length > maxBulkBytes)
            break;
        // -1 is Null, while $0\r\n\r\n is a Bulk of no bytes.
        if (*length == -1) {
            out = RedisValue::null();
            return Step::Done;
        }
        if (m_buffer.size() - pos < *length + 2) {
            m_needed = pos + *length + 2;
            return Step::NeedMore;
        }
        if (m_buffer.at(pos + *length) != '\r' || m_buffer.at(pos + *length + 1) != '\n')
            break;
        out = RedisValue::bulk(m_buffer.mid(pos, *length));
        pos += *length + 2;
        return Step::Done;
    }
    case '*': {
        const std::optional<qint64> count = decimalInteger(line);
        if (!count || *count < -1 || *count > maxArrayItems)
            break;
        if (*count == -1) {
            out = RedisValue::null();
            return Step::Done;
        }
        // Grows with the elements that arrive, so a large count alone takes no memory.
        QList<RedisValue> items;
        for (qint64 i = 0; i < *count; ++i) {
            RedisValue item;
            const Step inner = parse(pos, item, depth + 1);
            // An element cut short ends the whole array: the items so far are dropped, and
            // m_needed holds what the inner element asked for.
            if (inner != Step::Done)
                return inner;
            items.append(std::move(item));
        }
        out = RedisValue::array(std::move(items));
        return Step::Done;
    }
    default:
        m_problem = QStringLiteral("the server sent a reply that is not RESP");
        return Step::Broken;
    }
    m_problem = QStringLiteral("the server sent a malformed reply");
    return Step::Broken;
}

} // namespace tmk
