// The text table and JSON of a statement's answer, and the SQL literals written back from cells.
#include "plugs/database/ResultRender.h"
#include "plugs/database/SQLLiterals.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace tmk {
namespace {

// Leaves affected and lastInsertId unset, as for a plain query. The default of 3 ms is the time
// seen in the expected footers.
DBResult table(QStringList columns, QList<DBResult::Row> rows, qint64 ms = 3)
{
    DBResult result;
    result.columns = std::move(columns);
    result.rows = std::move(rows);
    result.elapsedMs = ms;
    return result;
}

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

TEST(ResultRender, TextTables)
{
    const QString long130 = QString(130, QLatin1Char('x'));
    // Nine family emoji (one character of several code points each) and an e with a combining mark.
    const QString family = text("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    const QString combined = text("e\xCC\x81");
    struct Case {
        const char* name;
        DBResult result;
        QString expected;
    };
    // 50 rows more than the table shows. The footer must still give the full count, so a reader
    // knows that rows were left out.
    QList<DBResult::Row> many;
    for (int i = 0; i < 250; ++i)
        many.append({QString::number(i)});
    // The column is 3 wide because of the three-digit numbers, so the header, the rule and the
    // one-digit rows are all padded to 3.
    QString manyText = QStringLiteral("n  \n---");
    for (int i = 0; i < 200; ++i)
        manyText += QStringLiteral("\n") + QString::number(i).leftJustified(3, QLatin1Char(' '));
    manyText += QStringLiteral("\n(250 rows, first 200 shown, 3 ms)");

    // A column is as wide as its widest cell, with NULL counting as 4. A line feed is shown as a
    // backslash and an n, and a tab as one space, so a cell stays on its line: "one\ntwo\tthree"
    // takes 14 places. A cell of 130 is cut to 117 and three dots, 120 in all. Width is counted in
    // graphemes, so the emoji and the accented e together fill 2.
    const QList<Case> cases{
        {"widths and NULL", table({"a", "bb"}, {{QStringLiteral("1"), std::nullopt}}),
         QStringLiteral("a | bb  \n--+-----\n1 | NULL\n(1 row, 3 ms)")},
        {"line feed and tab", table({"t"}, {{QStringLiteral("one\ntwo\tthree")}}),
         QStringLiteral("t             \n--------------\none\\ntwo three\n(1 row, 3 ms)")},
        {"no rows keeps the header", table({"id", "name"}, {}, 0),
         QStringLiteral("id | name\n---+-----\n(0 rows, 0 ms)")},
        {"cut at 117 and ...", table({"c"}, {{long130}}),
         QStringLiteral("c") + QString(119, QLatin1Char(' ')) + QStringLiteral("\n") + QString(120, QLatin1Char('-')) + QStringLiteral("\n") +
             QString(117, QLatin1Char('x')) + QStringLiteral("...\n(1 row, 3 ms)")},
        {"graphemes count once", table({"ab"}, {{family + combined}}),
         QStringLiteral("ab\n--\n") + family + combined + QStringLiteral("\n(1 row, 3 ms)")},
        {"250 rows show 200", table({"n"}, many), manyText},
    };
    for (const Case& c : cases)
        EXPECT_EQ(renderText(c.result).toStdString(), c.expected.toStdString()) << c.name;
}

TEST(ResultRender, GraphemeCutNeverSplitsACharacter)
{
    // One visible character of five code points, or eight UTF-16 units. A cut at 117 units would
    // fall inside the fifteenth copy (14 * 8 = 112) and show a broken emoji; the cell has to keep
    // 117 whole copies, which is 936 units.
    const QString family = text("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    QString cell;
    for (int i = 0; i < 130; ++i)
        cell += family;
    QString expected;
    for (int i = 0; i < 117; ++i)
        expected += family;
    const QString rendered = renderText(table({"c"}, {{cell}}));
    EXPECT_EQ(rendered.split(QLatin1Char('\n')).at(2), expected + QStringLiteral("..."));
    EXPECT_FALSE(rendered.endsWith(QLatin1Char('\n')));
}

// Without columns the answer is a sentence. An unset count gives a bare OK, while a count of 0 is
// still reported, so the two must not be treated alike. The singular is used for 1 alone.
TEST(ResultRender, StatementsWithoutColumns)
{
    DBResult none;
    EXPECT_EQ(renderText(none), QStringLiteral("OK."));
    DBResult one;
    one.affected = 1;
    EXPECT_EQ(renderText(one), QStringLiteral("OK, 1 row affected."));
    DBResult zero;
    zero.affected = 0;
    EXPECT_EQ(renderText(zero), QStringLiteral("OK, 0 rows affected."));
    DBResult inserted;
    inserted.affected = 3;
    inserted.lastInsertId = 41;
    EXPECT_EQ(renderText(inserted), QStringLiteral("OK, 3 rows affected, last insert id 41."));
}

// Unlike the text table, JSON keeps the 130 characters uncut and writes NULL as null, so programs
// get the full data. The keys are expected in alphabetical order because QJsonObject sorts them.
TEST(ResultRender, JsonKeepsWholeCellsAndSetKeysOnly)
{
    const QString long130 = QString(130, QLatin1Char('y'));
    DBResult result = table({"a", "b"}, {{long130, std::nullopt}}, 7);
    QJsonObject json = renderJSON(result);
    EXPECT_EQ(QJsonDocument(json).toJson(QJsonDocument::Compact),
              QByteArray(R"({"columns":["a","b"],"elapsedMs":7,"rowCount":1,"rows":[[")") + long130.toUtf8() + R"(",null]]})");
    // An unset count must be missing from the object and not appear as 0, which would claim that a
    // statement changed no rows.
    EXPECT_FALSE(json.contains(QStringLiteral("affected")));
    EXPECT_FALSE(json.contains(QStringLiteral("lastInsertId")));
    result.affected = 2;
    result.lastInsertId = 9;
    json = renderJSON(result);
    EXPECT_EQ(json.value(QStringLiteral("affected")).toInteger(), 2);
    EXPECT_EQ(json.value(QStringLiteral("lastInsertId")).toInteger(), 9);
}

TEST(ResultRender, HexText)
{
    // The length is passed along with the bytes, as binary data may contain zeros. Two lower-case
    // digits stand for a byte, so 01 keeps its leading zero.
    EXPECT_EQ(hexText(QByteArray("\x01\xab", 2)), QStringLiteral("0x01ab"));
    EXPECT_EQ(hexText(QByteArray()), QStringLiteral("0x"));
}

// In quoteIdentifier and quoteLiteral the flag picks MySQL's rules. In cellLiteral it says that
// the cell's text is hex, and the connection kind picks the syntax.
TEST(SqlLiterals, Quoting)
{
    struct Case {
        const char* name;
        QString got;
        QString expected;
    };
    // A quote inside a name or a text is doubled. Names that are dotted or already quoted pass
    // unchanged. MySQL by default reads a backslash as an escape, so such a text is sent as hex
    // there: a\b becomes 61 5c 62. Hex cells follow the flag and not their looks: an unflagged
    // 0x00ff stays text, and a flagged 0xzz is quoted as text because z is no hex digit.
    const QList<Case> cases{
        {"identifier pg", quoteIdentifier(QStringLiteral("x\"y"), false), QStringLiteral("\"x\"\"y\"")},
        {"identifier mysql", quoteIdentifier(QStringLiteral("a`b"), true), QStringLiteral("`a``b`")},
        {"identifier dotted", quoteIdentifier(QStringLiteral("schema.table"), false), QStringLiteral("schema.table")},
        {"identifier quoted", quoteIdentifier(QStringLiteral("`t`"), true), QStringLiteral("`t`")},
        {"literal pg", quoteLiteral(QStringLiteral("O'Brien"), false), QStringLiteral("'O''Brien'")},
        {"literal mysql", quoteLiteral(QStringLiteral("O'Brien"), true), QStringLiteral("'O''Brien'")},
        {"literal mysql backslash", quoteLiteral(QStringLiteral("a\\b"), true), QStringLiteral("_utf8mb4 X'615c62'")},
        {"literal pg backslash", quoteLiteral(QStringLiteral("a\\b"), false), QStringLiteral("'a\\b'")},
        {"null", quoteLiteral(std::nullopt, true), QStringLiteral("NULL")},
        {"hex pg", cellLiteral(QStringLiteral("0x00ff"), true, ConnectionKind::Postgres), QStringLiteral("decode('00ff', 'hex')")},
        {"hex mysql", cellLiteral(QStringLiteral("0x0a0b"), true, ConnectionKind::Mysql), QStringLiteral("X'0a0b'")},
        {"hex sqlite", cellLiteral(QStringLiteral("0x0a0b"), true, ConnectionKind::Sqlite), QStringLiteral("X'0a0b'")},
        {"empty hex", cellLiteral(QStringLiteral("0x"), true, ConnectionKind::Sqlite), QStringLiteral("''")},
        {"not a hex cell", cellLiteral(QStringLiteral("0x00ff"), false, ConnectionKind::Postgres), QStringLiteral("'0x00ff'")},
        {"hex cell with a non-digit", cellLiteral(QStringLiteral("0xzz"), true, ConnectionKind::Mysql), QStringLiteral("'0xzz'")},
        {"null cell", cellLiteral(std::nullopt, true, ConnectionKind::Mysql), QStringLiteral("NULL")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got.toStdString(), c.expected.toStdString()) << c.name;
}

} // namespace
} // namespace tmk
