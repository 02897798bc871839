/*
 * Runs tables of texts and values through the JSON helpers and compares what comes back with exact
 * bytes. Most tests go in a circle: a text is parsed, the value is written, and the written form
 * is checked or parsed again, so reader and writer hold each other to account. Refusals show up as
 * a failed result or an empty optional, which the loops test before they look inside. Dates and
 * ids are also compared with the forms Qt itself produces. The tests share no state beyond two
 * small helper functions.
 */
#include "platform/Json.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tmk;

namespace {

std::string show(const QByteArray& bytes) { return bytes.toStdString(); }

// A depth of 3 gives "[[[]]]", valid JSON whose nesting equals the argument.
QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

} // namespace

// Text in, value out, written again: the written text shows both what was parsed and how it is written.
TEST(JsonCodec, TextValueTextTable)
{
    struct Case {
        const char* text;
        const char* compact; // nullptr: the text must be refused
    };
    // Expected texts fix the writer's key order as well: "B" comes before "a" and "b" because
    // upper-case letters have lower code values. 9007199254740993 is 2^53 + 1, which a double
    // cannot hold, so it survives only if integers are kept as integers. -9223372036854775808 is
    // the lowest 64-bit value.
    const std::vector<Case> cases = {
        {"1", "1"},
        {"\"a\"", "\"a\""},
        {"true", "true"},
        {"false", "false"},
        {"null", "null"},
        {"  7  ", "7"},
        {"\n[ 1 , 2 ]\t", "[1,2]"},
        {"9007199254740993", "9007199254740993"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"2.5", "2.5"},
        {"0.1", "0.1"},
        {"1e400", nullptr}, // Qt refuses a number it cannot hold
        {"[true,1]", "[true,1]"},
        {"{\"b\":1,\"a\":{\"d\":[],\"c\":{}},\"B\":null}", "{\"B\":null,\"a\":{\"c\":{},\"d\":[]},\"b\":1}"},
        {"\"a/b\"", "\"a/b\""},
        {"\"a\\/b\"", "\"a/b\""},
        {"\"\\u0001\\u001f\\b\\f\\n\\r\\t\\\"\\\\\"", "\"\\u0001\\u001f\\b\\f\\n\\r\\t\\\"\\\\\""},
        {"\"\\u00e9\\u20ac\\ud83d\\ude00\"", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
        {"\"\xc3\xa9\"", "\"\xc3\xa9\""},
        {"\"\\u007f\\u2028\"", "\"\x7f\xe2\x80\xa8\""},
        {"", nullptr},
        {"   ", nullptr},
        {"1,2", nullptr},
        {"[1] [2]", nullptr},
        {"[1],[2]", nullptr},
        {"1 x", nullptr},
        {"{\"a\":1}}", nullptr},
        {"1]", nullptr},
        {"][", nullptr},
        {"nul", nullptr},
        {"'a'", nullptr},
        {"\"\xff\"", nullptr},
        {"01", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Result<QJsonValue> parsed = json::parse(c.text);
        // A refused text must also carry a message, and the loop moves on here because there is no
        // value to write.
        if (!c.compact) {
            EXPECT_FALSE(parsed.ok());
            if (!parsed.ok()) {
                EXPECT_FALSE(parsed.error().message.isEmpty());
            }
            continue;
        }
        // ASSERT leaves the whole test, so the dereference below is never reached with a failed
        // result.
        ASSERT_TRUE(parsed.ok()) << parsed.error().message.toStdString();
        const std::optional<QByteArray> written = json::writeCompact(*parsed);
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(show(*written), c.compact);
        // What we write reads back as the same value.
        const Result<QJsonValue> again = json::parse(*written);
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(*again, *parsed);
    }
}

TEST(JsonCodec, DeepNestingIsAnErrorNotACrash)
{
    // Depth 100 sets a lower bound on what must be accepted; the depths in the loop must come back
    // as ordinary errors, without exhausting the stack.
    EXPECT_TRUE(json::parse(nested(100)).ok());
    for (int depth : {2000, 100000}) {
        SCOPED_TRACE(depth);
        EXPECT_FALSE(json::parse(nested(depth)).ok());
        // Openings with no closings are invalid at whatever depth; the point is that the reader
        // still returns when the input ends deep inside.
        EXPECT_FALSE(json::parse(QByteArray(depth, '[')).ok());
    }
}

TEST(JsonCodec, NumbersKeepTheirKind)
{
    struct Case {
        const char* text;
        bool integer;
        bool isBool;
    };
    // The kind follows the value's type, not its look: the string "1" is neither integer nor bool,
    // and true is not an integer.
    const std::vector<Case> cases = {
        {"9007199254740993", true, false},
        {"-3", true, false},
        {"2.5", false, false},
        {"-0.5", false, false},
        {"1e-3", false, false},
        {"true", false, true},
        {"\"1\"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Result<QJsonValue> v = json::parse(c.text);
        ASSERT_TRUE(v.ok());
        EXPECT_EQ(json::isInteger(*v), c.integer);
        EXPECT_EQ(v->isBool(), c.isBool);
    }
    // Read through a double this would become 9007199254740992, so the exact match shows that the
    // integer path was taken.
    EXPECT_EQ(json::parse("9007199254740993")->toInteger(), 9007199254740993LL);
    EXPECT_EQ(json::parse("2.5")->toDouble(), 2.5);
    // A bool must not compare equal to the number 1, or a changed type could pass for an unchanged
    // value.
    EXPECT_NE(*json::parse("true"), QJsonValue(1));
    EXPECT_TRUE(json::isInteger(QJsonValue(qint64(5))));
    EXPECT_FALSE(json::isInteger(QJsonValue(5.5)));
}

TEST(JsonCodec, PrettyUsesTwoSpacesAndSortedKeys)
{
    // Keys are given out of order at both levels, z before e and a, and y before x, so sorting has
    // to reach nested objects too.
    const Result<QJsonValue> v = json::parse(R"({"z":[1,{"y":"a/b","x":true}],"e":{},"a":[]})");
    ASSERT_TRUE(v.ok());
    const std::optional<QByteArray> pretty = json::writePretty(*v);
    ASSERT_TRUE(pretty.has_value());
    // The layout is fixed byte for byte: a space on both sides of the colon, empty containers kept
    // on one line, and no newline after the last brace.
    EXPECT_EQ(show(*pretty), "{\n"
                             "  \"a\" : [],\n"
                             "  \"e\" : {},\n"
                             "  \"z\" : [\n"
                             "    1,\n"
                             "    {\n"
                             "      \"x\" : true,\n"
                             "      \"y\" : \"a/b\"\n"
                             "    }\n"
                             "  ]\n"
                             "}");
    EXPECT_EQ(show(*json::writePretty(QJsonValue(3))), "3");
}

TEST(JsonCodec, SlashEscapedOnlyWhenAsked)
{
    // The slash sits in the key and in the value, since the option has to apply to both.
    const QJsonObject o{{"path/key", "a/b"}};
    EXPECT_EQ(show(*json::write(o, {json::Style::Compact, json::Slash::Plain})), R"({"path/key":"a/b"})");
    EXPECT_EQ(show(*json::write(o, {json::Style::Compact, json::Slash::Escaped})), R"({"path\/key":"a\/b"})");
}

TEST(JsonCodec, UnrepresentableNumbersMakeWritingFail)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // JSON has no form for NaN, infinity or an undefined value. The array and the nested object
    // show that one bad number deep inside makes the whole write return nothing, not a partial
    // text.
    const std::vector<QJsonValue> values = {
        QJsonValue(nan),
        QJsonValue(-inf),
        QJsonArray{1, inf},
        QJsonObject{{"a", QJsonObject{{"b", nan}}}},
        QJsonValue(QJsonValue::Undefined),
    };
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(json::writeCompact(values[i]).has_value());
        EXPECT_FALSE(json::writePretty(values[i]).has_value());
    }
    // Very large but finite is still writable.
    EXPECT_EQ(show(*json::writeCompact(QJsonValue(1e300))), "1e+300");
}

TEST(JsonCodec, LoneSurrogateIsWrittenAsReplacement)
{
    // 0xD83D is the first half of a surrogate pair, and "x" cannot complete it. The three bytes
    // expected before the x are U+FFFD in UTF-8, so the output stays valid UTF-8 and the x is
    // kept.
    const QString lone = QString(QChar(0xD83D)) + QLatin1Char('x');
    EXPECT_EQ(show(*json::writeCompact(lone)), "\"\xef\xbf\xbdx\"");
}

TEST(JsonCodec, ParseObjectRefusesOtherValues)
{
    EXPECT_TRUE(json::parseObject(R"({"a":1})").ok());
    // The first three are valid JSON but not objects; the last two are not JSON at all. Both kinds
    // give the same failed result.
    for (const char* text : {"[]", "1", "null", "", "{"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(json::parseObject(text).ok());
    }
}

TEST(JsonCodec, DatesAreUtcWholeSeconds)
{
    // The 678 milliseconds are cut off, not rounded: 05.678 is written as 05.
    const QDateTime withMillis(QDate(2025, 1, 2), QTime(3, 4, 5, 678), Qt::UTC);
    EXPECT_EQ(json::formatDate(withMillis).toStdString(), "2025-01-02T03:04:05Z");
    // 05:04:05 at two hours ahead of UTC is 03:04:05 UTC, the same second as above.
    const QDateTime offset(QDate(2025, 1, 2), QTime(5, 4, 5), QTimeZone(2 * 3600));
    EXPECT_EQ(json::formatDate(offset).toStdString(), "2025-01-02T03:04:05Z");
    EXPECT_TRUE(json::formatDate(QDateTime()).isEmpty());

    struct Case {
        const char* text;
        const char* utc; // nullptr: refused
    };
    // An offset may have a colon or not, and it can move the day: 23:04:05 at -0400 is 03:04:05
    // UTC on the next day. Fractions, a missing zone, surrounding white space and fields out of
    // range are refused, not repaired.
    const std::vector<Case> cases = {
        {"2025-01-02T03:04:05Z", "2025-01-02T03:04:05Z"},
        {"2025-01-02T05:04:05+02:00", "2025-01-02T03:04:05Z"},
        {"2025-01-01T23:04:05-0400", "2025-01-02T03:04:05Z"},
        {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
        {"2025-01-02T03:04:05.123Z", nullptr},
        {"2025-01-02T03:04:05,1Z", nullptr},
        {"2025-01-02", nullptr},
        {"2025-01-02T03:04:05", nullptr},
        {"2025-01-02T03:04Z", nullptr},
        {"2025-01-02 03:04:05Z", nullptr},
        {"2025-02-30T03:04:05Z", nullptr},
        {"2025-01-02T24:00:00Z", nullptr},
        {"2025-01-02T03:04:60Z", nullptr},
        {"2025-01-02T03:04:05+25:00", nullptr},
        {" 2025-01-02T03:04:05Z", nullptr},
        {"2025-01-02T03:04:05Z\n", nullptr},
        {"0000-01-02T03:04:05Z", nullptr},
        {"2025-01-02T03:04:0\xd9\xa5" "Z", nullptr}, // ARABIC-INDIC DIGIT FIVE
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<QDateTime> parsed = json::parseDate(QString::fromUtf8(c.text));
        if (!c.utc) {
            EXPECT_FALSE(parsed.has_value());
            continue;
        }
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(json::formatDate(*parsed).toStdString(), c.utc);
    }
}

// The hand-written date and id forms agree with Qt's own across the calendar.
TEST(JsonCodec, DateAndIdFormsAgreeWithQt)
{
    // Gives the expected text by way of Qt: convert to UTC, rebuild the time without milliseconds,
    // then format.
    const auto qtForm = [](const QDateTime& when) {
        QDateTime utc = when.toUTC();
        const QTime t = utc.time();
        utc.setTime(QTime(t.hour(), t.minute(), t.second()));
        return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
    };
    // Edges of the calendar: just before and after the epoch, a leap day, a zone that is not UTC,
    // and years on both sides of the four-digit range.
    QList<QDateTime> instants = {
        QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 999), Qt::UTC),
        QDateTime(QDate(1970, 1, 1), QTime(0, 0, 0, 1), Qt::UTC),
        QDateTime(QDate(2000, 2, 29), QTime(12, 0), Qt::UTC),
        QDateTime(QDate(2100, 3, 1), QTime(0, 0), QTimeZone(-5 * 3600)),
        QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 500), Qt::UTC),
        QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(-44, 3, 15), QTime(12, 0), Qt::UTC),
    };
    // The step is 13,333,333,333 ms, a little over 154 days, which gives 601 instants from 1874 to
    // 2128. As it is no whole number of days, the time of day shifts with each one.
    for (qint64 ms = -3'000'000'000'000LL; ms < 5'000'000'000'000LL; ms += 133'333'333'337LL / 10)
        instants.append(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
    for (const QDateTime& when : instants) {
        SCOPED_TRACE(when.toString(Qt::ISODateWithMs).toStdString());
        const QString text = json::formatDate(when);
        EXPECT_EQ(text, qtForm(when));
        // Years outside 1 to 9999 are compared as text but not read back.
        if (when.date().year() >= 1 && when.date().year() <= 9999) {
            const std::optional<QDateTime> back = json::parseDate(text);
            ASSERT_TRUE(back.has_value());
            // The division to seconds rounds toward zero, while dropping the milliseconds from the
            // text rounds down. For 1969-12-31T23:59:59.999 the instant is -1 ms: toSecsSinceEpoch
            // gives 0, the remainder is -1, so the expected second is 0 - 1 = -1, which is
            // 23:59:59.
            EXPECT_EQ(back->toSecsSinceEpoch(), when.toSecsSinceEpoch() - (when.toMSecsSinceEpoch() % 1000 < 0 ? 1 : 0));
        }
    }
    for (int i = 0; i < 200; ++i) {
        const QUuid id = QUuid::createUuid();
        const QString text = json::uuidText(id);
        EXPECT_EQ(text, id.toString(QUuid::WithoutBraces).toUpper());
        // Comparing the optional itself with a QUuid also fails when it is empty, so no separate
        // check is needed.
        EXPECT_EQ(json::parseUuid(text), id);
        EXPECT_EQ(json::parseUuid(text.toLower()), id);
    }
    EXPECT_EQ(json::uuidText(QUuid()), QStringLiteral("00000000-0000-0000-0000-000000000000"));
    EXPECT_EQ(json::parseUuid(QStringLiteral("00000000-0000-0000-0000-000000000000")), QUuid());
}

TEST(JsonCodec, UuidTextIsUpperCase)
{
    const QUuid id = QUuid::fromString(QStringLiteral("6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f"));
    EXPECT_EQ(json::uuidText(id).toStdString(), "6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F");
    // 32 hex digits and 4 hyphens.
    EXPECT_EQ(json::uuidText(QUuid::createUuid()).size(), 36);

    struct Case {
        const char* text;
        bool ok;
    };
    // Several refused texts are 36 characters long, as a good one is: a leading space with the
    // last digit gone, a hyphen one place off, a letter past F, a digit that is not ASCII. Length
    // alone therefore cannot decide; each position counts.
    const std::vector<Case> cases = {
        {"6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F", true},
        {"6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f", true},
        {"6f1C2d3E-4a5b-4c6d-8e9f-0a1b2c3d4e5F", true},
        {"00000000-0000-0000-0000-000000000000", true},
        {"{6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F}", false},
        {"6F1C2D3E4A5B4C6D8E9F0A1B2C3D4E5F", false},
        {"6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5G", false},
        {" 6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5", false},
        {"6F1C2D3E4-A5B-4C6D-8E9F-0A1B2C3D4E5F", false},
        {"6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E-5", false},
        {"XF1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F", false},
        {"6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5\xd9\xa5", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<QUuid> parsed = json::parseUuid(QString::fromUtf8(c.text));
        ASSERT_EQ(parsed.has_value(), c.ok);
        // The accepted texts left after this test differ only in letter case, so they must give
        // the same id.
        if (c.ok && std::string(c.text) != "00000000-0000-0000-0000-000000000000") {
            EXPECT_EQ(*parsed, id);
        }
    }
}
