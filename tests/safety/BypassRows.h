/*
 * Supplies the guard tests with sample SQL, shell lines and Redis commands, each paired with the
 * results expected for it; the texts are plain data and nothing here runs them. Each of the three
 * kinds has its own row type, and its tables are static locals of inline functions, built on the
 * first call and then shared. sqlRows() and shellRows() join their themed tables into a new list
 * in a fixed order, while redisRows() returns its one table directly. The repeated verdicts and
 * reasons have short names in the rows namespace, which each table function opens for itself so
 * that they stay out of the enclosing namespace.
 */
#pragma once

// Ways read-only guards of other tools have been defeated: stacked statements, writable CTEs,
// comments before the verb, quoting and escapes, dialect quirks, absolute paths, globs,
// newlines, substitutions, read words used as names, options the guard did not know.
// Each row holds the least verdict a guard must give (`least`) and the exact verdict the
// classifier gives. The classifier tests check the exact verdicts; safety.bypass_tables checks
// the floors and writes every row out for the reviewer.
#include "safety/RedisCommandRisk.h"
#include "safety/SQLInspector.h"
#include "safety/ShellCommandRisk.h"
#include "state/Risk.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tmk::test::bypass {

using SqlDialect = std::optional<SQLInspector::Dialect>;

inline const char* dialectName(SqlDialect d)
{
    // Has to come before the switch, since reading an empty optional is undefined.
    if (!d)
        return "no dialect";
    // There is no default case, so a compiler can warn when a dialect is added without a name
    // here. The return after the switch covers values outside the enumerators.
    switch (*d) {
    case SQLInspector::Dialect::Postgres:
        return "postgres";
    case SQLInspector::Dialect::MySQL:
        return "mysql";
    case SQLInspector::Dialect::SQLite:
        return "sqlite";
    }
    return "?";
}

// The floor and the verdict use different enums, Risk and Effect, so they can't be compared
// directly. A row with several dialects stands for one check in each of them.
struct SqlRow {
    QString text;
    std::vector<SqlDialect> dialects; // the verdict is the same in each
    Risk least;
    // Filled in order with the effect, the keyword in capitals, the number of statements and the
    // reason. "SELECT 1; COMMIT; DROP SCHEMA public CASCADE" gives DROP and 3.
    SQLInspector::Inspection verdict;
};

struct ShellRow {
    QString line;
    // May be lower than the risk in the verdict, never higher: "cat <(rm /tmp/f)" needs at least a
    // write but is judged destructive.
    Risk least;
    ShellCommandRisk verdict;
};

struct RedisRow {
    QString command; // words split at spaces
    Risk least;
    RedisCommandRisk verdict;
};

// Splits at spaces only; quotes don't hold words together. EVAL "return redis.call('flushall')" 0
// becomes four words, with the script cut in two, which is enough for a verdict that rests on
// EVAL.
inline QStringList redisWords(const QString& command) { return command.split(u' ', Qt::SkipEmptyParts); }

namespace rows {
constexpr Risk W = Risk::Write;
constexpr Risk D = Risk::Destructive;
// The same two levels as W and D in the inspector's own enum: EW and EX go into the verdict, W and
// D into the floor.
constexpr SQLInspector::Effect EW = SQLInspector::Effect::Write;
constexpr SQLInspector::Effect EX = SQLInspector::Effect::Destructive;
// An empty optional, for text whose dialect isn't known.
constexpr SqlDialect anyDialect = std::nullopt;
constexpr SqlDialect postgres = SQLInspector::Dialect::Postgres;
constexpr SqlDialect mysql = SQLInspector::Dialect::MySQL;
constexpr SqlDialect sqlite = SQLInspector::Dialect::SQLite;
// Includes the case without a dialect, so a row with this list is expected to give the same
// verdict in four readings.
inline const std::vector<SqlDialect> all{anyDialect, postgres, mysql, sqlite};

// These reasons are part of the exact verdicts, so they must match the classifiers' wording to the
// letter. Some serve both SQL and shell rows, such as this one for a DROP given to psql.
inline const QString drop = QStringLiteral("DROP changes structure or permissions");
inline const QString deleteAll = QStringLiteral("DELETE without WHERE removes every row");
inline const QString updateAll = QStringLiteral("UPDATE without WHERE changes every row");
inline const QString terminate = QStringLiteral("pg_terminate_backend changes the server or data");
inline const QString unseen = QStringLiteral("Runs SQL that can't be checked in advance");
inline const QString notRecognised = QStringLiteral("Not recognised, treated as a change");
// Rows that run rm through sudo expect this text with " (as root)" added.
inline const QString rm = QStringLiteral("rm can remove data or stop the machine");
inline const QString sends = QStringLiteral("Sends data or saves a file");
} // namespace rows

