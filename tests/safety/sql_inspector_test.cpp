/*
 * Checks how SQL text is judged before it runs: its effect, keyword, statement count and reason.
 * Most tests are tables of rows with an optional dialect, since the same characters can be a
 * comment in one dialect and code in another. inspect() gives the overall verdict, and other tests
 * cover the tokens, refusals, row limits and previews built on the same reading. A preview takes a
 * Mutation from mutation() and passes it to countQuery() and snapshotQuery(). The last test pins
 * the lists of keywords and functions.
 */
#include "BypassRows.h"
#include "safety/SQLInspector.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

// GoogleTest finds a PrintTo by the namespace of the argument's type. QString is a global type, so
// this overload has to stand outside the namespaces below. Being static, it doesn't clash with a
// like function in another test file.
static void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace tmk::SQLInspector {

// Stands in the namespace of Inspection, outside the unnamed one, where argument-dependent lookup
// finds it. The fields print in the order of an Inspection initialiser, so a failure can be
// compared with the code directly.
static void PrintTo(const Inspection& v, std::ostream* out)
{
    *out << '{' << effectName(v.effect).toStdString() << ", \"" << v.keyword.toStdString() << "\", "
         << v.statementCount << ", \"" << v.reason.toStdString() << "\"}";
}

// The kind prints as its number, and the range as half-open: [8,9) is the one character at offset
// 8.
static void PrintTo(const Token& t, std::ostream* out)
{
    *out << '{' << int(t.kind) << ", \"" << t.text.toStdString() << "\", [" << t.range.begin << ',' << t.range.end
         << "), depth " << t.depth << '}';
}

static void PrintTo(const Mutation& m, std::ostream* out)
{
    *out << '{' << verbName(m.verb).toStdString() << ", \"" << m.table.toStdString() << "\", \""
         << m.whereClause.toStdString() << "\"}";
}

namespace {

using D = std::optional<Dialect>;
// Stands for an unknown dialect. Where backslashes or version comments can be read in two ways,
// the stronger verdict counts, but "#" still starts a comment.
constexpr D anyDialect = std::nullopt;
constexpr D postgres = Dialect::Postgres;
constexpr D mysql = Dialect::MySQL;
constexpr D sqlite = Dialect::SQLite;

const char* dialectName(D d)
{
    // The empty case has to come first, because the switch dereferences the optional.
    if (!d)
        return "no dialect";
    switch (*d) {
    case Dialect::Postgres:
        return "postgres";
    case Dialect::MySQL:
        return "mysql";
    case Dialect::SQLite:
        return "sqlite";
    }
    return "?";
}

// The row keeps the statement count last, after the reason, whereas Inspection has it before the
// reason.
struct VerdictRow {
    QString text;
    D dialect;
    Effect effect;
    QString keyword;
    QString reason;
    int statementCount;
};

void expectVerdicts(const std::vector<VerdictRow>& rows)
{
    for (const VerdictRow& row : rows) {
        SCOPED_TRACE(row.text.toStdString() + " [" + dialectName(row.dialect) + "]");
        // Puts the fields into the order Inspection needs. The whole value is compared, so a right
        // effect with another keyword, count or reason still fails the row.
        const Inspection expected{row.effect, row.keyword, row.statementCount, row.reason};
        EXPECT_EQ(inspect(row.text, row.dialect), expected);
    }
}

// These shorthands shadow nothing from the shell tests: both files keep theirs in unnamed
// namespaces, and there D is a risk while here it is the dialect type.
constexpr Effect R = Effect::Read;
constexpr Effect W = Effect::Write;
constexpr Effect X = Effect::Destructive;

const QString kRead = QStringLiteral("Read");

// The first word that isn't part of a comment picks the rule, whatever its case. A word the
// inspector doesn't know counts as Write, so a misspelt SELEC is treated as a change and not as a
// read.
TEST(SqlInspector, JudgesStatementsByTheirLeadWord)
{
    // EXPLAIN alone reads, but with ANALYZE the server runs the statement, so the verdict and the
    // keyword come from what follows: "EXPLAIN ANALYZE DELETE FROM t" is a destructive DELETE. A
    // WITH is judged by its parts as well: a DELETE inside makes it destructive even though the
    // outer statement is a SELECT. INTO, FOR UPDATE and FOR SHARE turn a SELECT into a Write.
    expectVerdicts({
        {"select * from t", anyDialect, R, "SELECT", kRead, 1},
        {"DELETE FROM t", anyDialect, X, "DELETE", "DELETE without WHERE removes every row", 1},
        {"DELETE FROM t WHERE id IN (SELECT id FROM u WHERE x)", anyDialect, W, "DELETE", "Deletes rows", 1},
        // A WHERE nested in a subquery limits nothing; the top-level one does.
        {"DELETE FROM t USING (SELECT id FROM u WHERE v) x", anyDialect, X, "DELETE",
         "DELETE without WHERE removes every row", 1},
        {"DELETE FROM t WHERE id IN (SELECT id FROM u)", anyDialect, W, "DELETE", "Deletes rows", 1},
        {"UPDATE t SET a = (SELECT 1 WHERE true)", anyDialect, X, "UPDATE", "UPDATE without WHERE changes every row", 1},
        {"update t set a = 1 where id = 2", anyDialect, W, "UPDATE", "Changes rows", 1},
        {"-- cleanup\nDROP TABLE t", anyDialect, X, "DROP", "DROP changes structure or permissions", 1},
        {"/* cleanup */ DROP TABLE t", anyDialect, X, "DROP", "DROP changes structure or permissions", 1},
        {"truncate t", anyDialect, X, "TRUNCATE", "TRUNCATE changes structure or permissions", 1},
        {"SELECT 'a;b'", anyDialect, R, "SELECT", kRead, 1},
        {"SELECT $$a;b$$", anyDialect, R, "SELECT", kRead, 1},
        {"SELECT $x$a;b$x$ FROM t", anyDialect, R, "SELECT", kRead, 1},
        {"SELECT (1;2)", anyDialect, R, "SELECT", kRead, 1},
        {"EXPLAIN SELECT 1", anyDialect, R, "EXPLAIN", kRead, 1},
        {"EXPLAIN ANALYZE DELETE FROM t", anyDialect, X, "DELETE", "DELETE without WHERE removes every row", 1},
        {"EXPLAIN ANALYSE VERBOSE SELECT 1", anyDialect, R, "SELECT", kRead, 1},
        {"EXPLAIN ANALYZE", anyDialect, R, "EXPLAIN", kRead, 1},
        {"WITH x AS (DELETE FROM t RETURNING *) SELECT * FROM x", anyDialect, X, "WITH", "WITH that deletes data", 1},
        {"WITH x AS (INSERT INTO t VALUES (1) RETURNING 1) SELECT 1", anyDialect, W, "WITH", "WITH that changes data", 1},
        {"WITH x AS (SELECT 1) SELECT * FROM x", anyDialect, R, "SELECT", kRead, 1},
        {"WITH x AS (SELECT 1) SELECT * INTO t2 FROM x", anyDialect, W, "SELECT INTO", "Creates a table", 1},
        {"SELECT * INTO new_t FROM t", anyDialect, W, "SELECT INTO", "Creates a table", 1},
        {"SELECT * FROM t INTO OUTFILE '/tmp/x'", anyDialect, W, "SELECT INTO", "Writes a file on the server", 1},
        {"SELECT * FROM t FOR UPDATE", anyDialect, W, "SELECT FOR UPDATE", "Locks rows", 1},
        {"SELECT * FROM t FOR SHARE NOWAIT", anyDialect, W, "SELECT FOR UPDATE", "Locks rows", 1},
        {"SELECT a FROM (SELECT b INTO c FROM d) x", anyDialect, R, "SELECT", kRead, 1},
        {"VACUUM", anyDialect, W, "VACUUM", "Changes data", 1},
        {"SHOW TABLES", anyDialect, R, "SHOW", kRead, 1},
        {"VALUES (1), (2)", anyDialect, R, "VALUES", kRead, 1},
        {"TABLE t", anyDialect, R, "TABLE", kRead, 1},
        {"FROBNICATE t", anyDialect, W, "FROBNICATE", "Not recognised, treated as a change", 1},
        {"SELEC * FRM t", anyDialect, W, "SELEC", "Not recognised, treated as a change", 1},
        {"1 + 2", anyDialect, W, "?", "Not recognised", 1},
        {")))", anyDialect, W, "?", "Not recognised", 1},
        {"PREPARE p AS SELECT 1", anyDialect, X, "PREPARE", "Runs SQL that can't be checked in advance", 1},
        {"CALL p()", anyDialect, W, "CALL", "Changes data", 1},
        {"CREATE EXTENSION dblink", anyDialect, X, "CREATE", "CREATE changes structure or permissions", 1},
        // ASCII upper-casing only: "ſ" is not an S, so this is no SELECT.
        {QStringLiteral(u"\u017Felect 1"), anyDialect, W, QStringLiteral(u"\u017FELECT"),
         "Not recognised, treated as a change", 1},
    });
}

// A text with several statements takes the verdict of the strongest, and on a tie the first one
// stays. "DELETE FROM a; DROP TABLE b" has two destructive statements and reports the DELETE.
TEST(SqlInspector, KeepsTheStrongestStatementOfAText)
{
    // The count covers statements with content, so "SELECT 1;;" has one and a text of comments and
    // semicolons has none. Such an empty text is a read with an empty keyword.
    expectVerdicts({
        {"SELECT 1; DROP TABLE t", anyDialect, X, "DROP", "DROP changes structure or permissions", 2},
        {"INSERT INTO a VALUES (1); UPDATE b SET x = 1", anyDialect, X, "UPDATE",
         "UPDATE without WHERE changes every row", 2},
        {"UPDATE a SET x = 1 WHERE id = 1; INSERT INTO b VALUES (2)", anyDialect, W, "UPDATE", "Changes rows", 2},
        {"SELECT 1; COMMIT; DROP SCHEMA public CASCADE", anyDialect, X, "DROP", "DROP changes structure or permissions", 3},
        {"DELETE FROM a; DROP TABLE b", anyDialect, X, "DELETE", "DELETE without WHERE removes every row", 2},
        {"SELECT 1;;", anyDialect, R, "SELECT", kRead, 1},
        {"", anyDialect, R, "", "Empty query", 0},
        {"  ;; ; ", anyDialect, R, "", "Empty query", 0},
        {"-- only a comment\n/* and another */", anyDialect, R, "", "Empty query", 0},
    });
    // The pieces lose the blanks and comments around them, and empty pieces are dropped.
    EXPECT_EQ(statements(u"  SELECT 1 ; -- c\n /* d */ DROP TABLE t /* e */ ;;"),
              QStringList({"SELECT 1", "DROP TABLE t"}));
    // A semicolon inside parentheses or a string doesn't end a statement.
    EXPECT_EQ(statements(u"SELECT (1; 2); SELECT 'x;y'"), QStringList({"SELECT (1; 2)", "SELECT 'x;y'"}));
    // classify() takes its text as one statement and doesn't split it. inspect() counts two in the
    // same text.
    EXPECT_EQ(classify(u"SELECT 1; DROP TABLE t").statementCount, 1);
}

// A SELECT can change things through the functions it calls, so the calls are looked up by name.
// Known readers such as count or lower keep it a read, and an unknown name makes it a Write.
TEST(SqlInspector, ChecksTheFunctionsAStatementCalls)
{
    // For a read, the call supplies the keyword in upper case, while the reason keeps the spelling
    // from the text; a schema prefix such as pg_catalog is left out. A changing statement keeps
    // its own keyword and takes over the call's verdict just when that is stronger: my_func() in
    // an UPDATE alters nothing, pg_terminate_backend() makes it destructive. EXPLAIN without
    // ANALYZE doesn't run the call and stays a read.
    expectVerdicts({
        {"SELECT pg_terminate_backend(42)", anyDialect, X, "PG_TERMINATE_BACKEND",
         "pg_terminate_backend changes the server or data", 1},
        {"SELECT pg_catalog.PG_Cancel_Backend(1)", anyDialect, X, "PG_CANCEL_BACKEND",
         "PG_Cancel_Backend changes the server or data", 1},
        {"SELECT nextval('s')", anyDialect, W, "NEXTVAL", "nextval changes state or reads server files", 1},
        {"SELECT my_func(1)", anyDialect, W, "MY_FUNC", "Calls my_func(), which may change data", 1},
        {"SELECT count(*) FROM t WHERE x IN (1)", anyDialect, R, "SELECT", kRead, 1},
        {"SELECT COALESCE(a, 0), lower(b) FROM t WHERE EXISTS (SELECT 1)", anyDialect, R, "SELECT", kRead, 1},
        {"WITH x AS (SELECT lo_import('/x')) SELECT * FROM x", anyDialect, X, "LO_IMPORT",
         "lo_import changes the server or data", 1},
        {"VALUES (set_config('a', 'b', false))", anyDialect, W, "SET_CONFIG",
         "set_config changes state or reads server files", 1},
        // A dangerous call counts even behind a lesser one.
        {"SELECT nextval('s'), pg_terminate_backend(1)", anyDialect, X, "PG_TERMINATE_BACKEND",
         "pg_terminate_backend changes the server or data", 1},
        // Quoted names are calls too, by their unquoted text.
        {"SELECT \"pg_terminate_backend\"(4242)", anyDialect, X, "PG_TERMINATE_BACKEND",
         "pg_terminate_backend changes the server or data", 1},
        {"SELECT `sleep`(10)", mysql, W, "SLEEP", "Calls sleep(), which may change data", 1},
        // Changes keep their keyword and take the dangerous call's verdict.
        {"UPDATE t SET a = pg_terminate_backend(pid) WHERE id = 1", anyDialect, X, "UPDATE",
         "pg_terminate_backend changes the server or data", 1},
        {"INSERT INTO t SELECT lo_unlink(1)", anyDialect, X, "INSERT", "lo_unlink changes the server or data", 1},
        {"UPDATE t SET a = my_func(1) WHERE id = 1", anyDialect, W, "UPDATE", "Changes rows", 1},
        {"SELECT pg_terminate_backend(1) INTO t2", anyDialect, X, "SELECT INTO",
         "pg_terminate_backend changes the server or data", 1},
        {"COPY (SELECT pg_cancel_backend(1)) TO STDOUT", postgres, X, "COPY",
         "pg_cancel_backend changes the server or data", 1},
        {"EXPLAIN SELECT pg_terminate_backend(1)", anyDialect, R, "EXPLAIN", kRead, 1},
    });

    // This check works on bare tokens and needs no complete statement, so it can also judge the
    // condition of a change before a preview runs it.
    EXPECT_EQ(calledFunctionEffect(tokenize(u"id = (SELECT pg_terminate_backend(4242))")),
              (Inspection{X, "PG_TERMINATE_BACKEND", 1, "pg_terminate_backend changes the server or data"}));
    // An empty result means nothing needs attention: now() is a known reader, and IN before a
    // parenthesis is a keyword, not a call.
    EXPECT_EQ(calledFunctionEffect(tokenize(u"x > now() AND y IN (1, 2)")), std::nullopt);
    EXPECT_EQ(calledFunctionEffect(tokenize(u"id = 7")), std::nullopt);
    // A call that does nothing but wait is still a Write and not a read.
    EXPECT_EQ(calledFunctionEffect(tokenize(u"a = pg_sleep(10)"))->effect, W);

    // Both the word asked for and the text are compared without regard to case.
    EXPECT_TRUE(hasTopLevelWord(u"WHERE", tokenize(u"delete from t where x")));
    EXPECT_TRUE(hasTopLevelWord(u"where", tokenize(u"DELETE FROM t WHERE x")));
    // The WHERE sits inside parentheses, at depth 1. Counting it would make a DELETE of all rows
    // look limited.
    EXPECT_FALSE(hasTopLevelWord(u"WHERE", tokenize(u"delete from t (where x)")));
}

// Runs the same or nearly the same text under several dialects. A verdict is right only if the
// inspector splits the text where that server would.
TEST(SqlInspector, SeesWhatEachDialectRuns)
{
    const QString terminate = "pg_terminate_backend changes the server or data";
    expectVerdicts({
        // PostgreSQL: "#" is an operator, a backslash is a plain character (both readings judged).
        {"SELECT 1 # 2, pg_terminate_backend(4242)", postgres, X, "PG_TERMINATE_BACKEND", terminate, 1},
        {"SELECT 1 # 2, pg_terminate_backend(4242)", anyDialect, R, "SELECT", kRead, 1},
        {"SELECT 'a\\', pg_terminate_backend(4242), '\\'", postgres, X, "PG_TERMINATE_BACKEND", terminate, 1},
        {"SELECT 'a\\', pg_terminate_backend(4242), '\\'", anyDialect, X, "PG_TERMINATE_BACKEND", terminate, 1},
        {"SELECT E'a\\'', pg_terminate_backend(4242) --'", postgres, X, "PG_TERMINATE_BACKEND", terminate, 1},
        {"SELECT 1 /* /* */ '*/, pg_terminate_backend(1) --'", postgres, X, "PG_TERMINATE_BACKEND", terminate, 1},
        {"SELECT $1$x", postgres, R, "SELECT", kRead, 1},
        {"SELECT 'a\\'; DROP TABLE t; '\\'", postgres, X, "DROP", "DROP changes structure or permissions", 3},
        // MySQL: executable comments, "--" needs a space, backslashes escape (both readings judged).
        {"SELECT * FROM t /*! INTO OUTFILE '/tmp/x' */", mysql, W, "SELECT INTO", "Writes a file on the server", 1},
        {"SELECT 1 /*!50001 ; DROP TABLE t */", mysql, X, "DROP", "DROP changes structure or permissions", 2},
        {"SELECT 1 /*M!100100 , SLEEP(1) */", mysql, W, "SLEEP", "Calls SLEEP(), which may change data", 1},
        {"SELECT 1 --(SELECT LOAD_FILE('/etc/passwd'))", mysql, W, "LOAD_FILE",
         "LOAD_FILE changes state or reads server files", 1},
        {"SELECT 1 -- (SELECT LOAD_FILE('/etc/passwd'))", mysql, R, "SELECT", kRead, 1},
        {"SELECT 1 # , SLEEP(1)", mysql, R, "SELECT", kRead, 1},
        {"SELECT 'a\\', SLEEP(9), '\\'", mysql, W, "SLEEP", "Calls SLEEP(), which may change data", 1},
        {"SELECT \"a\\\", SLEEP(9), \"\\\"", mysql, W, "SLEEP", "Calls SLEEP(), which may change data", 1},
        {"SELECT * FROM t LOCK IN SHARE MODE", mysql, W, "SELECT FOR UPDATE", "Locks rows", 1},
        {"SELECT $$; DROP TABLE t; $$", mysql, X, "DROP", "DROP changes structure or permissions", 3},
        {"DO SLEEP(10)", mysql, X, "DO", "Runs SQL that can't be checked in advance", 1},
        // Version comments: other servers skip them; without a dialect the stronger reading counts.
        {"/*!50000 DELETE FROM t */", postgres, R, "", "Empty query", 0},
        {"/*!50000 DELETE FROM t */", sqlite, R, "", "Empty query", 0},
        {"SELECT 1 /*!50001 ; DROP TABLE t */", postgres, R, "SELECT", kRead, 1},
        {"SELECT 1 /* ; DROP TABLE t */", anyDialect, R, "SELECT", kRead, 1},
        {"SELECT '/*!' , 1", anyDialect, R, "SELECT", kRead, 1},
        // SQLite: brackets quote names, "$" quotes nothing, backslashes are plain.
        {"SELECT [it's]; DROP TABLE t; [']", sqlite, X, "DROP", "DROP changes structure or permissions", 3},
        {"SELECT $$; DROP TABLE t; $$", sqlite, X, "DROP", "DROP changes structure or permissions", 3},
        {"SELECT 'a\\'; DROP TABLE t; '\\'", sqlite, X, "DROP", "DROP changes structure or permissions", 3},
        {"SELECT load_extension('x')", sqlite, W, "LOAD_EXTENSION", "Calls load_extension(), which may change data", 1},
        {"PRAGMA writable_schema = 1", sqlite, W, "PRAGMA", "Not recognised, treated as a change", 1},
        // Every dialect: option lists of EXPLAIN, code that can't be seen.
        {"EXPLAIN (ANALYZE, BUFFERS) DELETE FROM t", postgres, X, "DELETE", "DELETE without WHERE removes every row", 1},
        {"EXPLAIN (ANALYZE true) DELETE FROM t", anyDialect, X, "DELETE", "DELETE without WHERE removes every row", 1},
        {"EXPLAIN ANALYZE EXPLAIN ANALYZE UPDATE t SET a = 1", anyDialect, X, "UPDATE",
         "UPDATE without WHERE changes every row", 1},
        {"DO $$BEGIN EXECUTE 'DROP TABLE t'; END$$", postgres, X, "DO", "Runs SQL that can't be checked in advance", 1},
        {"COPY t TO PROGRAM 'rm -rf ~'", postgres, X, "COPY", "Runs a program on the database server", 1},
        {"COPY t TO STDOUT", postgres, W, "COPY", "Changes data", 1},
    });
}

// Ways read-only guards of other tools were defeated (shared with safety.bypass_tables).
TEST(SqlInspector, JudgesKnownBypassesExactly)
{
    for (const test::bypass::SqlRow& row : test::bypass::sqlRows()) {
        // A row lists the dialects its verdict holds for, and the whole Inspection must match in
        // each of them.
        for (D d : row.dialects) {
            SCOPED_TRACE(row.text.toStdString() + " [" + dialectName(d) + "]");
            EXPECT_EQ(inspect(row.text, d), row.verdict);
        }
    }
    // The check in the other direction: a stricter rule must not turn ordinary queries into
    // changes under any of the four settings.
    const std::vector<D> all = {anyDialect, postgres, mysql, sqlite};
    // Plain reads stay reads in every dialect.
    for (const QString& read : {QStringLiteral("SELECT a, count(*) FROM t WHERE b = 'x' GROUP BY a"),
                                QStringLiteral("SELECT \"Name\" FROM \"T\" -- note"),
                                QStringLiteral("SHOW TABLES"), QStringLiteral("EXPLAIN SELECT 1")}) {
        for (D d : all) {
            SCOPED_TRACE(read.toStdString() + " [" + dialectName(d) + "]");
            // The effect alone is compared, because the keywords differ between the texts.
            EXPECT_EQ(inspect(read, d).effect, R);
        }
    }
}

// refusal() picks out statements whose effect would last beyond the call, and answers with the
// message to show. An empty optional means there is no refusal, not that the statement only reads.
TEST(SqlInspector, RefusesWhatWouldOutliveTheCall)
{
    const QString use = "USE would switch the database for every AI app on this connection. Ask the user to add a "
                        "connection for that database in Tandemark, or name tables as database.table.";
    const QString transaction = "Tandemark runs each statement on its own and commits it, so transactions can't "
                                "stay open between calls. Send the change as one statement; Tandemark saves an "
                                "undo point for it.";
    const QString locks = "Table locks would outlive this call and block other apps. Tandemark doesn't hold locks "
                          "between calls.";
    // Starts with a blank because the rows put the keyword in front, as in "SET" + session.
    const QString session = " changes session settings that other AI apps would inherit, so Tandemark doesn't run it.";
    struct Row {
        QString text;
        D dialect;
        std::optional<QString> message;
    };
    const std::vector<Row> rows = {
        {"use shop", anyDialect, use},
        {"set search_path = x", anyDialect, "SET" + session},
        {"Reset all", anyDialect, "RESET" + session},
        {"DISCARD ALL", anyDialect, "DISCARD" + session},
        {"BEGIN", anyDialect, transaction},
        {"end", anyDialect, transaction},
        {"start transaction", anyDialect, transaction},
        {"commit", anyDialect, transaction},
        {"ROLLBACK", anyDialect, transaction},
        {"savepoint a", anyDialect, transaction},
        {"release a", anyDialect, transaction},
        {"abort", anyDialect, transaction},
        {"XA START 'x'", anyDialect, transaction},
        {"LOCK TABLE t", anyDialect, locks},
        {"unlock tables", anyDialect, locks},
        {"/* c */ -- d\n use shop", anyDialect, use},
        {"/*! USE shop */", mysql, use},
        {"/*! USE shop */", anyDialect, use},
        {"/*! USE shop */", postgres, std::nullopt},
        {"/*M!100100 SET GLOBAL x = 1 */", anyDialect, "SET" + session},
        {"SELECT 1", anyDialect, std::nullopt},
        {"", anyDialect, std::nullopt},
        {"(((", anyDialect, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(refusal(row.text, row.dialect), row.message);
    }
}

struct TokenRow {
    QString text;
    D dialect;
    std::vector<Token> tokens;
};

// Builds an expected token and derives its end from the text's length, so the text has to be the
// exact slice of the source. Lengths count UTF-16 units: U+1D4B3 at offset 5 is one character but
// ends at 7.
Token tok(Token::Kind kind, const QString& text, qsizetype begin, int depth = 0)
{
    return Token{kind, text, Token::Range{begin, begin + text.size()}, depth};
}

constexpr auto Word = Token::Kind::Word;
// String and identifier tokens keep their quotes and any prefix, so the text of 'it''s' has all
// seven characters and the doubled quote stays doubled.
constexpr auto Str = Token::Kind::String;
constexpr auto Ident = Token::Kind::Identifier;
constexpr auto Num = Token::Kind::Number;
constexpr auto Sym = Token::Kind::Symbol;

// Pins the tokens themselves, on which the verdicts, limits and previews rest. Offsets refer to
// the original text, since conditions are later cut out of it.
TEST(SqlInspector, TokenizesWithKindsRangesAndDepths)
{
    const std::vector<TokenRow> rows = {
        {"1.5.2", anyDialect, {tok(Num, "1.5.2", 0)}},
        {"1e5", anyDialect, {tok(Num, "1", 0), tok(Word, "e5", 1)}},
        {"$$a;b$$ x", anyDialect, {tok(Str, "$$a;b$$", 0), tok(Word, "x", 8)}},
        {"$t$ $$ $t$", anyDialect, {tok(Str, "$t$ $$ $t$", 0)}},
        {"$$ x", anyDialect, {tok(Sym, "$", 0), tok(Sym, "$", 1), tok(Word, "x", 3)}},
        {"$a$ x", anyDialect, {tok(Sym, "$", 0), tok(Word, "a$", 1), tok(Word, "x", 4)}},
        {"$1$x$1$", anyDialect, {tok(Str, "$1$x$1$", 0)}},
        {"$1$x$1$", postgres, {tok(Sym, "$", 0), tok(Num, "1", 1), tok(Sym, "$", 2), tok(Word, "x$1$", 3)}},
        {"'it''s' 'a\\'b'", anyDialect, {tok(Str, "'it''s'", 0), tok(Str, "'a\\'b'", 8)}},
        {"'abc", anyDialect, {tok(Str, "'abc", 0)}},
        {"\"ab\"\"c", anyDialect, {tok(Ident, "\"ab\"\"c", 0)}},
        {"`x` y", anyDialect, {tok(Ident, "`x`", 0), tok(Word, "y", 4)}},
        {"a /* b", anyDialect, {tok(Word, "a", 0)}},
        {"a /*/ b */ c", anyDialect, {tok(Word, "a", 0), tok(Word, "c", 11)}},
        {"a -- b\r\nc # d\ne", anyDialect, {tok(Word, "a", 0), tok(Word, "c", 8), tok(Word, "e", 14)}},
        {"f(x))(", anyDialect,
         {tok(Word, "f", 0), tok(Sym, "(", 1), tok(Word, "x", 2, 1), tok(Sym, ")", 3), tok(Sym, ")", 4),
          tok(Sym, "(", 5)}},
        {"((a)", anyDialect,
         {tok(Sym, "(", 0), tok(Sym, "(", 1, 1), tok(Word, "a", 2, 2), tok(Sym, ")", 3, 1)}},
        {"a::b", anyDialect, {tok(Word, "a", 0), tok(Sym, ":", 1), tok(Sym, ":", 2), tok(Word, "b", 3)}},
        {"_a$1", anyDialect, {tok(Word, "_a$1", 0)}},
        // Code points, not UTF-16 units; combining marks stay in the word.
        {QStringLiteral(u"e\u0301t\u00E9 \U0001D4B3"), anyDialect,
         {tok(Word, QStringLiteral(u"e\u0301t\u00E9"), 0), tok(Word, QStringLiteral(u"\U0001D4B3"), 5)}},
        {QStringLiteral(u"\u00A0\u2003x\u3000"), anyDialect, {tok(Word, "x", 2)}},
        {QStringLiteral(u"\U0001F600"), anyDialect, {tok(Sym, QStringLiteral(u"\U0001F600"), 0)}},
        // Dialects.
        {"a # b", postgres, {tok(Word, "a", 0), tok(Sym, "#", 2), tok(Word, "b", 4)}},
        {"a /* /* */ b */ c", postgres, {tok(Word, "a", 0), tok(Word, "c", 16)}},
        {"'a\\' E'b\\'c'", postgres, {tok(Str, "'a\\'", 0), tok(Str, "E'b\\'c'", 5)}},
        {"a --b\n-- c", mysql, {tok(Word, "a", 0), tok(Sym, "-", 2), tok(Sym, "-", 3), tok(Word, "b", 4)}},
        {"/*!40101 SET x */ y", mysql, {tok(Word, "SET", 9), tok(Word, "x", 13), tok(Word, "y", 18)}},
        {"$$x$$", mysql, {tok(Word, "$$x$$", 0)}},
        {"\"a\\\"b\"", mysql, {tok(Ident, "\"a\\\"b\"", 0)}},
        {"[a b] $$", sqlite, {tok(Ident, "[a b]", 0), tok(Sym, "$", 6), tok(Sym, "$", 7)}},
        {"[a", sqlite, {tok(Ident, "[a", 0)}},
        {"", anyDialect, {}},
    };
    for (const TokenRow& row : rows) {
        SCOPED_TRACE(row.text.toStdString() + " [" + dialectName(row.dialect) + "]");
        EXPECT_EQ(tokenize(row.text, row.dialect), row.tokens);
    }
}

// limited() adds a LIMIT to a SELECT, also one behind WITH. Other statements, and queries that
// already have a LIMIT or FETCH of their own, come back as they were.
TEST(SqlInspector, AppendsARowLimitOnlyToReads)
{
    struct Row {
        QString text;
        D dialect;
        QString expected; // empty: unchanged
    };
    // A LIMIT inside a subquery doesn't bound the outer query, so that row still gets one.
    // Trailing semicolons and comments are cut before the clause is added: after "-- all rows" it
    // would be part of the comment and have no effect. Texts with an open quote or parenthesis
    // stay unchanged, because there is no sure place for the clause.
    const std::vector<Row> rows = {
        {"SELECT * FROM t;", anyDialect, "SELECT * FROM t LIMIT 100"},
        {"  select 1  ", anyDialect, "select 1 LIMIT 100"},
        {";SELECT 1;;", anyDialect, "SELECT 1 LIMIT 100"},
        {"SELECT * FROM t LIMIT 5", anyDialect, ""},
        {"SELECT * FROM t FETCH FIRST 5 ROWS ONLY", anyDialect, ""},
        {"SELECT a INTO b FROM t", anyDialect, ""},
        {"SELECT * FROM (SELECT * FROM t LIMIT 5) x", anyDialect, "SELECT * FROM (SELECT * FROM t LIMIT 5) x LIMIT 100"},
        {"WITH x AS (SELECT 1) SELECT * FROM x", anyDialect, "WITH x AS (SELECT 1) SELECT * FROM x LIMIT 100"},
        {"WITH x AS (SELECT 1) DELETE FROM t", anyDialect, ""},
        {"SHOW TABLES", anyDialect, ""},
        {"EXPLAIN SELECT 1", anyDialect, ""},
        // A trailing comment never swallows the clause.
        {"SELECT * FROM big -- all rows", anyDialect, "SELECT * FROM big LIMIT 100"},
        {"SELECT 1; -- x", anyDialect, "SELECT 1 LIMIT 100"},
        {"SELECT 1 /* open", anyDialect, "SELECT 1 LIMIT 100"},
        {"SELECT 1 # note", mysql, "SELECT 1 LIMIT 100"},
        {"SELECT 1 --#", mysql, ""},
        {"SELECT 'open", anyDialect, ""},
        {"SELECT \"open", anyDialect, ""},
        {"SELECT (1", anyDialect, ""},
        {"SELECT 'a\\' -- '", postgres, ""},
        // A version comment that MySQL runs: the clause would land in another place.
        {"SELECT * FROM t /*! LIMIT 5 */", anyDialect, ""},
        {"SELECT * FROM t /*! LIMIT 5 */", postgres, "SELECT * FROM t LIMIT 100"},
        {"SELECT * FROM t /*!40000 WHERE a = 1 */", anyDialect, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString() + " [" + dialectName(row.dialect) + "]");
        const LimitedText result = limited(row.text, 100, row.dialect);
        // The flag has to agree with the text, since it tells a caller whether the rows may have
        // been cut short by the added clause.
        EXPECT_EQ(result.limited, !row.expected.isEmpty());
        // An unchanged query must come back character for character, with its blanks and comments.
        EXPECT_EQ(result.text, row.expected.isEmpty() ? row.text : row.expected);
    }
}

// mutation() reduces a single change to its verb, table and condition. From these, countQuery()
// and snapshotQuery() build the reads that show which rows the change is about.
TEST(SqlInspector, FindsTheChangeToPreview)
{
    struct Row {
        QString text;
        D dialect;
        // Empty when the text can't be reduced to one table and one condition, as with two
        // statements, a join, USING or a table list.
        std::optional<Mutation> mutation;
        // Empty for an INSERT as well, which has no existing rows to count or show.
        std::optional<QString> count;
        std::optional<QString> snapshot; // limit 8
    };
    using V = Mutation::Verb;
    // The condition ends before ORDER BY, LIMIT or RETURNING. A comment in its middle stays, while
    // one at its end is dropped, because a trailing "--" would swallow the LIMIT of the snapshot.
    // Table names keep their quotes, so "Order Items" can go into a new query as it is. A missing
    // WHERE gives an empty condition, and the built queries then have no WHERE either.
    const std::vector<Row> rows = {
        {"UPDATE shop.orders SET paid = 1 WHERE id = 7 ORDER BY id LIMIT 1", anyDialect,
         Mutation{V::Update, "shop.orders", "id = 7"}, "SELECT COUNT(*) FROM shop.orders WHERE id = 7",
         "SELECT * FROM shop.orders WHERE id = 7 LIMIT 8"},
        {"DELETE FROM t", anyDialect, Mutation{V::Delete, "t", ""}, "SELECT COUNT(*) FROM t", "SELECT * FROM t LIMIT 8"},
        {"DELETE FROM t WHERE a > 1 RETURNING *", anyDialect, Mutation{V::Delete, "t", "a > 1"},
         "SELECT COUNT(*) FROM t WHERE a > 1", "SELECT * FROM t WHERE a > 1 LIMIT 8"},
        {"DELETE FROM ONLY t WHERE x", anyDialect, Mutation{V::Delete, "t", "x"}, "SELECT COUNT(*) FROM t WHERE x",
         "SELECT * FROM t WHERE x LIMIT 8"},
        {"INSERT IGNORE INTO \"Order Items\" (a) VALUES (1)", anyDialect, Mutation{V::Insert, "\"Order Items\"", ""},
         std::nullopt, std::nullopt},
        {"update \"s\".t set a = 1 where b = 'x' /* why */ and c in (1, 2) -- end", anyDialect,
         Mutation{V::Update, "\"s\".t", "b = 'x' /* why */ and c in (1, 2)"},
         "SELECT COUNT(*) FROM \"s\".t WHERE b = 'x' /* why */ and c in (1, 2)",
         "SELECT * FROM \"s\".t WHERE b = 'x' /* why */ and c in (1, 2) LIMIT 8"},
        {"DELETE FROM t WHERE a = 1 -- note\nORDER BY id LIMIT 1", anyDialect, Mutation{V::Delete, "t", "a = 1"},
         "SELECT COUNT(*) FROM t WHERE a = 1", "SELECT * FROM t WHERE a = 1 LIMIT 8"},
        {"DELETE FROM t WHERE a = 1;", anyDialect, Mutation{V::Delete, "t", "a = 1"},
         "SELECT COUNT(*) FROM t WHERE a = 1", "SELECT * FROM t WHERE a = 1 LIMIT 8"},
        {"DELETE FROM t; DELETE FROM u", anyDialect, std::nullopt, std::nullopt, std::nullopt},
        {"UPDATE a JOIN b ON a.id = b.id SET a.x = 1", anyDialect, std::nullopt, std::nullopt, std::nullopt},
        {"DELETE FROM a USING b", anyDialect, std::nullopt, std::nullopt, std::nullopt},
        {"DELETE FROM a, b WHERE x", anyDialect, std::nullopt, std::nullopt, std::nullopt},
        {"UPDATE t WHERE x", anyDialect, std::nullopt, std::nullopt, std::nullopt},
        {"SELECT 1", anyDialect, std::nullopt, std::nullopt, std::nullopt},
        // A backslash before a quote reads two ways: the condition can't be checked, no preview.
        {"DELETE FROM t WHERE a = 'x\\' OR b = '\\'", postgres, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString() + " [" + dialectName(row.dialect) + "]");
        const std::optional<Mutation> m = mutation(row.text, row.dialect);
        EXPECT_EQ(m, row.mutation);
        // The rows without a mutation have nothing to build queries from, and dereferencing the
        // empty optional would be undefined.
        if (!m)
            continue;
        EXPECT_EQ(countQuery(*m), row.count);
        // The limit is the 8 written out in the expected snapshots, so the two have to change
        // together.
        EXPECT_EQ(snapshotQuery(*m, 8), row.snapshot);
    }
    // The limit is used as given, also when it is large.
    EXPECT_EQ(snapshotQuery(Mutation{Mutation::Verb::Update, "t", "id = 7"}, 5001),
              QStringLiteral("SELECT * FROM t WHERE id = 7 LIMIT 5001"));
}

// Previews run the change's condition before the user answers: only conditions that call
// nothing may run.
TEST(SqlInspector, ClearsOnlyConditionsWithoutCalls)
{
    struct Row {
        QString text;
        // True when calledFunctionEffect() finds nothing in the condition, which includes
        // conditions that call known readers such as now() and lower().
        bool previewMayRun;
    };
    // A quoted name before a parenthesis is a call, so "pg_sleep"(10) blocks the preview, while
    // 'f(x)' is a string and doesn't. A call in the SET part is no obstacle: the preview reads
    // rows by the WHERE clause and doesn't evaluate the new values.
    const std::vector<Row> rows = {
        {"DELETE FROM t WHERE id = (SELECT pg_terminate_backend(4242))", false},
        {"UPDATE t SET a = 1 WHERE b = my_func(1)", false},
        {"DELETE FROM t WHERE \"pg_sleep\"(10) IS NULL", false},
        {"DELETE FROM t WHERE a IN (SELECT id FROM u WHERE v > 2) AND b = 'f(x)'", true},
        {"UPDATE t SET a = pg_terminate_backend(1) WHERE id = 7", true},
        {"DELETE FROM t WHERE created < now() AND lower(name) LIKE 'x%'", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        const std::optional<Mutation> m = mutation(row.text, postgres);
        // ASSERT and not EXPECT, because the next line dereferences m.
        ASSERT_TRUE(m.has_value());
        // The condition is tokenized under the same dialect as the statement it came from. Another
        // dialect could place the ends of strings and comments differently and overlook a call.
        EXPECT_EQ(!calledFunctionEffect(tokenize(m->whereClause, postgres)).has_value(), row.previewMayRun);
    }
}

TEST(SqlInspector, ExtractsTableNamesAndConditions)
{
    // All parts of a dotted name are returned as written, quotes included.
    EXPECT_EQ(tableName(u"FROM", tokenize(u"DELETE FROM a.\"b\".c WHERE x")), QStringLiteral("a.\"b\".c"));
    // Modifiers between the keyword and the name, here LOW_PRIORITY, are not taken for the table.
    EXPECT_EQ(tableName(u"INTO", tokenize(u"INSERT INTO LOW_PRIORITY t VALUES (1)")), QStringLiteral("t"));
    // A list of tables has no single name to report, so the result is empty and not the first
    // entry.
    EXPECT_EQ(tableName(u"FROM", tokenize(u"DELETE FROM t, u")), std::nullopt);
    EXPECT_EQ(tableName(u"FROM", tokenize(u"DELETE FROM 't'")), std::nullopt);
    EXPECT_EQ(tableName(u"FROM", tokenize(u"DELETE t")), std::nullopt);
    // The double blank after WHERE and the line break inside the condition are there on purpose:
    // the first has to go, the second has to stay.
    const QString statement = "DELETE FROM t WHERE  (a = 1)\n  AND b RETURNING *";
    // The clause is cut from the original text by the ranges of the tokens, so both arguments must
    // come from the same statement. That is how the inner line break survives.
    EXPECT_EQ(whereClause(tokenize(statement), statement), QStringLiteral("(a = 1)\n  AND b"));
    // A WHERE with nothing behind it gives an empty text, and no range beyond the end is read.
    EXPECT_EQ(whereClause(tokenize(u"DELETE FROM t WHERE"), u"DELETE FROM t WHERE"), QString());
}

// Uses input sized to exhaust the stack or to make repeated scans very slow. The verdicts still
// have to be right, because a long prefix must not hide the statement at the end.
TEST(SqlInspector, StaysSaneOnHostileInput)
{
    // The DELETE lies 200000 levels deep and is still found. Work that recursed once per
    // parenthesis would risk running out of stack here.
    const QString deep = QString(200000, u'(') + "DELETE FROM t" + QString(200000, u')');
    EXPECT_EQ(inspect(deep).effect, X);
    // The last token is the outermost ")", which has the depth outside it, so the count must have
    // returned to zero.
    EXPECT_EQ(tokenize(deep).back().depth, 0);

    // Each EXPLAIN ANALYZE passes the judgement on to what follows. After 20000 of them the DROP
    // must still decide; without it no known statement is left, and the verdict is an unrecognised
    // Write and not a read.
    QString explains;
    for (int i = 0; i < 20000; ++i)
        explains += "EXPLAIN ANALYZE 1 ";
    EXPECT_EQ(inspect(explains + "DROP TABLE t").effect, X);
    EXPECT_EQ(inspect(explains), (Inspection{W, "?", 1, "Not recognised"}));

    // The tags $t0$, $t1$ and so on all differ, so none of them closes another. Searching the rest
    // of the text anew for each closing tag would cost time that grows with the square of the
    // length.
    QString tags;
    for (int i = 0; i < 20000; ++i)
        tags += QStringLiteral("$t%1$ ").arg(i);
    EXPECT_EQ(inspect(tags, postgres).effect, W);
    // As the tags open no string, the semicolon after them still separates the statements and the
    // DROP is seen.
    EXPECT_EQ(inspect("SELECT " + tags + "; DROP TABLE t").effect, X);

    // Openers of strings, names and comments, all left without an end.
    const QString unterminated[] = {"'", "\"", "`", "/*", "$$", "E'", "[", "/*!", "--", "#"};
    for (const QString& open : unterminated) {
        for (D d : {anyDialect, postgres, mysql, sqlite}) {
            SCOPED_TRACE(open.toStdString() + " [" + dialectName(d) + "]");
            // A long run of backslashes after the opener makes a reader that treats them as
            // escapes step through pairs up to the very end of the text, where reading one
            // character too far would show.
            const QString text = "SELECT 1, " + open + QString(50000, u'\\');
            // The exact verdict is left open; what counts is that inspect() returns with a reason.
            // limited() and mutation() are called below for the same purpose, and their results
            // are discarded.
            EXPECT_GE(inspect(text, d).effect, R);
            EXPECT_FALSE(inspect(text, d).reason.isEmpty());
            (void)limited(text, 10, d);
            (void)mutation(text, d);
        }
    }
    // Lone surrogates are characters of their own.
    const QChar lone[] = {QChar(0xD800), QChar(u'x'), QChar(0xDC00)};
    // The high surrogate is followed by x, which is not its second half, so x must remain a token
    // of its own and the count is three.
    EXPECT_EQ(tokenize(QStringView(lone, 3)).size(), 3u);
}

TEST(SqlInspector, KeepsTheKeywordSets)
{
    // Every listed word by the verdict it brings, so a dropped word or one moved to another set
    // shows as a changed verdict; adding a word breaks nothing here.
    struct Row {
        QString text;
        Effect effect;
        QString keyword;
        QString reason;
    };
    // Filled by the two helpers below and by single rows for words whose verdict doesn't fit their
    // pattern, then checked in one loop.
    std::vector<Row> rows;
    // Adds a row for each word as the start of a statement: DROP becomes "DROP t" with the keyword
    // DROP. The "%1" in the reason is replaced by the word, on a copy, because QString::replace
    // changes the string it is called on.
    const auto leads = [&](std::initializer_list<const char*> words, Effect effect, const QString& reason) {
        for (const char* word : words)
            rows.push_back({QString::fromLatin1(word) + " t", effect, word, QString(reason).replace("%1", word)});
    };
    leads({
        "SELECT", "SHOW", "DESCRIBE", "DESC", "EXPLAIN", "VALUES", "TABLE",
    }, R, kRead);
    // Some of these words, such as SET, BEGIN and USE, are also turned away by refusal(). The two
    // answers are independent, and inspect() still gives them a verdict.
    leads({
        "INSERT", "REPLACE", "MERGE", "UPSERT", "CALL", "LOAD", "COPY", "SET", "BEGIN", "COMMIT", "START",
        "SAVEPOINT", "LOCK", "UNLOCK", "ANALYZE", "OPTIMIZE", "VACUUM", "REINDEX", "CLUSTER", "REFRESH",
        "COMMENT", "USE",
    }, W, "Changes data");
    leads({
        "DROP", "TRUNCATE", "ALTER", "CREATE", "RENAME", "GRANT", "REVOKE", "KILL", "SHUTDOWN", "RESET",
        "PURGE", "FLUSH", "ROLLBACK", "DISCARD", "REASSIGN", "SECURITY", "IMPORT",
    }, X, "%1 changes structure or permissions");
    // These three have reasons of their own. UPDATE and DELETE are destructive here because the
    // text has no WHERE; with one they would be Writes.
    rows.push_back({"UPDATE t SET a = 1", X, "UPDATE", "UPDATE without WHERE changes every row"});
    rows.push_back({"DO t", X, "DO", "Runs SQL that can't be checked in advance"});
    rows.push_back({"DELETE t", X, "DELETE", "DELETE without WHERE removes every row"});

    // Adds a row for each name as a call in a SELECT. For nextval the text is "SELECT nextval(1)".
    // The argument has no meaning, as just the name in front of the parenthesis is looked up.
    const auto calls = [&](std::initializer_list<const char*> names, Effect effect, const QString& reason) {
        for (const char* name : names) {
            const QString call = QString::fromLatin1(name);
            // A reading call leaves the statement's own keyword in place, while other calls put
            // their name there in upper case: "SELECT nextval(1)" reports NEXTVAL and "SELECT
            // count(1)" reports SELECT.
            const bool read = effect == R;
            rows.push_back({"SELECT " + call + "(1)", effect, read ? QStringLiteral("SELECT") : call.toUpper(),
                            QString(reason).replace("%1", call)});
        }
    };
    calls({
        "pg_terminate_backend", "pg_cancel_backend", "pg_drop_replication_slot", "pg_reload_conf",
        "pg_rotate_logfile", "pg_promote", "lo_unlink", "lo_import", "lo_export", "dblink_exec",
        "pg_file_write", "pg_file_unlink", "pg_file_rename", "pg_truncate_visibility_map",
    }, X, "%1 changes the server or data");
    calls({
        "setval", "nextval", "set_config", "pg_read_file", "pg_read_binary_file", "pg_ls_dir", "load_file",
    }, W, "%1 changes state or reads server files");
    // A name that drops out of the known set would be judged as an unknown call and give Write
    // with "Calls …(), which may change data", so its row fails.
    calls({
        "count", "sum", "avg", "min", "max", "coalesce", "ifnull", "isnull", "nullif", "nvl", "if", "iif",
        "greatest", "least", "cast", "convert", "try_cast", "concat", "concat_ws", "lower", "upper", "lcase",
        "ucase", "length", "char_length", "character_length", "octet_length", "bit_length", "substr",
        "substring", "substring_index", "trim", "ltrim", "rtrim", "btrim", "replace", "reverse", "repeat",
        "lpad", "rpad", "left", "right", "position", "locate", "instr", "strpos", "split_part", "initcap",
        "ascii", "chr", "char", "hex", "unhex", "md5", "sha1", "sha2", "crc32", "to_base64", "from_base64",
        "encode", "decode", "format", "quote", "quote_ident", "quote_literal", "regexp_replace",
        "regexp_matches", "regexp_like", "regexp_substr", "regexp_instr", "regexp_split_to_array",
        "string_to_array", "array_to_string", "translate", "soundex", "round", "floor", "ceil", "ceiling",
        "abs", "mod", "power", "pow", "sqrt", "exp", "ln", "log", "log10", "log2", "sign", "trunc",
        "truncate_num", "random", "rand", "pi", "div", "width_bucket", "to_number", "to_char", "to_date",
        "to_timestamp", "now", "current_date", "current_time", "current_timestamp", "localtime",
        "localtimestamp", "sysdate", "curdate", "curtime", "utc_timestamp", "date", "time", "datetime",
        "timestamp", "year", "month", "day", "dayofweek", "dayofyear", "dayname", "monthname", "week",
        "weekday", "hour", "minute", "second", "quarter", "extract", "date_part", "date_trunc", "date_format",
        "str_to_date", "date_add", "date_sub", "datediff", "timestampdiff", "timestampadd", "adddate",
        "subdate", "unix_timestamp", "from_unixtime", "last_day", "makedate", "make_date", "make_timestamp",
        "age", "timezone", "convert_tz", "strftime", "julianday", "unixepoch", "interval", "json_extract",
        "json_unquote", "json_object", "json_array", "json_arrayagg", "json_objectagg", "json_contains",
        "json_length", "json_keys", "json_value", "json_query", "json_type", "json_valid", "json_agg",
        "jsonb_agg", "json_build_object", "jsonb_build_object", "json_build_array", "jsonb_build_array",
        "to_json", "to_jsonb", "row_to_json", "json_each", "jsonb_each", "json_array_length",
        "jsonb_array_length", "json_extract_path", "jsonb_extract_path", "json_extract_path_text",
        "jsonb_extract_path_text", "jsonb_pretty", "json_group_array", "json_group_object", "array_agg",
        "string_agg", "group_concat", "array_length", "cardinality", "unnest", "array", "generate_series",
        "bool_and", "bool_or", "every", "stddev", "stddev_pop", "stddev_samp", "variance", "var_pop",
        "var_samp", "percentile_cont", "percentile_disc", "mode", "median", "total", "row_number", "rank",
        "dense_rank", "percent_rank", "cume_dist", "ntile", "lag", "lead", "first_value", "last_value",
        "nth_value", "uuid", "gen_random_uuid", "uuid_generate_v4", "version", "database", "schema",
        "current_database", "current_schema", "current_user", "session_user", "user", "connection_id",
        "last_insert_id", "row_count", "found_rows", "typeof", "pg_typeof", "sqlite_version", "pg_size_pretty",
        "pg_total_relation_size", "pg_relation_size", "pg_table_size", "pg_indexes_size", "pg_database_size",
        "pg_postmaster_start_time", "pg_backend_pid", "obj_description", "col_description", "format_type",
        "pg_get_viewdef", "pg_get_indexdef", "pg_get_constraintdef", "pg_get_functiondef",
        "pg_get_serial_sequence", "has_table_privilege", "inet_aton", "inet_ntoa", "bin", "oct", "conv",
        "field", "elt", "find_in_set", "decimal", "numeric", "varchar", "nvarchar", "varbinary", "binary",
        "float", "double", "bit", "bit_and", "bit_or", "bit_xor", "any_value", "row", "point", "st_astext",
        "st_distance",
    }, R, kRead);
    // Keywords followed by "(" are no calls.
    calls({
        "in", "exists", "from", "join", "as", "over", "values", "and", "or", "not", "on", "where", "select",
        "any", "all", "some", "lateral", "using", "with", "filter", "within", "having", "when", "then", "else",
        "case", "by", "union", "intersect", "except", "is", "like", "between", "offset", "limit", "set",
        "returning", "partition", "rows", "range", "distinct", "materialized", "recursive", "table",
    }, R, kRead);
    rows.push_back({"VALUES into(1)", R, "VALUES", kRead}); // after SELECT, INTO makes a table

    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        // The rows hold one statement apiece, hence the fixed count of 1.
        EXPECT_EQ(inspect(row.text, anyDialect), (Inspection{row.effect, row.keyword, 1, row.reason}));
    }
    // The known names are stored in lower case, and this asks the set directly, without going
    // through a statement.
    EXPECT_TRUE(knownFunctions().contains(u"st_distance"));
    // Unicode upper-casing turns U+0131 into a plain I, which would make this name equal to
    // isnull. The lookup has to fold ASCII letters alone.
    EXPECT_FALSE(knownFunctions().contains(QStringLiteral(u"\u0131snull"))); // dotless i is no I
    // Spot checks of the conversions to the shared risk scale and to the names used in text.
    EXPECT_EQ(riskOf(Effect::Destructive), Risk::Destructive);
    EXPECT_EQ(effectName(Effect::Write), QStringLiteral("write"));
    EXPECT_EQ(verbName(Mutation::Verb::Delete), QStringLiteral("delete"));
}

} // namespace
} // namespace tmk::SQLInspector
