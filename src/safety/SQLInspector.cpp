/*
 * Judges SQL text by its tokens, without a full parse: how strong its effect is, whether it is
 * refused, and how it can be previewed or given a row limit. Calls that take raw text lex it and
 * pass the tokens to helpers that look at the lead word, a few marked words and function calls.
 * For verdicts, limits and previews, text that can be read in more than one way gets extra care:
 * verdicts keep the stronger reading, while limits and previews are given up when the readings
 * disagree. Lexer tokens hold views into the text, so the text must outlive them.
 */
#include "safety/SQLInspector.h"

#include "safety/SqlLexer.h"

#include <algorithm>
#include <climits>
#include <span>

namespace tmk::SQLInspector {

// In classifyTokens most of these have a branch of their own before this set is asked: SELECT,
// VALUES and TABLE also get their function calls checked, and EXPLAIN is unwrapped. A word added
// here without such a branch is rated Read with no look at the calls in the statement.
const SqlWordSet& readLeadWords()
{
    static const SqlWordSet words{
        "SELECT", "SHOW", "DESCRIBE", "DESC", "EXPLAIN", "VALUES", "TABLE",
    };
    return words;
}

// In classifyTokens an unknown lead word is rated Write too, so membership here changes the reason
// shown, not the strength. Earlier branches take some of these words first: DO is rated
// Destructive, and so is COPY with PROGRAM at the top level.
const SqlWordSet& writeLeadWords()
{
    static const SqlWordSet words{
        "INSERT", "UPDATE", "REPLACE", "MERGE", "UPSERT", "CALL", "DO", "LOAD", "COPY", "SET",
        "BEGIN", "COMMIT", "START", "SAVEPOINT", "LOCK", "UNLOCK", "ANALYZE", "OPTIMIZE",
        "VACUUM", "REINDEX", "CLUSTER", "REFRESH", "COMMENT", "USE",
    };
    return words;
}

// DELETE has its own branch before this set is consulted, so in classifyTokens a DELETE with a
// WHERE is rated Write despite being listed.
const SqlWordSet& destructiveLeadWords()
{
    static const SqlWordSet words{
        "DROP", "TRUNCATE", "ALTER", "CREATE", "RENAME", "GRANT", "REVOKE", "DELETE", "KILL",
        "SHUTDOWN", "RESET", "PURGE", "FLUSH", "ROLLBACK", "DISCARD", "REASSIGN", "SECURITY",
        "IMPORT",
    };
    return words;
}

// A call to one of these makes the statement Destructive even inside a plain SELECT, and
// functionCheck looks here before any other list.
const SqlWordSet& dangerousFunctions()
{
    static const SqlWordSet words{
        "PG_TERMINATE_BACKEND", "PG_CANCEL_BACKEND", "PG_DROP_REPLICATION_SLOT",
        "PG_RELOAD_CONF", "PG_ROTATE_LOGFILE", "PG_PROMOTE", "LO_UNLINK", "LO_IMPORT",
        "LO_EXPORT", "DBLINK_EXEC", "PG_FILE_WRITE", "PG_FILE_UNLINK", "PG_FILE_RENAME",
        "PG_TRUNCATE_VISIBILITY_MAP",
    };
    return words;
}

// These raise a SELECT to Write. An unlisted, unknown function does the same, so the gain is the
// clearer reason, and that a listed name stays Write even if it is also added to the known
// functions.
const SqlWordSet& stateFunctions()
{
    static const SqlWordSet words{
        "SETVAL", "NEXTVAL", "SET_CONFIG", "PG_READ_FILE", "PG_READ_BINARY_FILE", "PG_LS_DIR",
        "LOAD_FILE",
    };
    return words;
}

// Words that can stand directly before "(" without being a call, as in id IN (1, 2) or FROM
// (SELECT 1). If one is absent here and from the known functions, an ordinary read that uses it is
// rated Write.
const SqlWordSet& nonFunctionKeywords()
{
    static const SqlWordSet words{
        "IN", "EXISTS", "FROM", "JOIN", "AS", "OVER", "VALUES", "AND", "OR", "NOT", "ON",
        "WHERE", "SELECT", "ANY", "ALL", "SOME", "LATERAL", "USING", "WITH", "FILTER", "WITHIN",
        "HAVING", "WHEN", "THEN", "ELSE", "CASE", "BY", "UNION", "INTERSECT", "EXCEPT", "IS",
        "LIKE", "BETWEEN", "OFFSET", "LIMIT", "SET", "RETURNING", "PARTITION", "ROWS", "RANGE",
        "DISTINCT", "MATERIALIZED", "RECURSIVE", "INTO", "TABLE",
    };
    return words;
}

// Calls to these leave a SELECT at Read. Adding a name lowers the verdict on each statement that
// calls it, so a name belongs here only if the call changes nothing on any supported server.
const SqlWordSet& knownFunctions()
{
    static const SqlWordSet words{
        "COUNT", "SUM", "AVG", "MIN", "MAX", "COALESCE", "IFNULL", "ISNULL", "NULLIF", "NVL",
        "IF", "IIF", "GREATEST", "LEAST", "CAST", "CONVERT", "TRY_CAST", "CONCAT", "CONCAT_WS",
        "LOWER", "UPPER", "LCASE", "UCASE", "LENGTH", "CHAR_LENGTH", "CHARACTER_LENGTH",
        "OCTET_LENGTH", "BIT_LENGTH", "SUBSTR", "SUBSTRING", "SUBSTRING_INDEX", "TRIM", "LTRIM",
        "RTRIM", "BTRIM", "REPLACE", "REVERSE", "REPEAT", "LPAD", "RPAD", "LEFT", "RIGHT",
        "POSITION", "LOCATE", "INSTR", "STRPOS", "SPLIT_PART", "INITCAP", "ASCII", "CHR",
        "CHAR", "HEX", "UNHEX", "MD5", "SHA1", "SHA2", "CRC32", "TO_BASE64", "FROM_BASE64",
        "ENCODE", "DECODE", "FORMAT", "QUOTE", "QUOTE_IDENT", "QUOTE_LITERAL", "REGEXP_REPLACE",
        "REGEXP_MATCHES", "REGEXP_LIKE", "REGEXP_SUBSTR", "REGEXP_INSTR",
        "REGEXP_SPLIT_TO_ARRAY", "STRING_TO_ARRAY", "ARRAY_TO_STRING", "TRANSLATE", "SOUNDEX",
        "ROUND", "FLOOR", "CEIL", "CEILING", "ABS", "MOD", "POWER", "POW", "SQRT", "EXP", "LN",
        "LOG", "LOG10", "LOG2", "SIGN", "TRUNC", "TRUNCATE_NUM", "RANDOM", "RAND", "PI", "DIV",
        "WIDTH_BUCKET", "TO_NUMBER", "TO_CHAR", "TO_DATE", "TO_TIMESTAMP", "NOW",
        "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "LOCALTIME", "LOCALTIMESTAMP",
        "SYSDATE", "CURDATE", "CURTIME", "UTC_TIMESTAMP", "DATE", "TIME", "DATETIME",
        "TIMESTAMP", "YEAR", "MONTH", "DAY", "DAYOFWEEK", "DAYOFYEAR", "DAYNAME", "MONTHNAME",
        "WEEK", "WEEKDAY", "HOUR", "MINUTE", "SECOND", "QUARTER", "EXTRACT", "DATE_PART",
        "DATE_TRUNC", "DATE_FORMAT", "STR_TO_DATE", "DATE_ADD", "DATE_SUB", "DATEDIFF",
        "TIMESTAMPDIFF", "TIMESTAMPADD", "ADDDATE", "SUBDATE", "UNIX_TIMESTAMP",
        "FROM_UNIXTIME", "LAST_DAY", "MAKEDATE", "MAKE_DATE", "MAKE_TIMESTAMP", "AGE",
        "TIMEZONE", "CONVERT_TZ", "STRFTIME", "JULIANDAY", "UNIXEPOCH", "INTERVAL",
        "JSON_EXTRACT", "JSON_UNQUOTE", "JSON_OBJECT", "JSON_ARRAY", "JSON_ARRAYAGG",
        "JSON_OBJECTAGG", "JSON_CONTAINS", "JSON_LENGTH", "JSON_KEYS", "JSON_VALUE",
        "JSON_QUERY", "JSON_TYPE", "JSON_VALID", "JSON_AGG", "JSONB_AGG", "JSON_BUILD_OBJECT",
        "JSONB_BUILD_OBJECT", "JSON_BUILD_ARRAY", "JSONB_BUILD_ARRAY", "TO_JSON", "TO_JSONB",
        "ROW_TO_JSON", "JSON_EACH", "JSONB_EACH", "JSON_ARRAY_LENGTH", "JSONB_ARRAY_LENGTH",
        "JSON_EXTRACT_PATH", "JSONB_EXTRACT_PATH", "JSON_EXTRACT_PATH_TEXT",
        "JSONB_EXTRACT_PATH_TEXT", "JSONB_PRETTY", "JSON_GROUP_ARRAY", "JSON_GROUP_OBJECT",
        "ARRAY_AGG", "STRING_AGG", "GROUP_CONCAT", "ARRAY_LENGTH", "CARDINALITY", "UNNEST",
        "ARRAY", "GENERATE_SERIES", "BOOL_AND", "BOOL_OR", "EVERY", "STDDEV", "STDDEV_POP",
        "STDDEV_SAMP", "VARIANCE", "VAR_POP", "VAR_SAMP", "PERCENTILE_CONT", "PERCENTILE_DISC",
        "MODE", "MEDIAN", "TOTAL", "ROW_NUMBER", "RANK", "DENSE_RANK", "PERCENT_RANK",
        "CUME_DIST", "NTILE", "LAG", "LEAD", "FIRST_VALUE", "LAST_VALUE", "NTH_VALUE", "UUID",
        "GEN_RANDOM_UUID", "UUID_GENERATE_V4", "VERSION", "DATABASE", "SCHEMA",
        "CURRENT_DATABASE", "CURRENT_SCHEMA", "CURRENT_USER", "SESSION_USER", "USER",
        "CONNECTION_ID", "LAST_INSERT_ID", "ROW_COUNT", "FOUND_ROWS", "TYPEOF", "PG_TYPEOF",
        "SQLITE_VERSION", "PG_SIZE_PRETTY", "PG_TOTAL_RELATION_SIZE", "PG_RELATION_SIZE",
        "PG_TABLE_SIZE", "PG_INDEXES_SIZE", "PG_DATABASE_SIZE", "PG_POSTMASTER_START_TIME",
        "PG_BACKEND_PID", "OBJ_DESCRIPTION", "COL_DESCRIPTION", "FORMAT_TYPE", "PG_GET_VIEWDEF",
        "PG_GET_INDEXDEF", "PG_GET_CONSTRAINTDEF", "PG_GET_FUNCTIONDEF",
        "PG_GET_SERIAL_SEQUENCE", "HAS_TABLE_PRIVILEGE", "INET_ATON", "INET_NTOA", "BIN", "OCT",
        "CONV", "FIELD", "ELT", "FIND_IN_SET", "DECIMAL", "NUMERIC", "VARCHAR", "NVARCHAR",
        "VARBINARY", "BINARY", "FLOAT", "DOUBLE", "BIT", "BIT_AND", "BIT_OR", "BIT_XOR",
        "ANY_VALUE", "ROW", "POINT", "ST_ASTEXT", "ST_DISTANCE",
    };
    return words;
}

// Words that may stand between the verb and the table name; tableNameIn skips them, so UPDATE
// IGNORE t SET a = 1 gives t.
const SqlWordSet& tableModifiers()
{
    static const SqlWordSet words{"IGNORE", "LOW_PRIORITY", "QUICK", "ONLY"};
    return words;
}

// Clauses that may follow the condition of an UPDATE or DELETE; at the top level they end the text
// that whereClauseIn returns.
const SqlWordSet& whereEndWords()
{
    static const SqlWordSet words{"ORDER", "LIMIT", "RETURNING"};
    return words;
}

QString effectName(Effect effect)
{
    switch (effect) {
    case Effect::Read:
        return QStringLiteral("read");
    case Effect::Write:
        return QStringLiteral("write");
    case Effect::Destructive:
        return QStringLiteral("destructive");
    }
    // A value outside the enum is named a write, not a read, matching the fallback in riskOf.
    return QStringLiteral("write");
}

Risk riskOf(Effect effect)
{
    switch (effect) {
    case Effect::Read:
        return Risk::Read;
    case Effect::Write:
        return Risk::Write;
    case Effect::Destructive:
        return Risk::Destructive;
    }
    return Risk::Write;
}

QString verbName(Mutation::Verb verb)
{
    switch (verb) {
    case Mutation::Verb::Insert:
        return QStringLiteral("insert");
    case Mutation::Verb::Update:
        return QStringLiteral("update");
    case Mutation::Verb::Delete:
        return QStringLiteral("delete");
    }
    return QStringLiteral("insert");
}

namespace {

using Kind = Token::Kind;
using Lexed = SqlLexer::Token;
using Tokens = std::span<const Lexed>;

struct Span {
    size_t begin;
    size_t end; // token indices, half-open
};

inline bool isWord(const Lexed& t) { return t.kind == Kind::Word; }
inline bool isSymbol(const Lexed& t, char16_t c)
{
    // Exactly one character must match, so a symbol token of several characters is not mistaken
    // for its first one.
    return t.kind == Kind::Symbol && t.text.size() == 1 && t.text[0] == c;
}
// The second argument must be given in upper case; the token may be in any ASCII case. A quoted
// identifier is not a Word, so "where" in quotes doesn't match WHERE.
inline bool wordIs(const Lexed& t, QStringView upper) { return isWord(t) && sqlEqualsAsciiUpper(t.text, upper); }
inline bool isTopSeparator(const Lexed& t) { return t.depth == 0 && isSymbol(t, u';'); }

// Only PostgreSQL and MySQL servers have a setting that flips the backslash reading; the
// dialect-blind reading gets the same second look.
inline bool hasOtherReading(std::optional<Dialect> dialect)
{
    return !dialect || *dialect != Dialect::SQLite;
}

// Cuts at semicolons outside parentheses and drops empty pieces, so every span holds at least one
// token, which spanText relies on. For the tokens ; ; a ; b the spans are [2, 3) and [4, 5).
std::vector<Span> splitStatements(Tokens toks)
{
    std::vector<Span> out;
    size_t start = 0;
    for (size_t i = 0; i < toks.size(); ++i) {
        if (isTopSeparator(toks[i])) {
            if (i > start)
                out.push_back({start, i});
            start = i + 1;
        }
    }
    if (toks.size() > start)
        out.push_back({start, toks.size()});
    return out;
}

// The views in the result point into the strings of the given tokens, so those must outlive it.
// Lexer flags that a public token doesn't carry, such as unterminated, keep their default values.
std::vector<Lexed> fromPublic(const std::vector<Token>& tokens)
{
    std::vector<Lexed> out;
    out.reserve(tokens.size());
    for (const Token& t : tokens) {
        Lexed l;
        l.kind = t.kind;
        l.text = t.text;
        l.begin = t.range.begin;
        l.end = t.range.end;
        l.depth = t.depth;
        out.push_back(l);
    }
    return out;
}

Inspection verdict(Effect effect, QString keyword, QString reason)
{
    return Inspection{effect, std::move(keyword), 1, std::move(reason)};
}

// Words whose presence anywhere in a statement the rules ask about; the index is the bit.
enum : uint32_t {
    // Bits 0 to 15 follow the order of markedWords, so the two lists must be changed together. The
    // bits from 16 up have no word of their own; marksOf derives them from depth or from the words
    // that follow.
    HasDelete = 1u << 0,
    HasTruncate = 1u << 1,
    HasDrop = 1u << 2,
    HasUpdate = 1u << 3,
    HasInsert = 1u << 4,
    HasMerge = 1u << 5,
    HasAnalyze = 1u << 6,
    HasAnalyse = 1u << 7,
    HasInto = 1u << 8,
    HasOutfile = 1u << 9,
    HasDumpfile = 1u << 10,
    HasFor = 1u << 11,
    HasShare = 1u << 12,
    HasWhere = 1u << 13,
    HasProgram = 1u << 14,
    HasLock = 1u << 15,
    TopInto = 1u << 16,
    TopWhere = 1u << 17,
    TopProgram = 1u << 18,
    LockInShareMode = 1u << 19,
};

const SqlWordSet& markedWords()
{
    static const SqlWordSet words{"DELETE", "TRUNCATE", "DROP", "UPDATE", "INSERT", "MERGE", "ANALYZE", "ANALYSE",
                                  "INTO", "OUTFILE", "DUMPFILE", "FOR", "SHARE", "WHERE", "PROGRAM", "LOCK"};
    return words;
}

// The marks of one token. The end bound keeps the look-ahead for LOCK IN SHARE MODE inside the
// statement. Quoted identifiers and strings give no marks, so a column quoted as "delete" doesn't
// count.
uint32_t marksOf(Tokens toks, size_t i, size_t end)
{
    const Lexed& t = toks[i];
    if (!isWord(t))
        return 0;
    const int index = markedWords().indexOf(t.text);
    if (index < 0)
        return 0;
    // INTO is the ninth word, at index 8, which gives 1 << 8, the value of HasInto.
    uint32_t bits = 1u << index;
    if (t.depth == 0) {
        if (bits == HasInto)
            bits |= TopInto;
        else if (bits == HasWhere)
            bits |= TopWhere;
        else if (bits == HasProgram)
            bits |= TopProgram;
    }
    if (bits == HasLock && i + 3 < end && wordIs(toks[i + 1], u"IN") && wordIs(toks[i + 2], u"SHARE")
        && wordIs(toks[i + 3], u"MODE"))
        bits |= LockInShareMode;
    return bits;
}

// Strips the outer quotes and turns doubled quotes back into one, so that a quoted function name
// is compared by its real spelling: "a""b" becomes a"b. Bracketed names are returned as they stand
// between the brackets.
QString unquotedName(QStringView quoted)
{
    if (quoted.size() < 2)
        return quoted.toString();
    const QChar open = quoted.front();
    const QStringView inner = quoted.sliced(1, quoted.size() - 2);
    if (open == u'[')
        return inner.toString();
    QString name = inner.toString();
    const QString twice = QString(open) + open;
    name.replace(twice, QString(open));
    return name;
}

// Calls are a word, or a closed quoted identifier, directly followed by "(". A dangerous
// call anywhere wins; otherwise the first call that may change something.
std::optional<Inspection> functionCheck(Tokens toks, size_t begin, size_t end)
{
    std::optional<Inspection> firstWrite;
    for (size_t i = begin; i + 1 < end; ++i) {
        const Lexed& t = toks[i];
        const bool quoted = t.kind == Kind::Identifier && !t.unterminated;
        // The name directly before the parenthesis decides, so a schema prefix doesn't hide a
        // call: in pg_catalog.pg_promote() the token tested is pg_promote.
        if (!(isWord(t) || quoted) || !isSymbol(toks[i + 1], u'('))
            continue;
        QString unquoted;
        QStringView name = t.text;
        if (quoted) {
            unquoted = unquotedName(t.text);
            name = unquoted;
        }
        if (dangerousFunctions().contains(name))
            return verdict(Effect::Destructive, sqlAsciiUpper(name),
                           name.toString() + QStringLiteral(" changes the server or data"));
        // The scan goes on after the first write, because a dangerous call further right must
        // still win: SELECT f(), pg_promote() is Destructive although f comes first.
        if (firstWrite)
            continue;
        if (stateFunctions().contains(name))
            firstWrite = verdict(Effect::Write, sqlAsciiUpper(name),
                                 name.toString() + QStringLiteral(" changes state or reads server files"));
        else if (!nonFunctionKeywords().contains(name) && !knownFunctions().contains(name))
            firstWrite = verdict(Effect::Write, sqlAsciiUpper(name),
                                 QStringLiteral("Calls ") + name.toString() + QStringLiteral("(), which may change data"));
    }
    return firstWrite;
}

// Tests for writes hidden in a SELECT, then falls back to its function calls. The flag is set only
// when the calls were really checked; on the earlier returns the caller still has to look for
// dangerous ones.
Inspection selectVerdict(Tokens toks, size_t begin, size_t end, uint32_t marks, bool* checkedFunctions)
{
    // Comes before the top-level INTO test, which would also match INTO OUTFILE and report a new
    // table instead of a file.
    if ((marks & HasInto) && (marks & (HasOutfile | HasDumpfile)))
        return verdict(Effect::Write, QStringLiteral("SELECT INTO"), QStringLiteral("Writes a file on the server"));
    // The words need not be adjacent, so FOR NO KEY UPDATE is caught too. The price is that a
    // query holding both words for other reasons is rated Write.
    if (((marks & HasFor) && (marks & (HasUpdate | HasShare))) || (marks & LockInShareMode))
        return verdict(Effect::Write, QStringLiteral("SELECT FOR UPDATE"), QStringLiteral("Locks rows"));
    if (marks & TopInto)
        return verdict(Effect::Write, QStringLiteral("SELECT INTO"), QStringLiteral("Creates a table"));
    *checkedFunctions = true;
    if (auto found = functionCheck(toks, begin, end))
        return *found;
    return verdict(Effect::Read, QStringLiteral("SELECT"), QStringLiteral("Read"));
}

// Returns the end index when there is no word. Skipping other tokens lets a parenthesized query
// such as (SELECT 1) be judged by SELECT.
size_t firstWord(Tokens toks, size_t from, size_t end)
{
    while (from < end && !isWord(toks[from]))
        ++from;
    return from;
}

// The verdict on the tokens [begin, end) as one statement.
Inspection classifyTokens(Tokens toks, size_t begin, size_t end)
{
    size_t lead = firstWord(toks, begin, end);
    // Also reached for an empty range, so classify rates empty text as Write, while inspect
    // reports it as an empty Read.
    if (lead == end)
        return verdict(Effect::Write, QStringLiteral("?"), QStringLiteral("Not recognised"));

    uint32_t marks = 0;
    if (wordIs(toks[lead], u"EXPLAIN")) {
        // EXPLAIN ANALYZE runs the explained statement. Chains of EXPLAIN are walked in a
        // loop over marks kept per suffix, so no input nests or rescans.
        std::vector<uint32_t> suffix(end - begin + 1, 0);
        // Built from the back, so each entry holds the marks of everything from that token to the
        // end. Dropping an EXPLAIN prefix then costs one lookup instead of another scan.
        for (size_t i = end; i-- > begin;)
            suffix[i - begin] = suffix[i - begin + 1] | marksOf(toks, i, end);
        size_t start = begin;
        while (wordIs(toks[lead], u"EXPLAIN")) {
            // Without ANALYZE the statement is planned but not run, so EXPLAIN DELETE FROM t is a
            // Read. The word counts wherever it appears after the start, which errs toward judging
            // the explained statement.
            if (!(suffix[start - begin] & (HasAnalyze | HasAnalyse)))
                return verdict(Effect::Read, QStringLiteral("EXPLAIN"), QStringLiteral("Read"));
            size_t explained = lead + 1;
            // Steps over the options to the explained statement. In EXPLAIN (ANALYZE, VERBOSE)
            // DELETE FROM t the parentheses are symbols and the options lie deeper than depth 0,
            // so the loop stops at DELETE.
            for (; explained < end; ++explained) {
                const Lexed& t = toks[explained];
                if (t.kind == Kind::Symbol || t.depth != 0)
                    continue;
                if (isWord(t)
                    && (sqlEqualsAsciiUpper(t.text, u"EXPLAIN") || sqlEqualsAsciiUpper(t.text, u"ANALYZE")
                        || sqlEqualsAsciiUpper(t.text, u"ANALYSE") || sqlEqualsAsciiUpper(t.text, u"VERBOSE")
                        || sqlEqualsAsciiUpper(t.text, u"FORMAT")))
                    continue;
                break;
            }
            if (explained == end)
                return verdict(Effect::Read, QStringLiteral("EXPLAIN"), QStringLiteral("Read"));
            start = explained;
            lead = firstWord(toks, start, end);
            if (lead == end)
                return verdict(Effect::Write, QStringLiteral("?"), QStringLiteral("Not recognised"));
        }
        // Marks in front of the explained statement must not count for it. EXPLAIN ANALYZE DELETE
        // FROM t takes the suffix from index 2, which has no top-level WHERE, and ends up
        // Destructive.
        marks = suffix[start - begin];
        begin = start;
    } else {
        for (size_t i = begin; i < end; ++i)
            marks |= marksOf(toks, i, end);
    }

    const QStringView word = toks[lead].text;
    const QString upper = sqlAsciiUpper(word);
    bool checkedFunctions = false;
    Inspection v;
    // The words are looked for at any depth, because a data-changing part of a WITH sits inside
    // parentheses. Deleting words are tested first so that the stronger verdict wins when both
    // kinds occur.
    if (upper == u"WITH") {
        if (marks & (HasDelete | HasTruncate | HasDrop))
            v = verdict(Effect::Destructive, QStringLiteral("WITH"), QStringLiteral("WITH that deletes data"));
        else if (marks & (HasUpdate | HasInsert | HasMerge))
            v = verdict(Effect::Write, QStringLiteral("WITH"), QStringLiteral("WITH that changes data"));
        else
            v = selectVerdict(toks, begin, end, marks, &checkedFunctions);
    } else if (upper == u"SELECT") {
        v = selectVerdict(toks, begin, end, marks, &checkedFunctions);
    } else if (upper == u"VALUES" || upper == u"TABLE") {
        checkedFunctions = true;
        if (auto found = functionCheck(toks, begin, end))
            v = *found;
        else
            v = verdict(Effect::Read, upper, QStringLiteral("Read"));
    } else if (readLeadWords().contains(upper)) {
        v = verdict(Effect::Read, upper, QStringLiteral("Read"));
    } else if (upper == u"PREPARE" || upper == u"EXECUTE" || upper == u"EXEC" || upper == u"DO") {
        v = verdict(Effect::Destructive, upper, QStringLiteral("Runs SQL that can't be checked in advance"));
    } else if (upper == u"COPY" && (marks & TopProgram)) {
        v = verdict(Effect::Destructive, upper, QStringLiteral("Runs a program on the database server"));
    } else if (upper == u"UPDATE") {
        // Only a WHERE outside parentheses limits the rows: in UPDATE t SET a = (SELECT b FROM c
        // WHERE d = 1) the WHERE belongs to the subquery, so every row changes and the verdict is
        // Destructive.
        v = (marks & TopWhere)
            ? verdict(Effect::Write, upper, QStringLiteral("Changes rows"))
            : verdict(Effect::Destructive, upper, QStringLiteral("UPDATE without WHERE changes every row"));
    } else if (upper == u"DELETE") {
        v = (marks & TopWhere)
            ? verdict(Effect::Write, upper, QStringLiteral("Deletes rows"))
            : verdict(Effect::Destructive, upper, QStringLiteral("DELETE without WHERE removes every row"));
    } else if (destructiveLeadWords().contains(upper)) {
        v = verdict(Effect::Destructive, upper, upper + QStringLiteral(" changes structure or permissions"));
    } else if (writeLeadWords().contains(upper)) {
        v = verdict(Effect::Write, upper, QStringLiteral("Changes data"));
    } else {
        v = verdict(Effect::Write, upper, QStringLiteral("Not recognised, treated as a change"));
    }

    // A change that also calls a dangerous function is as strong as the call.
    if (v.effect == Effect::Write && !checkedFunctions) {
        // Only a Destructive finding is taken over. In INSERT INTO t (a) the table name before its
        // column list looks like a call, and its Write finding would replace the proper reason
        // with a misleading one. SELECT pg_promote() INTO t is raised here, since INTO returned
        // before the calls were checked.
        if (auto found = functionCheck(toks, begin, end); found && found->effect == Effect::Destructive) {
            v.effect = Effect::Destructive;
            v.reason = found->reason;
        }
    }
    return v;
}

bool spanHas(Tokens toks, Span s, bool Lexed::*flag)
{
    for (size_t i = s.begin; i < s.end; ++i) {
        if (toks[i].*flag)
            return true;
    }
    return false;
}

// The source text from the first token of the span to the end of its last; the span must not be
// empty. Token offsets count from the start of the whole text, so the text must be the one that
// was lexed.
QStringView spanText(QStringView text, Tokens toks, Span s)
{
    return text.sliced(toks[s.begin].begin, toks[s.end - 1].end - toks[s.begin].begin);
}

// The stronger of the verdicts on a statement's two backslash readings.
Inspection classifyStatement(QStringView text, Tokens toks, Span s, std::optional<Dialect> dialect)
{
    Inspection v = classifyTokens(toks, s.begin, s.end);
    bool flips = spanHas(toks, s, &Lexed::backslashBeforeQuote);
    // A statement cut from inside a "/*!…*/" body reads differently on its own; judge it
    // as classify would see it too.
    if (spanHas(toks, s, &Lexed::executable)) {
        // The piece is lexed alone, without the comment opener that preceded it, and the stronger
        // verdict is kept. This reading may also reveal a backslash before a quote, which then
        // calls for the flipped reading below.
        const SqlLexer::Result own = SqlLexer::lex(spanText(text, toks, s), dialect);
        Inspection w = classifyTokens(own.tokens, 0, own.tokens.size());
        if (w.effect > v.effect)
            v = std::move(w);
        flips = flips || own.backslashBeforeQuote;
    }
    if (hasOtherReading(dialect) && flips) {
        // The last argument swaps the meaning of a backslash before a quote. Where the string ends
        // decides whether the words after it are data or SQL, so the two readings can differ in
        // strength.
        const SqlLexer::Result other = SqlLexer::lex(spanText(text, toks, s), dialect, true);
        Inspection w = classifyTokens(other.tokens, 0, other.tokens.size());
        if (w.effect > v.effect)
            v = std::move(w);
    }
    return v;
}

// The verdict is meaningful only once count is above zero; until then kept holds no judged
// statement.
struct WholeVerdict {
    Inspection kept;
    size_t count = 0;
};

// Adds one reading of the text to the result, so it can run twice on the same object. On equal
// strength the earlier statement's verdict stays. Without the second look each statement is judged
// just as the given tokens read.
void judgeStatements(QStringView text, Tokens toks, std::optional<Dialect> dialect, bool secondLook,
                     WholeVerdict& out)
{
    const std::vector<Span> spans = splitStatements(toks);
    for (const Span& s : spans) {
        Inspection v = secondLook ? classifyStatement(text, toks, s, dialect) : classifyTokens(toks, s.begin, s.end);
        if (out.count == 0 || v.effect > out.kept.effect)
            out.kept = std::move(v);
        // Marks kept as filled, so that the next statement is compared with it instead of
        // replacing it. The real number is set after the loop: three statements count 1 here and 3
        // at the end.
        if (out.count == 0)
            out.count = 1;
    }
    out.count = std::max(out.count, spans.size());
}

// The first word decides, and words after it are not examined. Returns the message for the caller,
// or nothing when the text isn't refused.
std::optional<QString> refusalFor(Tokens toks)
{
    const size_t lead = firstWord(toks, 0, toks.size());
    if (lead == toks.size())
        return std::nullopt;
    const QString word = sqlAsciiUpper(toks[lead].text);
    if (word == u"USE")
        return QStringLiteral("USE would switch the database for every AI app on this connection. Ask the user to "
                              "add a connection for that database in Tandemark, or name tables as database.table.");
    if (word == u"SET" || word == u"RESET" || word == u"DISCARD")
        return word + QStringLiteral(" changes session settings that other AI apps would inherit, so Tandemark "
                                     "doesn't run it.");
    static const SqlWordSet transactionWords{"BEGIN", "START", "COMMIT", "ROLLBACK", "SAVEPOINT",
                                             "RELEASE", "END", "ABORT", "XA"};
    if (transactionWords.contains(word))
        return QStringLiteral("Tandemark runs each statement on its own and commits it, so transactions can't stay "
                              "open between calls. Send the change as one statement; Tandemark saves an undo point "
                              "for it.");
    if (word == u"LOCK" || word == u"UNLOCK")
        return QStringLiteral("Table locks would outlive this call and block other apps. Tandemark doesn't hold "
                              "locks between calls.");
    return std::nullopt;
}

std::optional<QString> tableNameIn(QStringView keyword, Tokens toks)
{
    size_t i = 0;
    while (i < toks.size() && !wordIs(toks[i], keyword))
        ++i;
    if (i == toks.size())
        return std::nullopt;
    QStringList parts;
    ++i;
    while (i < toks.size()) {
        const Lexed& t = toks[i];
        if (!(isWord(t) || t.kind == Kind::Identifier))
            break;
        // A modifier counts only before the first name part, so in db.ignore the second word is
        // still part of the name.
        if (isWord(t) && parts.isEmpty() && tableModifiers().contains(t.text)) {
            ++i;
            continue;
        }
        parts.append(t.text.toString());
        ++i;
        // A dot means another part follows; without one the name is complete, and an alias after
        // it is left out.
        if (i < toks.size() && isSymbol(toks[i], u'.')) {
            ++i;
            continue;
        }
        break;
    }
    if (parts.isEmpty())
        return std::nullopt;
    if (parts.size() == 1 && i < toks.size() && isSymbol(toks[i], u','))
        return std::nullopt;
    return parts.join(u'.');
}

// The condition ends at the last token before the end word, so a comment that trails it
// never swallows what the preview queries append.
QString whereClauseIn(Tokens toks, QStringView source)
{
    // Depth matters here: a WHERE inside a subquery must not be taken for the condition of the
    // statement.
    size_t where = 0;
    while (where < toks.size() && !(toks[where].depth == 0 && wordIs(toks[where], u"WHERE")))
        ++where;
    if (where == toks.size())
        return QString();
    size_t stop = where + 1;
    while (stop < toks.size() && !(toks[stop].depth == 0 && isWord(toks[stop]) && whereEndWords().contains(toks[stop].text)))
        ++stop;
    // A WHERE with nothing behind it gives an empty string, the same as no WHERE at all.
    if (stop == where + 1)
        return QString();
    // Cut from the source instead of joined from tokens, so spacing and literals stay as written.
    // DELETE FROM t WHERE id = 5 ORDER BY a gives "id = 5".
    const qsizetype from = toks[where].end;
    const qsizetype to = toks[stop - 1].end;
    return source.sliced(from, to - from).trimmed().toString();
}

// Describes a single INSERT, UPDATE or DELETE on one table, for the count and snapshot queries.
// Any shape it can't describe gives nothing.
std::optional<Mutation> mutationIn(QStringView text, Tokens toks)
{
    const std::vector<Span> spans = splitStatements(toks);
    if (spans.size() != 1)
        return std::nullopt;
    const Tokens statement = toks.subspan(spans[0].begin, spans[0].end - spans[0].begin);
    // Table names and joins are looked for among depth 0 tokens only, so a JOIN inside a subquery
    // of the condition doesn't rule the statement out. The condition itself needs the nested
    // tokens and is read from the full statement.
    std::vector<Lexed> top;
    for (const Lexed& t : statement) {
        if (t.depth == 0)
            top.push_back(t);
    }
    for (const Lexed& t : top) {
        // With a second table at the top level, a query on one table with the same condition would
        // not select the same rows.
        if (wordIs(t, u"JOIN") || wordIs(t, u"USING"))
            return std::nullopt;
    }
    const size_t lead = firstWord(top, 0, top.size());
    if (lead == top.size())
        return std::nullopt;
    Mutation m;
    if (wordIs(top[lead], u"UPDATE")) {
        const auto table = tableNameIn(u"UPDATE", top);
        const bool hasSet = std::any_of(top.begin(), top.end(), [](const Lexed& t) { return wordIs(t, u"SET"); });
        if (!table || !hasSet)
            return std::nullopt;
        m.verb = Mutation::Verb::Update;
        m.table = *table;
        m.whereClause = whereClauseIn(statement, text);
    } else if (wordIs(top[lead], u"DELETE")) {
        const auto table = tableNameIn(u"FROM", top);
        if (!table)
            return std::nullopt;
        m.verb = Mutation::Verb::Delete;
        m.table = *table;
        m.whereClause = whereClauseIn(statement, text);
    } else if (wordIs(top[lead], u"INSERT")) {
        const auto table = tableNameIn(u"INTO", top);
        if (!table)
            return std::nullopt;
        m.verb = Mutation::Verb::Insert;
        m.table = *table;
    } else {
        return std::nullopt;
    }
    return m;
}

// Builds the text with a LIMIT after its last token, or gives nothing if the clause doesn't fit.
// The result is a proposal: limitedAs lexes it again before it is used.
std::optional<QString> limitedIn(QStringView text, Tokens toks, int limit)
{
    qsizetype start = 0;
    while (start < text.size() && text[start].isSpace())
        ++start;
    while (start < text.size() && text[start] == u';')
        ++start;
    const size_t lead = firstWord(toks, 0, toks.size());
    if (lead == toks.size())
        return std::nullopt;
    const bool isWith = wordIs(toks[lead], u"WITH");
    if (!isWith && !wordIs(toks[lead], u"SELECT"))
        return std::nullopt;
    bool topSelect = false;
    for (const Lexed& t : toks) {
        if (t.depth != 0 || !isWord(t))
            continue;
        // The rows are already limited, or the result goes elsewhere. Only depth 0 counts, so a
        // LIMIT inside a subquery doesn't keep the outer query from getting one.
        if (wordIs(t, u"LIMIT") || wordIs(t, u"FETCH") || wordIs(t, u"INTO"))
            return std::nullopt;
        topSelect = topSelect || wordIs(t, u"SELECT");
    }
    // A WITH may end in an UPDATE or DELETE, where the appended LIMIT could change which rows are
    // touched; a SELECT at the top level is required.
    if (isWith && !topSelect)
        return std::nullopt;
    size_t last = toks.size();
    // Can't run past the front, because the lead word found above is not a separator. At least one
    // token therefore remains for the tail.
    while (last > 0 && isTopSeparator(toks[last - 1]))
        --last;
    const Lexed& tail = toks[last - 1];
    const int depthAfter = tail.depth + (isSymbol(tail, u'(') ? 1 : 0);
    // An open quote or parenthesis at the end would swallow the clause or place it inside the
    // nested part.
    if (tail.unterminated || depthAfter != 0 || tail.end <= start)
        return std::nullopt;
    // Ending at the last token leaves out semicolons and trailing comments. With a limit of 100,
    // "SELECT a FROM t; -- x" becomes "SELECT a FROM t LIMIT 100".
    return text.sliced(start, tail.end - start).toString() + QStringLiteral(" LIMIT ") + QString::number(limit);
}

// What the appended clause must give: the same statements, ending in LIMIT and the number.
bool endsInLimit(QStringView text, Tokens before, std::optional<Dialect> dialect, bool flipped)
{
    const SqlLexer::Result after = SqlLexer::lex(text, dialect, flipped);
    std::vector<const Lexed*> top;
    for (const Lexed& t : after.tokens) {
        if (t.depth == 0)
            top.push_back(&t);
    }
    // The size test comes first, since with fewer than two tokens the index would wrap around.
    if (top.size() < 2 || !wordIs(*top[top.size() - 2], u"LIMIT") || top.back()->kind != Kind::Number)
        return false;
    // An equal number of statements shows that the added text neither opened nor joined one.
    return splitStatements(after.tokens).size() == splitStatements(before).size();
}

// MySQL and MariaDB run the body of "/*!…*/" and "/*M!…*/"; other servers skip it as a
// comment. Text sent without a dialect may go to either, so it is read both ways.
bool hasVersionComment(QStringView text, std::optional<Dialect> dialect)
{
    return !dialect && (text.contains(u"/*!") || text.contains(u"/*M!"));
}

// The dialect used for the second reading wherever hasVersionComment is true.
constexpr Dialect versionCommentReader = Dialect::MySQL;

// Judges the whole text as one statement without splitting at semicolons, in both backslash
// readings where the dialect has them. The stronger verdict wins.
Inspection classifyAs(QStringView statement, std::optional<Dialect> dialect)
{
    const SqlLexer::Result lexed = SqlLexer::lex(statement, dialect);
    Inspection v = classifyTokens(lexed.tokens, 0, lexed.tokens.size());
    if (hasOtherReading(dialect) && lexed.backslashBeforeQuote) {
        const SqlLexer::Result other = SqlLexer::lex(statement, dialect, true);
        Inspection w = classifyTokens(other.tokens, 0, other.tokens.size());
        if (w.effect > v.effect)
            v = std::move(w);
    }
    v.statementCount = 1;
    return v;
}

Inspection inspectAs(QStringView text, std::optional<Dialect> dialect)
{
    const SqlLexer::Result lexed = SqlLexer::lex(text, dialect);
    WholeVerdict whole;
    judgeStatements(text, lexed.tokens, dialect, true, whole);
    if (whole.count == 0)
        return Inspection{Effect::Read, QString(), 0, QStringLiteral("Empty query")};
    // A backslash before a quote reads two ways depending on server settings: judge the
    // whole text both ways and keep the stronger verdict and the larger count.
    if (hasOtherReading(dialect) && lexed.backslashBeforeQuote) {
        const SqlLexer::Result other = SqlLexer::lex(text, dialect, true);
        // Each statement already had its second look in the first pass. This pass covers the case
        // where the flipped reading moves the boundaries between statements, so one plain look is
        // enough.
        judgeStatements(text, other.tokens, dialect, false, whole);
    }
    // Clamped before the conversion, since the count is a size_t and the field an int.
    whole.kept.statementCount = int(std::min<size_t>(whole.count, INT_MAX));
    return whole.kept;
}

// One reading that calls for a refusal is enough; the flipped one is tried only if the first lets
// the text pass.
std::optional<QString> refusalAs(QStringView text, std::optional<Dialect> dialect)
{
    const SqlLexer::Result lexed = SqlLexer::lex(text, dialect);
    if (auto message = refusalFor(lexed.tokens))
        return message;
    if (hasOtherReading(dialect) && lexed.backslashBeforeQuote)
        return refusalFor(SqlLexer::lex(text, dialect, true).tokens);
    return std::nullopt;
}

LimitedText limitedAs(QStringView text, int limit, std::optional<Dialect> dialect)
{
    const LimitedText unchanged{text.toString(), false};
    const SqlLexer::Result lexed = SqlLexer::lex(text, dialect);
    const std::optional<QString> result = limitedIn(text, lexed.tokens, limit);
    if (!result || !endsInLimit(*result, lexed.tokens, dialect, false))
        return unchanged;
    if (hasOtherReading(dialect) && lexed.backslashBeforeQuote) {
        // Both readings must agree on where the clause goes and what it gives.
        const SqlLexer::Result other = SqlLexer::lex(text, dialect, true);
        // The resulting text is compared, not just whether there is one: the last token may end at
        // another place in the flipped reading, and the clause would then stand elsewhere.
        if (limitedIn(text, other.tokens, limit) != result || !endsInLimit(*result, other.tokens, dialect, true))
            return unchanged;
    }
    return LimitedText{*result, true};
}

std::optional<Mutation> mutationAs(QStringView text, std::optional<Dialect> dialect)
{
    const SqlLexer::Result lexed = SqlLexer::lex(text, dialect);
    // The preview queries run the condition's text before the user answers; when its
    // quotes read two ways, no single check of its calls can clear it.
    if (hasOtherReading(dialect) && lexed.backslashBeforeQuote)
        return std::nullopt;
    return mutationIn(text, lexed.tokens);
}

} // namespace

// Copies the text of each token, so the result doesn't depend on the source staying alive. The
// lexer's flags for unterminated, executable and backslash tokens are not carried over.
std::vector<Token> tokenize(QStringView text, std::optional<Dialect> dialect)
{
    const SqlLexer::Result lexed = SqlLexer::lex(text, dialect);
    std::vector<Token> out;
    out.reserve(lexed.tokens.size());
    for (const Lexed& t : lexed.tokens)
        out.push_back(Token{t.kind, t.text.toString(), Token::Range{t.begin, t.end}, t.depth});
    return out;
}

// Gives the statements without their separating semicolons, in one reading of the text; the
// flipped backslash reading plays no part here.
QStringList statements(QStringView text, std::optional<Dialect> dialect)
{
    const SqlLexer::Result lexed = SqlLexer::lex(text, dialect);
    QStringList out;
    for (const Span& s : splitStatements(lexed.tokens))
        out.append(spanText(text, lexed.tokens, s).trimmed().toString());
    return out;
}

// For one statement that is already cut out; text that may hold several belongs in inspect, which
// splits it first. Text with a version comment and no dialect is also read as MySQL, and the
// stronger verdict is returned.
Inspection classify(QStringView statement, std::optional<Dialect> dialect)
{
    Inspection v = classifyAs(statement, dialect);
    if (hasVersionComment(statement, dialect)) {
        Inspection w = classifyAs(statement, versionCommentReader);
        if (w.effect > v.effect)
            v = std::move(w);
        v.statementCount = 1;
    }
    return v;
}

Inspection inspect(QStringView text, std::optional<Dialect> dialect)
{
    Inspection v = inspectAs(text, dialect);
    if (hasVersionComment(text, dialect)) {
        Inspection w = inspectAs(text, versionCommentReader);
        // Taken before v may be overwritten, so the larger count survives whichever verdict is
        // kept. If the plain reading sees one statement and the MySQL reading two, the result says
        // two.
        const int count = std::max(v.statementCount, w.statementCount);
        if (w.effect > v.effect)
            v = std::move(w);
        v.statementCount = count;
    }
    return v;
}

std::optional<QString> refusal(QStringView text, std::optional<Dialect> dialect)
{
    if (auto message = refusalAs(text, dialect))
        return message;
    if (hasVersionComment(text, dialect))
        return refusalAs(text, versionCommentReader);
    return std::nullopt;
}

std::optional<Inspection> calledFunctionEffect(const std::vector<Token>& tokens)
{
    const std::vector<Lexed> toks = fromPublic(tokens);
    return functionCheck(toks, 0, toks.size());
}

// Folds the word first, so callers may pass any ASCII case. Quoted identifiers and words inside
// parentheses don't match.
bool hasTopLevelWord(QStringView word, const std::vector<Token>& tokens)
{
    const QString upper = sqlAsciiUpper(word);
    return std::any_of(tokens.begin(), tokens.end(), [&](const Token& t) {
        return t.kind == Kind::Word && t.depth == 0 && sqlEqualsAsciiUpper(t.text, upper);
    });
}

LimitedText limited(QStringView text, int limit, std::optional<Dialect> dialect)
{
    LimitedText v = limitedAs(text, limit, dialect);
    // Both readings must agree on where the clause goes.
    if (v.limited && hasVersionComment(text, dialect) && limitedAs(text, limit, versionCommentReader).text != v.text)
        return LimitedText{text.toString(), false};
    return v;
}

std::optional<Mutation> mutation(QStringView text, std::optional<Dialect> dialect)
{
    std::optional<Mutation> m = mutationAs(text, dialect);
    // The whole description must be equal in both readings: verb, table and condition. Otherwise a
    // preview could show rows other than those the server would change.
    if (m && hasVersionComment(text, dialect) && mutationAs(text, versionCommentReader) != m)
        return std::nullopt;
    return m;
}

// An INSERT has no existing rows to count. An empty condition counts the whole table, matching an
// UPDATE or DELETE without WHERE; table t with the condition id = 5 gives SELECT COUNT(*) FROM t
// WHERE id = 5.
std::optional<QString> countQuery(const Mutation& m)
{
    if (m.verb == Mutation::Verb::Insert)
        return std::nullopt;
    QString q = QStringLiteral("SELECT COUNT(*) FROM ") + m.table;
    if (!m.whereClause.isEmpty())
        q += QStringLiteral(" WHERE ") + m.whereClause;
    return q;
}

// Uses the same table and condition as countQuery, but reads the rows themselves and at most the
// given number of them. There is no ORDER BY, so which rows come back beyond that number is up to
// the server.
std::optional<QString> snapshotQuery(const Mutation& m, int limit)
{
    if (m.verb == Mutation::Verb::Insert)
        return std::nullopt;
    QString q = QStringLiteral("SELECT * FROM ") + m.table;
    if (!m.whereClause.isEmpty())
        q += QStringLiteral(" WHERE ") + m.whereClause;
    q += QStringLiteral(" LIMIT ") + QString::number(limit);
    return q;
}

std::optional<QString> tableName(QStringView keyword, const std::vector<Token>& tokens)
{
    const std::vector<Lexed> toks = fromPublic(tokens);
    // The keyword is folded because tableNameIn compares tokens against upper case text.
    return tableNameIn(sqlAsciiUpper(keyword), toks);
}

// The statement must be the very text the tokens were made from, since their offsets are used to
// slice it.
QString whereClause(const std::vector<Token>& tokens, QStringView statement)
{
    const std::vector<Lexed> toks = fromPublic(tokens);
    return whereClauseIn(toks, statement);
}

} // namespace tmk::SQLInspector