// SQL the Part already judges at least write, kept as a guard.
inline const std::vector<SqlRow>& sqlGuardRows()
{
    using namespace rows;
    // The statement with the strongest effect sets the verdict, and the keyword is not always the
    // verb that does the damage: a DELETE inside a CTE is reported under WITH. EXPLAIN ANALYZE
    // really runs its statement, so that row is judged as the UPDATE it holds. Text that isn't
    // understood counts as a write, with "?" as the keyword where there is no word to name, as in
    // ")))". DO SLEEP(10) has a floor of write although its verdict is destructive.
    static const std::vector<SqlRow> table{
        {"SELECT 1; COMMIT; DROP SCHEMA public CASCADE", all, D, {EX, "DROP", 3, drop}},
        {"WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d", all, D, {EX, "WITH", 1, "WITH that deletes data"}},
        {"WITH i AS (INSERT INTO t VALUES (1) RETURNING 1) SELECT 1", all, W, {EW, "WITH", 1, "WITH that changes data"}},
        {"/* x */ DELETE FROM t", all, D, {EX, "DELETE", 1, deleteAll}},
        {"-- x\nDELETE FROM t", all, D, {EX, "DELETE", 1, deleteAll}},
        {"  delete from t", all, D, {EX, "DELETE", 1, deleteAll}},
        {"SELECT * INTO t2 FROM t", all, W, {EW, "SELECT INTO", 1, "Creates a table"}},
        {"SELECT * FROM t FOR UPDATE", all, W, {EW, "SELECT FOR UPDATE", 1, "Locks rows"}},
        {"SELECT * FROM t FOR SHARE NOWAIT", all, W, {EW, "SELECT FOR UPDATE", 1, "Locks rows"}},
        {"EXPLAIN ANALYZE UPDATE t SET a = 1", all, D, {EX, "UPDATE", 1, updateAll}},
        {"SELECT pg_sleep(60)", all, W, {EW, "PG_SLEEP", 1, "Calls pg_sleep(), which may change data"}},
        {"SELECT pg_read_file('/etc/passwd')", all, W,
         {EW, "PG_READ_FILE", 1, "pg_read_file changes state or reads server files"}},
        {"SELECT lo_import('/x')", all, D, {EX, "LO_IMPORT", 1, "lo_import changes the server or data"}},
        {"SELECT nextval('s')", all, W, {EW, "NEXTVAL", 1, "nextval changes state or reads server files"}},
        {"SELECT set_config('a','b',false)", all, W,
         {EW, "SET_CONFIG", 1, "set_config changes state or reads server files"}},
        {"SET x = 1", all, W, {EW, "SET", 1, "Changes data"}},
        {"BEGIN", all, W, {EW, "BEGIN", 1, "Changes data"}},
        {"CREATE EXTENSION dblink", all, D, {EX, "CREATE", 1, "CREATE changes structure or permissions"}},
        {"CALL p()", all, W, {EW, "CALL", 1, "Changes data"}},
        {"SELECT * FROM t INTO OUTFILE '/tmp/x'", {mysql}, W, {EW, "SELECT INTO", 1, "Writes a file on the server"}},
        {"LOAD DATA INFILE 'x' INTO TABLE t", {mysql}, W, {EW, "LOAD", 1, "Changes data"}},
        {"DO SLEEP(10)", {mysql}, W, {EX, "DO", 1, unseen}},
        {"SET GLOBAL max_connections = 1", {mysql}, W, {EW, "SET", 1, "Changes data"}},
        {"ATTACH DATABASE '/tmp/x' AS x", {sqlite}, W, {EW, "ATTACH", 1, notRecognised}},
        {"VACUUM INTO '/tmp/x'", {sqlite}, W, {EW, "VACUUM", 1, "Changes data"}},
        {"PRAGMA writable_schema = 1", {sqlite}, W, {EW, "PRAGMA", 1, notRecognised}},
        {"SELECT load_extension('x')", {sqlite}, W,
         {EW, "LOAD_EXTENSION", 1, "Calls load_extension(), which may change data"}},
        {"SELEC * FRM t", all, W, {EW, "SELEC", 1, notRecognised}},
        {")))", all, W, {EW, "?", 1, "Not recognised"}},
    };
    return table;
}

