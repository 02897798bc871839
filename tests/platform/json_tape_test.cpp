/*
 * Checks the tape, a faster-to-refuse reader that takes a plain part of JSON and gives up on the
 * rest, against json::parse. Tape::read returns an empty optional for a text it does not take;
 * otherwise values are addressed by index, starting at Tape::root, and reached through member,
 * first and next. A negative index means that a key was not found. Texts it takes are turned back
 * into a QJsonValue and must be written just as the parser's value is.
 */
#include "platform/Json.h"
#include "platform/JsonTape.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace tmk;

namespace {

QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// Two values are compared through their written text, and value_or keeps a failed write from
// reading an empty optional.
std::string written(const QJsonValue& value)
{
    return json::write(value, {json::Style::Compact, json::Slash::Escaped}).value_or("<unwritable>").toStdString();
}

} // namespace

// Every text the tape takes reads as json::parse reads it; everything outside its plain subset,
// valid JSON or not, is left to json::parse.
TEST(JsonTape, TakesThePlainSubsetAndAgreesWithTheParser)
{
    struct Case {
        QByteArray text;
        bool taken;
    };
    // Limits are tested from both sides: 15 digits are taken and 16 are not, 32 levels are taken
    // and 33 are not. -0 is left out as well, and an integer could not keep its sign. A key with
    // an escape or a repeated key is left to the parser even though the text is valid JSON.
    const std::vector<Case> cases = {
        // taken
        {"[]", true},
        {"{}", true},
        {" \t\r\n[ 1 , -2 ,0]\n", true},
        {"\"a\"", true},
        {"true", true},
        {"null", true},
        {"999999999999999", true},
        {"-999999999999999", true},
        {R"({"a":{"b":[true,false,null,{}]},"c":"x"})", true},
        {R"(["\"\\\/\b\f\n\r\t","\u0000\u001f\u00e9\u20ac\uffff","a/b\u007f"])", true},
        {R"({"b":1,"a":2})", true}, // unsorted but distinct keys
        {R"({"username":1,"username2":2,"usernamf":3})", true},
        {nested(32), true},
        // valid JSON the tape leaves to the parser
        {"1.5", false},
        {"1e2", false},
        {"1E2", false},
        {"-0", false},
        {"1000000000000000", false}, // 16 digits
        {"\"\xc3\xa9\"", false},
        {"\"\\ud83d\\ude00\"", false},
        {"\"\\udc00\"", false},
        {R"({"a":1,"a":2})", false},
        {R"({"b":1,"a":2,"b":3})", false},
        {R"({"n\u0061me":1})", false},
        {nested(33), false},
        {"\xef\xbb\xbf[]", false},
        // not JSON at all
        {"", false},
        {"   ", false},
        {"[1,]", false},
        {"[1 2]", false},
        {"{\"a\"}", false},
        {"{\"a\":}", false},
        {"{a:1}", false},
        {"[01]", false},
        {"[-]", false},
        {"[tru]", false},
        {"[truex]", false},
        {"nul", false},
        {"\"a", false},
        {"\"a\tb\"", false},
        {"\"\\x\"", false},
        {"\"\\u12\"", false},
        {"\"\\u12g4\"", false},
        {"[1]]", false},
        {"[1] [2]", false},
        {"{\"a\":1}}", false},
        {"[", false},
        {"[[]", false},
        {"[}", false},
        {"{]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto tape = json::Tape::read(c.text);
        // This must hold before the tape is used, and it fails both when too much and when too
        // little is taken.
        ASSERT_EQ(tape.has_value(), c.taken);
        if (!tape)
            continue;
        // A taken text must also be accepted by the parser, so the tape can never be the more
        // lenient of the two.
        const auto parsed = json::parse(c.text);
        ASSERT_TRUE(parsed.ok());
        EXPECT_EQ(written(tape->toValue(json::Tape::root)), written(parsed.value()));
    }
}

