/*
 * Covers the small pieces that tools use to read their arguments and report errors: the lenient or
 * strict reading of one JSON value as text, integer or boolean, the error value tools throw, and
 * the splitting of text into words. Most tests walk a table and trace the current row, so a
 * failure shows its input. In the argument tables an empty optional means that the value is absent
 * or can't be read as that type, which is kept apart from an empty text, zero or false.
 */
#include "platform/Json.h"
#include "tools/ToolArgs.h"
#include "tools/ToolError.h"
#include "platform/Words.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

using namespace tmk;

namespace {

// One argument "v" holding the JSON value written in `json`; "" leaves the arguments empty.
QJsonObject argsWith(const char* jsonText)
{
    // The empty string stands for a missing argument. That differs from "null", where "v" is
    // present and holds a JSON null.
    if (!*jsonText)
        return {};
    const Result<QJsonValue> value = json::parse(jsonText);
    // A mistyped row throws here; treated as an absent argument, it could pass unnoticed in the
    // rows that expect no value.
    if (!value)
        throw std::invalid_argument(jsonText);
    return QJsonObject{{"v", *value}};
}

} // namespace

TEST(ToolArgs, StringTrimsOnlyTexts)
{
    struct Case {
        const char* json;
        std::optional<QString> expected;
    };
    // A text of blanks becomes an empty text, not a missing one, and blanks between words are
    // kept. 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992, so that
    // row shows that whole numbers keep their 64-bit value.
    const std::vector<Case> cases = {
        {R"("  users \n")", "users"},
        {R"("   ")", ""},
        {R"("\u00a0x\t")", "x"},
        {R"("a  b")", "a  b"},
        {"42", "42"},
        {"2.5", "2.5"},
        {"-0.125", "-0.125"},
        {"9007199254740993", "9007199254740993"},
        {"true", "1"},
        {"false", "0"},
        {R"(["a"])", std::nullopt},
        {R"({"a":1})", std::nullopt},
        {"null", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(ToolArgs::string("v", argsWith(c.json)), c.expected);
    }
}

TEST(ToolArgs, IntegerIsStrict)
{
    struct Case {
        const char* json;
        std::optional<qint64> expected;
    };
    // A text must be an optional single sign followed by ASCII digits, with nothing around them,
    // and "4.0" is refused. A JSON number is instead cut towards zero: 3.9 gives 3 and -0.5 gives
    // 0. Values beyond 64 bits give nothing and are not clamped: 9223372036854775807 is the last
    // one accepted, and one more is refused both as text and as number.
    const std::vector<Case> cases = {
        {R"("42")", 42},
        {R"("+7")", 7},
        {R"("-3")", -3},
        {R"("007")", 7},
        {R"("9223372036854775807")", std::numeric_limits<qint64>::max()},
        {R"("-9223372036854775808")", std::numeric_limits<qint64>::min()},
        {R"("9223372036854775808")", std::nullopt},
        {R"("-9223372036854775809")", std::nullopt},
        {R"("99999999999999999999")", std::nullopt},
        {R"(" 42")", std::nullopt},
        {R"("42 ")", std::nullopt},
        {R"("4.0")", std::nullopt},
        {R"("")", std::nullopt},
        {R"("+")", std::nullopt},
        {R"("-")", std::nullopt},
        {R"("+-1")", std::nullopt},
        {R"("1e3")", std::nullopt},
        {R"("\u0661")", std::nullopt}, // ARABIC-INDIC DIGIT ONE is not an ASCII digit
        {R"("\uff11")", std::nullopt}, // FULLWIDTH DIGIT ONE
        {"3.9", 3},
        {"-3.9", -3},
        {"-0.5", 0},
        {"9007199254740993", 9007199254740993LL},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9223372036854775808", std::nullopt}, // read as a double just past the range
        {"1e19", std::nullopt},
        {"-1e19", std::nullopt},
        {"1e300", std::nullopt},
        {"true", 1},
        {"false", 0},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(ToolArgs::integer("v", argsWith(c.json)), c.expected);
    }
}

TEST(ToolArgs, BooleanReadsTextsUntrimmed)
{
    struct Case {
        const char* json;
        std::optional<bool> expected;
    };
    // Texts are compared without regard to case but with their blanks, so "TRUE" is true and "
    // true" is false. An unrecognised text such as "on" is false, not missing. JSON numbers are
    // not read at all: the text "1" is true, the number 1 gives nothing.
    const std::vector<Case> cases = {
        {"true", true},
        {"false", false},
        {R"("Yes")", true},
        {R"("TRUE")", true},
        {R"("1")", true},
        {R"("on")", false},
        {R"("no")", false},
        {R"(" true")", false},
        {R"("true ")", false},
        {R"("")", false},
        {"1", std::nullopt},
        {"0", std::nullopt},
        {"null", std::nullopt},
        {R"(["true"])", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(ToolArgs::boolean("v", argsWith(c.json)), c.expected);
    }
}

TEST(ToolError, DescribesItself)
{
    struct Case {
        ToolError error;
        ToolError::Kind kind;
        const char* description;
    };
    // A missing argument is given by its bare name, which the description wraps in a sentence. The
    // other kinds are described by the text they were made with, unchanged.
    const std::vector<Case> cases = {
        {ToolError::missing("sql"), ToolError::Kind::Missing, "Missing argument \"sql\"."},
        {ToolError::invalid("Give a number of rows."), ToolError::Kind::Invalid, "Give a number of rows."},
        {ToolError::notFound("No connection named \"x\"."), ToolError::Kind::NotFound, "No connection named \"x\"."},
        {ToolError::refused("This change can't be undone."), ToolError::Kind::Refused, "This change can't be undone."},
        {ToolError::failed("The server closed the connection."), ToolError::Kind::Failed, "The server closed the connection."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(c.error.description().toStdString(), c.description);
    }
    // text() returns what was passed in, so for a missing argument it is the name without the
    // sentence around it.
    EXPECT_EQ(ToolError::missing("sql").text(), "sql");
}

TEST(ToolError, IsAValueThatCanBeThrown)
{
    const ToolError original = ToolError::invalid("Bad limit.");
    ToolError copy = original;
    EXPECT_EQ(copy, original);
    // The texts are the same, so it is the kind that makes these two unequal.
    EXPECT_NE(ToolError::invalid("x"), ToolError::refused("x"));
    // Assigning to the copy must leave the original's text as it was, which the next check
    // confirms.
    copy = ToolError::failed("Other.");
    EXPECT_EQ(original.description(), "Bad limit.");

    try {
        throw ToolError::notFound("Nothing here.");
    } catch (const ToolError& error) {
        EXPECT_EQ(error.kind(), ToolError::Kind::NotFound);
        EXPECT_EQ(error.description(), "Nothing here.");
    }
}

TEST(SplitIntoWords, SplitsOnEverythingButLettersAndNumbers)
{
    struct Case {
        QString text;
        QStringList words;
    };
    // An "e" followed by a combining acute accent, two code units for one visible letter. The
    // expected word holds the same two, so the mark stays with its letter and the text is not
    // normalised.
    const QString eAcute = QString("caf") + QChar('e') + QChar(0x0301);
    // Case is kept, so "Prod-EU" gives "Prod" and "EU". Superscript and fraction characters count
    // as numbers, which keeps "x²½" whole, while an emoji separates. Letters outside the BMP take
    // two UTF-16 units, and neither unit is a letter by itself, so the text has to be read by code
    // point.
    const std::vector<Case> cases = {
        {"read file on server", {"read", "file", "on", "server"}},
        {"db_query", {"db", "query"}},
        {"utf-8 (x2)", {"utf", "8", "x2"}},
        {"", {}},
        {"--", {}},
        {"  a  ", {"a"}},
        {"Prod-EU", {"Prod", "EU"}},
        {eAcute + " bar", {eAcute, "bar"}},
        {QString::fromUtf8("日本語のテキスト"), {QString::fromUtf8("日本語のテキスト")}},
        {QString::fromUtf8("x²½"), {QString::fromUtf8("x²½")}},
        {QString::fromUtf8("a😀b"), {"a", "b"}},
        {QString::fromUtf8("𝐀𝐁 c"), {QString::fromUtf8("𝐀𝐁"), "c"}}, // letters outside the BMP
        {QString::fromUtf8("\u0301x"), {"x"}},                     // a mark with nothing before it separates
        {QString::fromUtf8("a\u00a0b\u2014c"), {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(splitIntoWords(c.text), c.words);
    }
}