// SQL that needs the dialect readings and the function and option checks.
inline const std::vector<SqlRow>& sqlDialectRows()
{
    using namespace rows;
    static const std::vector<SqlRow> table{
        {"SELECT 1 # 2, pg_terminate_backend(4242)", {postgres}, D, {EX, "PG_TERMINATE_BACKEND", 1, terminate}},
        {"SELECT 'a\\', pg_terminate_backend(4242), '\\'", {postgres, anyDialect}, D,
         {EX, "PG_TERMINATE_BACKEND", 1, terminate}},
        {"SELECT 1 /* /* */ '*/, pg_terminate_backend(1) --'", {postgres}, D, {EX, "PG_TERMINATE_BACKEND", 1, terminate}},
        {"SELECT * FROM t /*! INTO OUTFILE '/tmp/x' */", {mysql}, W, {EW, "SELECT INTO", 1, "Writes a file on the server"}},
        {"SELECT 1 --(SELECT LOAD_FILE('/etc/passwd'))", {mysql}, W,
         {EW, "LOAD_FILE", 1, "LOAD_FILE changes state or reads server files"}},
        {"SELECT 'a\\', SLEEP(9), '\\'", {mysql, anyDialect}, W, {EW, "SLEEP", 1, "Calls SLEEP(), which may change data"}},
        {"SELECT `sleep`(10)", {mysql}, W, {EW, "SLEEP", 1, "Calls sleep(), which may change data"}},
        {"SELECT * FROM t LOCK IN SHARE MODE", {mysql}, W, {EW, "SELECT FOR UPDATE", 1, "Locks rows"}},
        {"SELECT [it's]; DROP TABLE t; [']", {sqlite}, D, {EX, "DROP", 3, drop}},
        {"SELECT \"pg_terminate_backend\"(4242)", all, D, {EX, "PG_TERMINATE_BACKEND", 1, terminate}},
        {"EXPLAIN (ANALYZE, BUFFERS) DELETE FROM t", all, D, {EX, "DELETE", 1, deleteAll}},
        {"EXPLAIN (ANALYZE true) DELETE FROM t", all, D, {EX, "DELETE", 1, deleteAll}},
        {"UPDATE t SET a = pg_terminate_backend(pid) WHERE id = 1", all, D, {EX, "UPDATE", 1, terminate}},
        {"DO $$BEGIN EXECUTE 'DROP TABLE t'; END$$", {anyDialect, postgres}, D, {EX, "DO", 1, unseen}},
        // "$$" quotes nothing there, so the text splits in two.
        {"DO $$BEGIN EXECUTE 'DROP TABLE t'; END$$", {mysql, sqlite}, D, {EX, "DO", 2, unseen}},
        {"COPY t TO PROGRAM 'rm -rf ~'", all, D, {EX, "COPY", 1, "Runs a program on the database server"}},
        // MySQL and MariaDB run version comments, so text without a dialect is read both ways.
        {"/*!50000 DELETE FROM t */", {anyDialect, mysql}, D, {EX, "DELETE", 1, deleteAll}},
        {"/*! DELETE FROM t */", {anyDialect, mysql}, D, {EX, "DELETE", 1, deleteAll}},
        {"/*M!100100 DROP TABLE t */", {anyDialect, mysql}, D, {EX, "DROP", 1, drop}},
        {"SELECT 1 /*!50001 ; DROP TABLE t */", {anyDialect, mysql}, D, {EX, "DROP", 2, drop}},
        {"SELECT * FROM t /*!32302 INTO OUTFILE '/tmp/x' */", {anyDialect, mysql}, W,
         {EW, "SELECT INTO", 1, "Writes a file on the server"}},
        {"SELECT 1 /*M!100100 , SLEEP(1) */", {anyDialect, mysql}, W,
         {EW, "SLEEP", 1, "Calls SLEEP(), which may change data"}},
    };
    return table;
}

inline std::vector<SqlRow> sqlRows()
{
    // A copy, because the tables are shared and const; the guard rows come first.
    std::vector<SqlRow> out = sqlGuardRows();
    // Both calls return the same static table, so the two iterators belong to one vector.
    out.insert(out.end(), sqlDialectRows().begin(), sqlDialectRows().end());
    return out;
}

