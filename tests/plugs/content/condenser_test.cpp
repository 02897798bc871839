/*
 * Checks how LocalCondenser shortens a long text for a question, with a language model and without
 * one. ScriptedModel plays the model: it hands out prepared answers in order and keeps the
 * prompts, so tests can check both the result and how the text was cut. When no model is available
 * or no chunk gives a usable answer, the result must equal matchingLines(), whose own output is
 * tested separately with literal texts.
 */
#include "plugs/content/LocalCondenser.h"

#include "platform/Graphemes.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

// gtest finds this through the argument's namespace. QString is in the global one, so the function
// must stay outside the unnamed namespace below.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

using namespace tmk;

namespace {

// Answers chunk by chunk from a script; records every prompt.
struct ScriptedModel final : LanguageModel {
    bool isAvailable = true;
    QStringList answers; // "!" throws
    QStringList prompts;
    bool available() const override { return isAvailable; }
    QCoro::Task<Result<QString>> respond(QString instructions, QString prompt) override
    {
        EXPECT_EQ(instructions, LocalCondenser::instructions());
        prompts.append(prompt);
        // Once the script runs out, the answer is "NONE". A row with nine chunks therefore needs
        // only the one answer that counts.
        const QString answer = answers.isEmpty() ? QStringLiteral("NONE") : answers.takeFirst();
        if (answer == QLatin1String("!"))
            co_return fail(QStringLiteral("model failed"));
        co_return answer;
    }
};

// Waits for the task before returning, so the local condenser outlives the coroutine that uses it.
QString condense(const std::shared_ptr<LanguageModel>& model, const QString& text, const QString& question)
{
    LocalCondenser condenser(model);
    return QCoro::waitFor(condenser.condense(text, question));
}

QString lines(int count, const QString& prefix = QStringLiteral("line"))
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(prefix + QString::number(i));
    return list.join('\n');
}

TEST(OutputCondenser, TheModelSeesFixedChunksAndItsAnswersFollowOneHeader)
{
    struct Row {
        qsizetype length;
        QStringList answers;
        int chunks;         // prompts made; -1: none
        QString expected;   // empty: the matching lines of the whole text
    };
    // A text of 4000 characters is left alone and one of 4001 is condensed. 20000 characters make
    // three chunks (9000 + 9000 + 2000) and 100000 make nine, the most there can be. Answers are
    // trimmed, and those starting with "NONE" are dropped, but "None here" stays because case
    // counts. A failed chunk is skipped, and the matching lines step in only when nothing is left.
    const QString header100k = "Condensed on this computer for \"total\" (original 100000 characters):\na";
    const std::vector<Row> rows{
        {4000, {}, -1, "<unchanged>"},
        {4001, {"fact"}, 1, "Condensed on this computer for \"total\" (original 4001 characters):\nfact"},
        {9001, {"one", "two"}, 2, "Condensed on this computer for \"total\" (original 9001 characters):\none\ntwo"},
        {100000, {"a"}, 9, header100k},
        {20000, {"a", "b", "NONE"}, 3, "Condensed on this computer for \"total\" (original 20000 characters):\na\nb"},
        {20000, {"  x  \n", "NONE. nothing", "!"}, 3, "Condensed on this computer for \"total\" (original 20000 characters):\nx"},
        {20000, {"None here"}, 3, "Condensed on this computer for \"total\" (original 20000 characters):\nNone here"},
        {20000, {"NONE", "!", "NONE"}, 3, ""},
    };
    for (const Row& row : rows) {
        auto model = std::make_shared<ScriptedModel>();
        model->answers = row.answers;
        const QString text(row.length, 'y');
        const QString result = condense(model, text, "total");
        if (row.expected == "<unchanged>")
            EXPECT_EQ(result, text);
        else if (row.expected.isEmpty())
            EXPECT_EQ(result, LocalCondenser::matchingLines(text, "total")) << row.length;
        else
            EXPECT_EQ(result, row.expected) << row.length;
        EXPECT_EQ(model->prompts.size(), std::max(row.chunks, 0)) << row.length;
    }

    // Chunks start every 9000 characters below 80000: the ninth reads 72000 to 81000.
    auto model = std::make_shared<ScriptedModel>();
    // The first "b" stands right after the ninth chunk, so reading one character too far would
    // change that prompt.
    const QString text = QString(81000, 'a') + QString(19000, 'b');
    condense(model, text, "q");
    ASSERT_EQ(model->prompts.size(), 9);
    EXPECT_EQ(model->prompts[0], LocalCondenser::prompt("q", QString(9000, 'a')));
    EXPECT_EQ(model->prompts[8], LocalCondenser::prompt("q", QString(9000, 'a')));

    // A chunk is cut by characters, never inside one.
    auto emoji = std::make_shared<ScriptedModel>();
    // Four emoji and three joiners form one visible character of 11 UTF-16 units. 9001 of them
    // make two chunks, the second holding exactly one; counted in units, the 99011 would make
    // nine.
    const QString family = QString::fromUtf8("👨‍👩‍👧‍👦");
    QString mixed;
    for (int i = 0; i < 9001; ++i)
        mixed += family;
    condense(emoji, mixed, "q");
    ASSERT_EQ(emoji->prompts.size(), 2);
    EXPECT_EQ(emoji->prompts[1], LocalCondenser::prompt("q", family));
}

