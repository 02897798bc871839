// libFuzzer target for the SQL inspector. The first byte picks the dialect and whether the
// rest is UTF-8 or raw UTF-16 (so lone surrogates reach the lexer); the target aborts when
// an invariant of the inspector breaks.
#include "safety/SQLInspector.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

using namespace tmk::SQLInspector;

namespace {

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// Gaps between tokens are allowed, overlaps are not: ranges 0 to 6 and 7 to 8 pass, while 0 to 6
// and 5 to 8 fail.
void checkTokens(const QString& text, const std::vector<Token>& tokens)
{
    qsizetype previousEnd = 0;
    for (const Token& t : tokens) {
        check(t.range.begin >= previousEnd, "token ranges rise and never overlap");
        check(t.range.end > t.range.begin, "tokens are not empty");
        check(t.range.end <= text.size(), "tokens stay inside the text");
        check(t.depth >= 0, "depth is never below 0");
        // Has to follow the range checks above, because sliced needs a begin and length that lie
        // inside the text.
        check(t.text == QStringView(text).sliced(t.range.begin, t.range.end - t.range.begin), "token text is its range");
        previousEnd = t.range.end;
    }
}

// Runs the inspector's functions on one text and compares their answers with each other, since no
// expected result is known for random input.
void checkText(const QString& text, std::optional<Dialect> dialect)
{
    const std::vector<Token> tokens = tokenize(text, dialect);
    checkTokens(text, tokens);

    const Inspection whole = inspect(text, dialect);
    check(!whole.reason.isEmpty(), "every verdict has a reason");
    const QStringList parts = statements(text, dialect);
    check(whole.statementCount >= parts.size(), "the count covers every statement");
    for (const QString& part : parts) {
        const Inspection one = classify(part, dialect);
        check(!one.reason.isEmpty(), "every statement verdict has a reason");
        check(one.statementCount == 1, "classify counts one statement");
        // Compares with >=, so the values of the effect must stay ordered from weaker to stronger.
        check(whole.effect >= one.effect, "inspect is at least as strong as each statement");
    }

    const LimitedText capped = limited(text, 100, dialect);
    if (capped.limited) {
        // Holds pointers into after, which must stay alive and unchanged while top is used.
        std::vector<const Token*> top;
        const std::vector<Token> after = tokenize(capped.text, dialect);
        for (const Token& t : after) {
            // Tokens inside parentheses are left out, so a LIMIT in a subquery cannot pass for the
            // one that was added.
            if (t.depth == 0)
                top.push_back(&t);
        }
        // The size test comes first because the next ones index the last two tokens. The number
        // must match the 100 given to limited above.
        check(top.size() >= 2 && top[top.size() - 2]->text.compare(u"LIMIT", Qt::CaseInsensitive) == 0
                  && top.back()->kind == Token::Kind::Number && top.back()->text == u"100",
              "a limited text ends in LIMIT and the number");
        // Adding the limit must not split, join or drop a statement, so the capped text is taken
        // apart again and counted against the first result.
        check(statements(capped.text, dialect).size() == parts.size(), "the limit keeps the statements");
        check(inspect(capped.text, dialect).statementCount == whole.statementCount,
              "the limit keeps the statement count");
    } else {
        check(capped.text == text, "an unlimited text comes back unchanged");
    }

    // Not every text holds a mutation. When one does, the count and snapshot queries are built
    // only to show that building them ends; their texts are not compared with anything.
    if (const std::optional<Mutation> m = mutation(text, dialect)) {
        check(!m->table.isEmpty(), "a mutation names its table");
        check(m->verb != Mutation::Verb::Insert || m->whereClause.isEmpty(), "inserts have no condition");
        (void)countQuery(*m);
        (void)snapshotQuery(*m, 8);
    }
    (void)refusal(text, dialect);
    if (auto found = calledFunctionEffect(tokens))
        check(!found->reason.isEmpty(), "a function verdict has a reason");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    QString text;
    // Bit 4 picks the encoding and the low two bits the dialect: mode 6 is 4 + 2, so raw UTF-16
    // read as MySQL.
    if (mode & 4) {
        // Five bytes give two code units, and the copy below takes four bytes.
        text.resize(qsizetype(size / 2)); // an odd last byte is dropped
        std::memcpy(text.data(), data, size_t(text.size()) * 2);
    } else {
        text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    }
    std::optional<Dialect> dialect;
    switch (mode & 3) {
    case 1:
        dialect = Dialect::Postgres;
        break;
    case 2:
        dialect = Dialect::MySQL;
        break;
    case 3:
        dialect = Dialect::SQLite;
        break;
    // Low bits of 0 leave the dialect empty, so the inspector also runs without one.
    default:
        break;
    }
    checkText(text, dialect);
    return 0;
}