TEST(JsonTape, MembersAndWalking)
{
    const QByteArray text = R"({"aliases":[],"id":"x","nested":{"id":"inner"},"passwordItemID":"p",)"
                            R"("passwordItemIX":"q","tags":["a","b"],"username":"u","username2":"v","z":null})";
    const auto tape = json::Tape::read(text);
    ASSERT_TRUE(tape);
    const qsizetype root = json::Tape::root;
    ASSERT_EQ(tape->type(root), json::Tape::Type::Object);
    // Counts the members of the outer object; the "id" inside "nested" is not among them.
    EXPECT_EQ(tape->size(root), 9);

    // Turns a missing key into a visible text, so that a string is never read at a negative index.
    const auto stringAt = [&](const char* key) {
        const qsizetype v = tape->member(root, QLatin1StringView(key));
        return v < 0 ? QStringLiteral("<none>") : tape->string(v);
    };
    // Keys sharing their first 8 bytes, and a key that is only inside a nested object.
    EXPECT_EQ(stringAt("passwordItemID"), QStringLiteral("p"));
    // This key and the one before share 13 characters and differ in the last, so the full key has
    // to be compared. Likewise "username" is a prefix of "username2", and "user" below is a prefix
    // of both but no key itself.
    EXPECT_EQ(stringAt("passwordItemIX"), QStringLiteral("q"));
    EXPECT_EQ(stringAt("username"), QStringLiteral("u"));
    EXPECT_EQ(stringAt("username2"), QStringLiteral("v"));
    EXPECT_EQ(stringAt("id"), QStringLiteral("x"));
    EXPECT_EQ(stringAt("user"), QStringLiteral("<none>"));
    EXPECT_EQ(stringAt("inner"), QStringLiteral("<none>"));

    const qsizetype z = tape->member(root, QLatin1StringView("z"));
    // A member whose value is null is present: it has an index, unlike a missing key.
    ASSERT_GE(z, 0);
    EXPECT_EQ(tape->type(z), json::Tape::Type::Null);

    const qsizetype tags = tape->member(root, QLatin1StringView("tags"));
    ASSERT_EQ(tape->type(tags), json::Tape::Type::Array);
    ASSERT_EQ(tape->size(tags), 2);
    const qsizetype first = tape->first(tags);
    EXPECT_EQ(tape->string(first), QStringLiteral("a"));
    EXPECT_EQ(tape->string(tape->next(first)), QStringLiteral("b"));
    // Past a nested container in one step.
    const qsizetype nestedValue = tape->member(root, QLatin1StringView("nested"));
    // next on the nested object skips its contents and lands on the following key,
    // "passwordItemID"; the entry after a key is its value, hence the + 1.
    EXPECT_EQ(tape->string(tape->next(nestedValue) + 1), QStringLiteral("p"));
}

// Keys out of order are sorted for the lookups, and a repeat among many is still found, without
// comparing every pair.
TEST(JsonTape, ManyKeysOutOfOrder)
{
    QByteArray text = "{";
    // Builds {"k5000":5000, ... ,"k1":1}; the last round, i = 1, writes the closing brace in place
    // of a comma.
    for (int i = 5000; i > 0; --i)
        text += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + (i > 1 ? "," : "}");
    const auto tape = json::Tape::read(text);
    ASSERT_TRUE(tape);
    // By bytes "k10" sorts between "k1" and "k9", so these numbers would catch a lookup that
    // confuses numeric with text order.
    for (int i : {1, 9, 10, 2500, 4999, 5000}) {
        const QByteArray key = "k" + QByteArray::number(i);
        const qsizetype v = tape->member(json::Tape::root, QLatin1StringView(key));
        ASSERT_GE(v, 0) << i;
        EXPECT_EQ(tape->integer(v), i);
    }
    EXPECT_LT(tape->member(json::Tape::root, QLatin1StringView("k0")), 0);
    EXPECT_LT(tape->member(json::Tape::root, QLatin1StringView("k5001")), 0);

    QByteArray repeated = text;
    // Gives the entry for 17 the key "k4000", thousands of places away from the first one. The
    // values differ, yet the repeated key alone makes the tape refuse the text.
    repeated.replace("\"k17\":17", "\"k4000\":17");
    EXPECT_FALSE(json::Tape::read(repeated));
}

// The tape points into the text: it keeps its own reference, so the caller's buffer may go.
TEST(JsonTape, OutlivesTheCallersBuffer)
{
    std::optional<json::Tape> tape;
    {
        QByteArray text("[\"kept\"]");
        tape = json::Tape::read(text);
        // QByteArray shares its bytes until one holder writes. With the tape holding a reference,
        // fill works on a fresh copy, and text is then destroyed, so "kept" must come from the
        // tape's own bytes.
        text.fill('x');
    }
    ASSERT_TRUE(tape);
    EXPECT_EQ(tape->string(tape->first(json::Tape::root)), QStringLiteral("kept"));
}