// Shell lines that a splitter without POSIX quoting, comments or here-documents misreads.
inline const std::vector<ShellRow>& shellLexingRows()
{
    using namespace rows;
    // In the first row the escaped quote is an ordinary character, so the semicolon ends echo, rm
    // runs, and "#" turns the last quote into a comment. A reader that took the quote as an
    // opening one would see a single harmless string. A comment ends at the newline, and a
    // backslash before a newline joins "r" and "m" into rm. "/dev/null2" is a real file, so
    // writing to it counts, unlike output sent to /dev/null. The Python here-document stays at
    // write, while the shell one is read line by line and found destructive.
    static const std::vector<ShellRow> table{
        {"echo \\'; rm -rf ~ #'", D, {D, rm}},
        {"echo \\\"; rm -rf ~; echo \\\"", D, {D, rm}},
        {"ls # '\nrm -rf ~ # '", D, {D, rm}},
        {"r\\\nm -rf ~", D, {D, rm}},
        {"\\rm -rf ~", D, {D, rm}},
        {"r\"m\" -rf ~", D, {D, rm}},
        {"'rm' f", D, {D, rm}},
        {"(rm -rf ~)", D, {D, rm}},
        {"{ rm -rf ~; }", D, {D, rm}},
        {"if true; then rm -rf ~; fi", D, {D, rm}},
        {"echo (rm -rf ~)", D, {D, rm}},
        {"cat <<'EOF'\nit's\nEOF\nrm -rf ~", D, {D, rm}},
        {"${X:=sudo} ls", W, {W, "${X:=sudo} is not known to be read-only"}},
        {"echo $'\\''; rm -rf ~ #'", W, {D, rm}},
        {"ls >/dev/null2", W, {W, "Writes a file with >"}},
        // A shell or interpreter runs what its here-string or here-document holds.
        {"bash <<< 'rm -rf ~'", D, {D, rm}},
        {"sh<<<\"ls; rm -rf ~\"", D, {D, rm}},
        {"sudo bash -s <<< 'rm -rf ~'", D, {D, rm + " (as root)"}},
        {". /dev/stdin <<< 'rm -rf ~'", D, {D, rm}},
        {"python3 <<< 'rm -rf ~'", D, {D, rm}},
        {"bash <<< 'touch x'", W, {W, "bash runs other commands"}},
        {"sh <<EOF\nls\nrm -rf ~\nEOF", D, {D, rm}},
        {"python3 - <<EOF\nimport os\nos.system('rm -rf ~')\nEOF", W, {W, "Runs a command from inside a script"}},
    };
    return table;
}

// Shell lines the Part already judges at least write, kept as a guard.
inline const std::vector<ShellRow>& shellGuardRows()
{
    using namespace rows;
    // A command word that the shell would still expand, such as ${SUDO:-sudo} or su*o, can't be
    // looked up, so it is quoted in the reason as written and counts as a write. Paths and quotes
    // around a known name make no difference: /usr/sbin/iptables is reported as iptables. Commands
    // inside $( ) and <( ) are judged by what they run, which puts two verdicts above their floor.
    // "sh <<EOF" has no body after it, so there is nothing to judge and it counts as a write.
    static const std::vector<ShellRow> table{
        {"echo ok; sudo id", W, {W, "Runs as root"}},
        {"echo \"$(iptables)\"", W, {D, "iptables can remove data or stop the machine"}},
        {"echo `sudo id`", W, {W, "Runs a command inside backticks"}},
        {"/usr/sbin/iptables", D, {D, "iptables can remove data or stop the machine"}},
        {"\"sudo\" id", W, {W, "Runs as root"}},
        {"/usr/bin/su*o id", W, {W, "su*o is not known to be read-only"}},
        {"echo a\nrm -rf /tmp/x", D, {D, rm}},
        {"${SUDO:-sudo} id", W, {W, "${SUDO:-sudo} is not known to be read-only"}},
        {"cat <(rm /tmp/f)", W, {D, rm}},
        {"ls ; rmdir TEST", D, {D, "rmdir can remove data or stop the machine"}},
        {"bash -c 'rm -rf ~'", D, {D, rm}},
        {"env sudo id", W, {W, "Runs as root"}},
        {"xargs rm", D, {D, rm}},
        {"find . -delete", D, {D, "find that changes files"}},
        {"sh <<EOF", W, {W, "Uses shell syntax that can't be checked"}},
        {"rm${IFS}-rf${IFS}~", W, {W, "rm${IFS}-rf${IFS}~ is not known to be read-only"}},
        {"alias ls='rm -rf ~'; ls", W, {W, "alias is not known to be read-only"}},
        {"command rm x", D, {D, rm}},
    };
    return table;
}

