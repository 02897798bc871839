#pragma once

#include "safety/SqlWordSet.h"
#include "state/Risk.h"

#include <QHashFunctions>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

// Judges SQL text before it runs: tokens, statements, a read/write/destructive verdict
// with a short reason, the texts that are never run, and the rewrites of the database
// plug (row limit, change previews). Pure functions; safe on any thread.
namespace tmk::SQLInspector {

// The server the text goes to. Without one, text is lexed dialect-blind.
enum class Dialect {
    Postgres,
    MySQL, // MariaDB too
    SQLite,
};

enum class Effect {
    Read = 0,
    Write = 1,
    Destructive = 2,
};

// "read", "write", "destructive"
QString effectName(Effect effect);
Risk riskOf(Effect effect);
inline size_t qHash(Effect effect, size_t seed = 0) { return ::qHash(static_cast<int>(effect), seed); }

struct Token {
    enum class Kind { Word, String, Identifier, Number, Symbol };
    // Half-open, in UTF-16 code units of the inspected text (text.sliced(begin, end - begin)).
    struct Range {
        qsizetype begin = 0;
        qsizetype end = 0;
        bool operator==(const Range&) const = default;
    };

    Kind kind = Kind::Symbol;
    QString text; // exact source text, quotes included
    Range range;
    int depth = 0; // parenthesis depth, never below 0

    bool operator==(const Token&) const = default;
};

struct Inspection {
    Effect effect = Effect::Write;
    QString keyword; // upper case, or a label such as "SELECT INTO"
    int statementCount = 1;
    QString reason;

    Risk risk() const { return riskOf(effect); }
    bool operator==(const Inspection&) const = default;
};

struct Mutation {
    enum class Verb { Insert, Update, Delete };

    Verb verb = Verb::Insert;
    QString table;       // as written, quotes kept, parts joined by "."
    QString whereClause; // without WHERE, trimmed; empty for insert

    bool operator==(const Mutation&) const = default;
};

// "insert", "update", "delete"
QString verbName(Mutation::Verb verb);
inline size_t qHash(Mutation::Verb verb, size_t seed = 0) { return ::qHash(static_cast<int>(verb), seed); }

struct LimitedText {
    QString text;
    bool limited = false;
};

// Part one: tokens and effect.
std::vector<Token> tokenize(QStringView text, std::optional<Dialect> dialect = std::nullopt);
QStringList statements(QStringView text, std::optional<Dialect> dialect = std::nullopt);
Inspection classify(QStringView statement, std::optional<Dialect> dialect = std::nullopt);
Inspection inspect(QStringView text, std::optional<Dialect> dialect = std::nullopt);
std::optional<QString> refusal(QStringView text, std::optional<Dialect> dialect = std::nullopt);
std::optional<Inspection> calledFunctionEffect(const std::vector<Token>& tokens);
bool hasTopLevelWord(QStringView word, const std::vector<Token>& tokens);

// Part two: rewriting and change previews.
LimitedText limited(QStringView text, int limit, std::optional<Dialect> dialect = std::nullopt);
std::optional<Mutation> mutation(QStringView text, std::optional<Dialect> dialect = std::nullopt);
std::optional<QString> countQuery(const Mutation& mutation);
std::optional<QString> snapshotQuery(const Mutation& mutation, int limit);
// The tokens' ranges must index into `statement`.
std::optional<QString> tableName(QStringView keyword, const std::vector<Token>& tokens);
QString whereClause(const std::vector<Token>& tokens, QStringView statement);

// Keyword sets (upper case; built once on first use).
const SqlWordSet& readLeadWords();
const SqlWordSet& writeLeadWords();
const SqlWordSet& destructiveLeadWords();
const SqlWordSet& dangerousFunctions();
const SqlWordSet& stateFunctions();
const SqlWordSet& nonFunctionKeywords();
const SqlWordSet& knownFunctions();
const SqlWordSet& tableModifiers();
const SqlWordSet& whereEndWords();

} // namespace tmk::SQLInspector
