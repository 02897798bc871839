/*
 * Runs splitCommand over a table of command lines, each row a test of its own that compares the
 * resulting words exactly, including their order and number.
 */
#include "tools/SplitCommand.h"

#include <gtest/gtest.h>

namespace tmk {
namespace {

// One line and the words expected from it. The name becomes part of the test's name, so it must be
// unique and made of letters, digits and underscores.
struct Row {
    const char* name;
    const char* line;
    QStringList words;
};

class SplitCommand : public ::testing::TestWithParam<Row> {};

TEST_P(SplitCommand, Words)
{
    const Row& row = GetParam();
    EXPECT_EQ(splitCommand(QString::fromUtf8(row.line)), row.words) << row.line;
}

// Quotes may open in the middle of a word: a"b c"d is the one word "ab cd". Inside quotes a
// backslash gives way to the quote or backslash after it, while outside it is kept and protects
// nothing, so a\"b c" still opens a quote and yields a\b c. Words that end up empty are left out.
const Row kRows[] = {
    {"plain", "GET session:42", {"GET", "session:42"}},
    {"quotes_of_both_kinds", R"(SET "a b" 'c d')", {"SET", "a b", "c d"}},
    {"backslash_outside_stays", R"(SET k a\b)", {"SET", "k", R"(a\b)"}},
    {"backslash_outside_before_quote_opens_it", R"(a\"b c")", {R"(a\b c)"}},
    {"escaped_quote_inside", R"(SET k "say \"hi\"")", {"SET", "k", R"(say "hi")"}},
    {"escaped_backslash_inside", R"("a\\b")", {R"(a\b)"}},
    {"other_quote_kind_inside", R"("it's" 'a "b"')", {"it's", R"(a "b")"}},
    {"touching_pieces_one_word", R"(a"b c"d)", {"ab cd"}},
    {"empty_quoted_word_alone", R"(SET "" k)", {"SET", "k"}},
    {"only_empty_quotes", R"("" '')", {}},
    {"empty_quotes_touching", R"(a""b)", {"ab"}},
    {"runs_of_blanks", "  GET    k  ", {"GET", "k"}},
    {"tabs_separate", "GET\tk\t\tv", {"GET", "k", "v"}},
    {"tab_inside_quotes_kept", "SET k \"a\tb\"", {"SET", "k", "a\tb"}},
    {"line_feeds_ordinary", "GET k\nDEL j", {"GET", "k\nDEL", "j"}},
    {"carriage_return_ordinary", "GET k\r\n", {"GET", "k\r\n"}},
    {"unclosed_quote_runs_to_end", R"(SET k "a b)", {"SET", "k", "a b"}},
    {"final_backslash_inside_quote_dropped", R"(SET k "ab\)", {"SET", "k", "ab"}},
    {"final_backslash_outside_kept", R"(SET k ab\)", {"SET", "k", R"(ab\)"}},
    {"empty_line", "", {}},
    {"blanks_only", " \t ", {}},
    {"other_white_space_not_a_blank", "a\u00a0b", {"a\u00a0b"}},
};

// Names each test after its row instead of its index, so a failure can be found in the table.
INSTANTIATE_TEST_SUITE_P(Rows, SplitCommand, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

} // namespace
} // namespace tmk