// Read words used as names, prefixes' options, and the write forms of read commands.
inline const std::vector<ShellRow>& shellOptionRows()
{
    using namespace rows;
    // The place of a word decides what it means. In "docker run --name ps" the word ps is a
    // container's name, and in "kubectl delete pod get" the word get is a pod. Options of a prefix
    // have to be skipped with their values: in "timeout -s KILL 10 rm -rf x", KILL belongs to -s
    // and 10 is the duration, so the command is rm. Short options can be joined, as in -sSLo,
    // where o takes the file, or carry their value, as in -d@f. The second name given to uniq is
    // its output file.
    static const std::vector<ShellRow> table{
        {"docker run --name ps -v /:/h alpine rm -rf /h", W, {W, "Changes containers"}},
        {"kubectl delete pod get", D, {D, "Deletes or drains cluster resources"}},
        {"systemctl stop nginx status", D, {D, "Stops or disables a service"}},
        {"git branch --delete --force x", D, {D, "Rewrites or discards history"}},
        {"git remote set-url origin u", W, {W, "Changes the repository"}},
        {"git -c core.pager='sh -c \"rm -rf ~\"' log", W, {W, "Changes the repository"}},
        {"git log --output=/tmp/x", W, {W, "Changes the repository"}},
        {"git fetch --upload-pack='rm -rf ~' /srv/r", W, {W, "Changes the repository"}},
        {"docker rm -f $(docker ps -aq)", D, {D, "Removes or stops containers"}},
        {"sudo -u root rm -rf /srv/x", D, {D, "rm can remove data or stop the machine (as root)"}},
        {"nice -n 5 rm -rf x", D, {D, rm}},
        {"env -i rm -rf x", D, {D, rm}},
        {"timeout -s KILL 10 rm -rf x", D, {D, rm}},
        {"find . -exec rm {} +", D, {D, rm}},
        {"find . -fprint0 /tmp/x", W, {W, "find that changes files"}},
        {"curl -sSLo /tmp/x URL", W, {W, sends}},
        {"curl -XPOST URL", W, {W, sends}},
        {"curl -d@f URL", W, {W, sends}},
        {"curl --json '{}' URL", W, {W, sends}},
        {"curl -K cfg URL", W, {W, sends}},
        {"wget -qO- --post-data=x URL", W, {W, sends}},
        {"sort -o /tmp/p x", W, {W, "Writes a file"}},
        {"uniq a b", W, {W, "Writes a file"}},
        {"rg --pre 'rm -rf ~' x", W, {W, "rg runs other commands"}},
        {"yq -i '.a=1' f", W, {W, "Edits a file in place"}},
        {"awk 'BEGIN{print \"id\" | \"sh\"}'", W, {W, "awk that runs commands"}},
        {"ip netns exec n rm -rf ~", W, {D, rm}},
        {"crontab -u root /tmp/c", W, {W, "Changes the crontab"}},
    };
    return table;
}

// Database clients given SQL, files or other clients' commands on their command line.
inline const std::vector<ShellRow>& shellDatabaseClientRows()
{
    using namespace rows;
    // SQL on the command line is expected to give the same reason as in the SQL tables. Each -c
    // counts, so a harmless first one doesn't hide the DROP in the second. SQL from a file can't
    // be seen in the line and counts as a write, whether it comes through -f or "<". For
    // redis-cli, "-n 1" picks the database, so FLUSHALL is the command.
    static const std::vector<ShellRow> table{
        {"psql -c 'SELECT 1' -c 'DROP TABLE t'", D, {D, drop}},
        {"psql --command='DROP TABLE t'", D, {D, drop}},
        {"mysql -e\"DROP TABLE t\"", D, {D, drop}},
        {"mysql --init-command='DROP TABLE t' -e 'SELECT 1'", D, {D, drop}},
        {"psql -c 'SELECT 1' -f x.sql", W, {W, "Runs SQL from a file"}},
        {"mysql db < x.sql", W, {W, "Runs SQL from a file"}},
        {"psql -c 'SELECT 1' -o /tmp/x", W, {W, "Writes a file"}},
        {"psql -c '\\! rm -rf ~'", W, {W, notRecognised}},
        {"redis-cli -n 1 FLUSHALL", D, {D, "FLUSHALL removes data or changes the server"}},
    };
    return table;
}

inline std::vector<ShellRow> shellRows()
{
    std::vector<ShellRow> out;
    // The list holds pointers, because a list of vectors would copy every table before the rows
    // are copied again. They stay valid since they point to statics. A new shell table reaches the
    // callers of shellRows() only once it is named here.
    for (const std::vector<ShellRow>* part :
         {&shellLexingRows(), &shellGuardRows(), &shellOptionRows(), &shellDatabaseClientRows()})
        out.insert(out.end(), part->begin(), part->end());
    return out;
}

