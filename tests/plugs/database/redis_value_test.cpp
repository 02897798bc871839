/*
 * Checks the Redis wire format in both directions, and how decoded replies are shown as JSON and
 * as text. One table pairs the bytes of a reply with its value and both renderings; the rendering
 * test and two of the parser tests walk it, so a new row is covered by all three. The parser takes
 * bytes through feed and is asked through next, which reports NeedMore, Reply or Broken. The other
 * tests cover input it must refuse and the encoding of commands.
 */
#include "plugs/database/RedisValue.h"

#include <QJsonArray>
#include <QJsonValue>

#include <gtest/gtest.h>

namespace tmk {
namespace {

using V = RedisValue;

// json and text differ for a lone null, which is null in one and (nil) in the other. Inside an
// array the text is indented JSON, so a null there reads null in both.
struct Row {
    const char* name;
    QByteArray wire;
    RedisValue value;
    QJsonValue json;
    QString text;
};

const QList<Row>& rows()
{
    // A literal turned into a QByteArray ends at its first zero byte, so a wire with one needs an
    // explicit length. "\xff" and "b" are separate literals because b is a hex digit and would be
    // read as part of the escape.
    static const QList<Row> list = {
        {"integer", ":42\r\n", V::number(42), QJsonValue(42), "42"},
        {"negative_integer", ":-7\r\n", V::number(-7), QJsonValue(-7), "-7"},
        {"simple", "+OK\r\n", V::simple("OK"), QJsonValue("OK"), "OK"},
        {"bulk", "$5\r\nhello\r\n", V::bulk("hello"), QJsonValue("hello"), "hello"},
        {"bulk_with_crlf_inside", "$4\r\na\r\nb\r\n", V::bulk("a\r\nb"), QJsonValue("a\r\nb"), "a\r\nb"},
        {"empty_bulk", "$0\r\n\r\n", V::bulk(""), QJsonValue(""), ""},
        {"null_bulk", "$-1\r\n", V::null(), QJsonValue(QJsonValue::Null), "(nil)"},
        {"null_array", "*-1\r\n", V::null(), QJsonValue(QJsonValue::Null), "(nil)"},
        {"error", "-ERR unknown command 'FOO'\r\n", V::error("ERR unknown command 'FOO'"),
         QJsonValue("ERROR: ERR unknown command 'FOO'"), "ERROR: ERR unknown command 'FOO'"},
        {"invalid_utf8", "$3\r\na\xff" "b\r\n", V::bulk("a\xff" "b"), QJsonValue(QStringLiteral("a\ufffdb")),
         QStringLiteral("a\ufffdb")},
        {"two_bulks", "*2\r\n$1\r\na\r\n$2\r\nbc\r\n", V::array({V::bulk("a"), V::bulk("bc")}),
         QJsonArray{"a", "bc"}, "[\n  \"a\",\n  \"bc\"\n]"},
        {"empty_array", "*0\r\n", V::array({}), QJsonArray{}, "[]"},
        {"nested_with_null_error_integer", "*3\r\n*2\r\n:1\r\n$-1\r\n-WRONGTYPE x\r\n$3\r\na/b\r\n",
         V::array({V::array({V::number(1), V::null()}), V::error("WRONGTYPE x"), V::bulk("a/b")}),
         QJsonArray{QJsonArray{1, QJsonValue::Null}, "ERROR: WRONGTYPE x", "a/b"},
         "[\n  [\n    1,\n    null\n  ],\n  \"ERROR: WRONGTYPE x\",\n  \"a/b\"\n]"},
        {"scan_reply", "*2\r\n$1\r\n0\r\n*1\r\n$3\r\nk:1\r\n", V::array({V::bulk("0"), V::array({V::bulk("k:1")})}),
         QJsonArray{"0", QJsonArray{"k:1"}}, "[\n  \"0\",\n  [\n    \"k:1\"\n  ]\n]"},
    };
    return list;
}

TEST(RedisValue, RendersEveryReplyKind)
{
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(redisJSONValue(row.value), row.json);
        EXPECT_EQ(redisValueText(row.value), row.text);
    }
}

TEST(RespReader, ParsesEveryReplySplitAtEveryByte)
{
    for (const Row& row : rows()) {
        // Runs up to and including the full size: ":42\r\n" has 5 bytes and is tried with cuts 0
        // to 5. A shorter start must give NeedMore and stay in the reader; the last cut feeds it
        // whole.
        for (qsizetype cut = 0; cut <= row.wire.size(); ++cut) {
            SCOPED_TRACE(std::string(row.name) + " cut at " + std::to_string(cut));
            RespReader reader;
            RedisValue value;
            reader.feed(row.wire.left(cut));
            RespReader::Status status = reader.next(value);
            if (cut < row.wire.size()) {
                ASSERT_EQ(status, RespReader::Status::NeedMore);
                reader.feed(row.wire.mid(cut));
                status = reader.next(value);
            }
            ASSERT_EQ(status, RespReader::Status::Reply);
            EXPECT_EQ(value, row.value);
            // The reply must use up all its bytes, or the rest would be taken for the start of the
            // next one.
            EXPECT_EQ(reader.pending(), 0);
        }
    }
}

TEST(RespReader, ParsesPipelinedRepliesByteByByteInOrder)
{
    QByteArray stream;
    QList<RedisValue> expected;
    for (const Row& row : rows()) {
        stream += row.wire;
        expected.append(row.value);
    }
    RespReader reader;
    QList<RedisValue> got;
    for (const char byte : stream) {
        reader.feed(QByteArrayView(&byte, 1));
        RedisValue value;
        // Asks until there is no further reply, as a client must after each read, since one read
        // can hold several.
        while (reader.next(value) == RespReader::Status::Reply)
            got.append(value);
    }
    EXPECT_EQ(got, expected);
}

TEST(RespReader, RefusesWhatIsNotResp)
{
    // Among these, -1 is the one negative length with a meaning (null), so -2 and -5 are refused.
    // "$3" followed by four bytes lacks the line end where it is due. The 20-digit integer
    // overflows 64 bits; the 12-digit length doesn't, but is refused without waiting for that many
    // bytes.
    const QByteArray broken[] = {
        "HTTP/1.1 400\r\n", ":12x\r\n", "$abc\r\n", "$-2\r\n", "$3\r\nabcd\r\n", "*-5\r\n",
        ":99999999999999999999\r\n", "$999999999999\r\n",
    };
    for (const QByteArray& wire : broken) {
        SCOPED_TRACE(wire.toStdString());
        RespReader reader;
        reader.feed(wire);
        RedisValue value;
        EXPECT_EQ(reader.next(value), RespReader::Status::Broken);
        EXPECT_FALSE(reader.problem().isEmpty());
        // After bad bytes there is no telling where the next reply starts, so the reader must not
        // recover by itself.
        EXPECT_EQ(reader.next(value), RespReader::Status::Broken) << "stays broken";
    }
}

TEST(RespReader, RefusesNestingBeyondTheBound)
{
    QByteArray deep;
    // Writes maxDepth + 2 array headers, one inside the other. The integer after them completes
    // the reply, so the refusal is due to the depth and not to missing bytes.
    for (int i = 0; i <= RespReader::maxDepth + 1; ++i)
        deep += "*1\r\n";
    deep += ":1\r\n";
    RespReader reader;
    reader.feed(deep);
    RedisValue value;
    EXPECT_EQ(reader.next(value), RespReader::Status::Broken);
}

TEST(RedisValue, EncodesCommandsBinarySafe)
{
    // The value holds a zero byte and a line end, so both literals need their lengths: 5 for the
    // value and 31 for the whole command. The $5 header is what lets a reader take the inner line
    // end as data.
    EXPECT_EQ(encodeRedisCommand({"SET", "k", QByteArray("a\0\r\nb", 5)}),
              QByteArray("*3\r\n$3\r\nSET\r\n$1\r\nk\r\n$5\r\na\0\r\nb\r\n", 31));
}

} // namespace
} // namespace tmk