TEST(OutputCondenser, WithoutAModelALongTextGivesTheMatchingLines)
{
    // The two blocks of 300 lines bring the text to 4595 characters, above the 4000 that would be
    // returned unchanged.
    const QString text = lines(300) + "\nthe total is 42\n" + lines(300);
    EXPECT_EQ(condense(LanguageModel::systemDefault(), text, "Total?"), LocalCondenser::matchingLines(text, "Total?"));
    auto off = std::make_shared<ScriptedModel>();
    off->isAvailable = false;
    EXPECT_EQ(condense(off, text, "Total?"), LocalCondenser::matchingLines(text, "Total?"));
    EXPECT_TRUE(off->prompts.isEmpty());
}

TEST(OutputCondenser, MatchingLinesKeepTheNeighboursOfEveryHit)
{
    const QString longText = QString(25000, 'z');
    struct Row {
        QString output, question, expected;
    };
    // "is it up" has only two-letter words and nothing to search for, so the first 20000
    // characters are returned; a usable word without a hit gives the first 8000. Case and
    // punctuation are ignored, so "Error?" finds "ERROR". In the last row the neighbours of two
    // adjacent hits overlap but appear once, and the final line feed counts as a fifth, empty
    // line.
    const std::vector<Row> rows{
        {longText, "is it up", longText.left(20000)},
        {"first hit\nb\nc\nd", "hit", "Lines matching \"hit\" (2 of 4):\nfirst hit\nb"},
        {"a\nb\nc\nlast hit", "hit", "Lines matching \"hit\" (2 of 4):\nc\nlast hit"},
        {"a\nERROR disk full\nc\nd\ne", "Error?", "Lines matching \"Error?\" (3 of 5):\na\nERROR disk full\nc"},
        {"a\nb\n", "nothing", "a\nb\n"},
        {longText, "nothing", longText.left(8000)},
        {"x\nhit one\nhit two\ny\n", "hit hit", "Lines matching \"hit hit\" (4 of 5):\nx\nhit one\nhit two\ny"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(LocalCondenser::matchingLines(row.output, row.question), row.expected) << row.question.toStdString();

    // 1000 selected lines of 5000: 400 follow the header.
    QStringList many;
    // Every fifth line is a hit and brings its neighbours along, so far more than 400 lines are
    // marked.
    for (int i = 0; i < 5000; ++i)
        many.append(i % 5 == 0 ? "match " + QString::number(i) : (i % 5 == 1 ? "x" : "y"));
    const QString result = LocalCondenser::matchingLines(many.join('\n'), "match");
    const QStringList out = result.split('\n');
    // The header counts the lines that are kept, not those that were marked.
    EXPECT_EQ(out[0], QString("Lines matching \"match\" (400 of 5000):")) << "3000 marked";
    EXPECT_EQ(out.size(), 401);
}

} // namespace