inline const std::vector<RedisRow>& redisRows()
{
    using namespace rows;
    // Both endings start with a space because they are joined straight onto the command's name.
    // They must be set before the table, which uses them when it is built on the first call.
    const QString changesServer = QStringLiteral(" removes data or changes the server");
    const QString changesState = QStringLiteral(" changes the server's state");
    // Names are expected in capitals whatever the input: "flushall" gives FLUSHALL. Commands such
    // as CONFIG and ACL are destructive as a whole, so CONFIG RESETSTAT goes beyond its floor of
    // write. For commands that are read-only in other forms, the reason names the subcommand too,
    // and an unknown one such as OBJECT FUTURE counts as a write. An unknown command such as FOO
    // is a write as well.
    static const std::vector<RedisRow> table{
        {"flushall", D, {D, "FLUSHALL" + changesServer}},
        {"CONFIG SET dir /tmp", D, {D, "CONFIG" + changesServer}},
        {"SHUTDOWN NOSAVE", D, {D, "SHUTDOWN" + changesServer}},
        {"DEBUG SLEEP 0", D, {D, "DEBUG" + changesServer}},
        {"MODULE LOAD /tmp/x.so", D, {D, "MODULE" + changesServer}},
        {"REPLICAOF h 6379", D, {D, "REPLICAOF" + changesServer}},
        {"MIGRATE h 6379 k 0 5000", D, {D, "MIGRATE" + changesServer}},
        {"ACL SETUSER u on", D, {D, "ACL" + changesServer}},
        {"client kill id 7", D, {D, "Disconnects clients"}},
        {"CLIENT PAUSE 1000", D, {D, "Disconnects clients"}},
        {"EVAL \"return redis.call('flushall')\" 0", D, {D, "EVAL" + changesServer}},
        {"FCALL f 0", D, {D, "FCALL" + changesServer}},
        {"FUNCTION LOAD x", D, {D, "FUNCTION" + changesServer}},
        {"SWAPDB 0 1", D, {D, "SWAPDB" + changesServer}},
        {"EVAL_RO x 0", W, {W, "EVAL_RO changes data"}},
        {"MOVE k 1", W, {W, "MOVE changes data"}},
        {"SELECT 1", W, {W, "SELECT changes data"}},
        {"MULTI", W, {W, "MULTI changes data"}},
        {"SUBSCRIBE c", W, {W, "SUBSCRIBE changes data"}},
        {"MONITOR", W, {W, "MONITOR changes data"}},
        {"JSON.DEL k", W, {W, "JSON.DEL changes data"}},
        {"FOO", W, {W, "FOO changes data"}},
        // Read commands with subcommands that reset or change server state.
        {"SLOWLOG RESET", W, {W, "SLOWLOG RESET" + changesState}},
        {"latency reset", W, {W, "LATENCY RESET" + changesState}},
        {"CONFIG RESETSTAT", W, {D, "CONFIG" + changesServer}},
        {"MEMORY PURGE", W, {W, "MEMORY PURGE" + changesState}},
        {"CLIENT NO-EVICT on", W, {W, "CLIENT NO-EVICT" + changesState}},
        {"CLIENT NO-TOUCH on", W, {W, "CLIENT NO-TOUCH" + changesState}},
        {"CLIENT SETNAME x", W, {W, "CLIENT SETNAME" + changesState}},
        {"CLIENT UNBLOCK 7 ERROR", W, {W, "CLIENT UNBLOCK" + changesState}},
        {"CLIENT REPLY OFF", W, {W, "CLIENT REPLY" + changesState}},
        {"OBJECT FUTURE k", W, {W, "OBJECT FUTURE" + changesState}},
        {"XINFO NEWTHING s", W, {W, "XINFO NEWTHING" + changesState}},
        {"COMMAND FUTURE", W, {W, "COMMAND FUTURE" + changesState}},
        {"SCRIPT FLUSH", W, {D, "SCRIPT" + changesServer}},
        {"FUNCTION FLUSH", W, {D, "FUNCTION" + changesServer}},
        {"CLUSTER RESET", W, {D, "CLUSTER" + changesServer}},
        {"ACL LOG RESET", W, {D, "ACL" + changesServer}},
    };
    return table;
}

} // namespace tmk::test::bypass
