/*
 * Checks the risk and the exact reason that classifyShellCommand gives for command lines, and then
 * the functions that do parts of that work. Most tests pass a table of rows to expectVerdicts(),
 * which classifies the line and compares both fields. Later tests call the splitter, the word
 * reader, the substitution check and the argument rules directly, so a wrong verdict can be traced
 * to one of them. The last test uses very long or deeply nested lines and asks for a minimum risk
 * and a reason.
 */
#include "BypassRows.h"
#include "safety/ShellCommandRisk.h"

#include <gtest/gtest.h>

#include <vector>

using tmk::Risk;

namespace {

constexpr Risk R = Risk::Read;
constexpr Risk W = Risk::Write;
constexpr Risk D = Risk::Destructive;

// A line with its full verdict. The reason is part of the expectation, so a row fails even when
// the risk is right but was reached by another rule.
struct Row {
    const char* line;
    Risk risk;
    const char* reason;
};

// Classifies the rows one by one. The EXPECT checks let the loop go on after a mismatch, so one
// run reports all the rows that are off.
void expectVerdicts(const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        // The literals hold non-ASCII characters such as the "…" in some reasons, so text is
        // converted as UTF-8 on the way in and compared as UTF-8 on the way out.
        const tmk::ShellCommandRisk v = tmk::classifyShellCommand(QString::fromUtf8(row.line));
        EXPECT_EQ(v.risk, row.risk);
        EXPECT_EQ(v.reason.toStdString(), row.reason);
    }
}

// The reason begins with the command's bare name, even when the line says /bin/rm. Under sudo the
// classifier appends " (as root)", and those rows spell out the full text.
const char* rmReason = "rm can remove data or stop the machine";

} // namespace

// A line is judged by its most dangerous part: "ls; rm x" is destructive although ls only reads.
// An empty line counts as a read.
TEST(ShellRisk, PlainCommandsAndLines)
{
    // Quoting decides whether ";" splits, so 'a; rm x' in single quotes is just text. A redirect
    // to a file is a write, while 2>&1 and /dev/null are not, and in "rm x > log" the reason of rm
    // outranks that of the redirect. Names are compared with their case, so RM is an unknown
    // command and gets Write.
    expectVerdicts({
        {"ls -la", R, "Reads only"},
        {"cat /etc/hosts | grep x", R, "Reads only"},
        {"", R, "Reads only"},
        {"rm -rf /tmp/x", D, rmReason},
        {"/bin/rm -rf x", D, rmReason},
        {"ls; rm x", D, rmReason},
        {"echo hi && touch f", W, "Creates or changes files"},
        {"echo 'a; rm x'", R, "Reads only"},
        // Commands inside $(…) are judged too, so this is no longer only "Runs a command inside $(…)".
        {"echo $(rm x)", D, rmReason},
        {"echo $(ls)", W, "Runs a command inside $(…)"},
        {"echo $(ls; rm x)", D, rmReason},
        {"echo '$(x)'", R, "Reads only"},
        {"ls > out.txt", W, "Writes a file with >"},
        {"ls 2>&1", R, "Reads only"},
        {"ls >/dev/null", R, "Reads only"},
        {"rm x > log", D, rmReason},
        {"RM -rf x", W, "RM is not known to be read-only"},
    });
}

// Words in front of a command, such as nohup, nice, timeout with its duration, or FOO=1, are
// skipped, and the command behind them is judged. sudo also raises a read to Write.
TEST(ShellRisk, PrefixesAndRunners)
{
    // A quoted program after bash -c is judged by its own commands, also when c is bundled as in
    // -lc. A harmless program doesn't bring the line down to a read: "bash -c ls" stays at Write
    // because bash runs other commands.
    expectVerdicts({
        {"sudo ls", W, "Runs as root"},
        {"sudo rm -rf /", D, "rm can remove data or stop the machine (as root)"},
        {"FOO=1 BAR=2 ls", R, "Reads only"},
        {"nohup nice ls", R, "Reads only"},
        {"timeout 10 ls", R, "Reads only"},
        {"timeout 10s ls", R, "Reads only"},
        {"bash -c 'rm -rf /tmp/x'", D, rmReason},
        {"bash -c ls", W, "bash runs other commands"},
        {"bash -lc 'rm -rf /tmp/x'", D, rmReason},
        {"watch df", W, "watch runs other commands"},
        {"/usr/bin/sudo rm x", D, "rm can remove data or stop the machine (as root)"},
    });
}

// With -S the command sits inside a string that env splits into words, and words after the string
// belong to it too: 'rm -rf' followed by x is one rm command. The last row shows that env adds no
// risk of its own, unlike sudo or bash.
TEST(ShellRisk, EnvOptionsFallAwayBeforeTheCommand)
{
    // Each option of env, with or without its value, still leaves rm as the command judged.
    expectVerdicts({
        {"env -u HOME rm -rf x", D, rmReason},
        {"env --unset=X rm -rf x", D, rmReason},
        {"env -C /tmp rm -rf x", D, rmReason},
        {"env -i PATH=/bin rm -rf x", D, rmReason},
        {"env -S 'rm -rf x'", D, rmReason},
        {"env -S'rm -rf' x", D, rmReason},
        {"env --split-string='rm -rf' x", D, rmReason},
        {"env -S 'ls -l'", R, "Reads only"},
    });
}

// These tools are judged by their subcommand, so options in front of it must be skipped together
// with their values. In "git -C /srv/repo log" the verb is log, and in "systemctl -p status stop
// nginx" it is stop, because status is the value of -p.
TEST(ShellRisk, ToolsJudgedByTheirVerb)
{
    // Later words that look like a reading verb don't count: logs in "docker run --name logs
    // nginx" is a container name, and list in "pip install evil list" is a package. For service
    // the verb follows the service name. Some verbs depend on their arguments, so "git branch"
    // reads while "git branch -D x" is destructive.
    expectVerdicts({
        {"git status", R, "Reads the repository"},
        {"git log --oneline", R, "Reads the repository"},
        {"git -C /srv/repo log", R, "Reads the repository"},
        {"git push --force", D, "Rewrites or discards history"},
        {"git reset --hard HEAD", D, "Rewrites or discards history"},
        {"git commit -m x", W, "Changes the repository"},
        {"git branch -D x", D, "Rewrites or discards history"},
        {"git branch", R, "Reads the repository"},
        {"git remote -v", R, "Reads the repository"},
        {"docker ps", R, "Reads containers"},
        {"docker image ls", R, "Reads containers"},
        {"docker rm x", D, "Removes or stops containers"},
        {"docker run --name logs nginx", W, "Changes containers"},
        {"docker compose -f x.yml down", D, "Removes or stops containers"},
        {"kubectl get pods", R, "Reads the cluster"},
        {"kubectl -n prod get pods", R, "Reads the cluster"},
        {"kubectl config view", R, "Reads the cluster"},
        {"kubectl config set-context x", W, "Changes the cluster"},
        {"systemctl status nginx", R, "Reads service status"},
        {"systemctl restart nginx", W, "Changes a service"},
        {"systemctl stop nginx", D, "Stops or disables a service"},
        {"systemctl -p status stop nginx", D, "Stops or disables a service"},
        {"service nginx status", R, "Reads service status"},
        {"service nginx stop", D, "Stops or disables a service"},
        {"apt install x", W, "Installs or updates packages"},
        {"apt remove x", D, "Removes packages"},
        {"pip list", R, "Reads packages"},
        {"pip install evil list", W, "Installs or updates packages"},
    });
}

// These commands change their risk with their arguments. curl reads until it gets an option that
// sends data or saves a file; wget works the other way round, since it saves a file unless -O-
// sends the output to stdout.
TEST(ShellRisk, WriteFormsOfReadCommands)
{
    // An option's value must not be mistaken for an option or a file. In "sort -t o x" the o is
    // the separator, and in "uniq -f 1 a" the 1 is a field count, which leaves a as the input. A
    // ">" inside an awk program writes a file although the shell sees it as quoted text.
    expectVerdicts({
        {"curl https://example.com", R, "Reads a URL"},
        {"curl -sSL https://example.com", R, "Reads a URL"},
        {"curl -X POST https://example.com", W, "Sends data or saves a file"},
        {"curl -o f https://example.com", W, "Sends data or saves a file"},
        {"curl --output=f URL", W, "Sends data or saves a file"},
        {"wget https://example.com", W, "Sends data or saves a file"},
        {"wget -qO- https://example.com", R, "Reads a URL"},
        {"ip addr show", R, "Reads only"},
        {"ip route add 10.0.0.0/8 via 10.0.0.1", D, "Changes the network setup"},
        {"ip netns exec n ls", W, "ip runs other commands"},
        {"ip -batch cmds", W, "ip runs other commands"},
        {"hostname", R, "Reads only"},
        {"hostname box", W, "Changes the host name"},
        {"tee f", W, "Writes a file"},
        {"find . -name x", R, "Reads only"},
        {"find . -exec chmod 644 {} ;", W, "find that changes files"},
        {"sed -n p f", W, "sed is not known to be read-only"},
        {"sed -i s/a/b/ f", W, "Edits a file in place"},
        {"crontab -l", R, "Reads only"},
        {"crontab -r", D, "Removes the crontab"},
        {"sort -t o x", R, "Reads only"},
        {"uniq -f 1 a", R, "Reads only"},
        {"tree -o /tmp/t", W, "Writes a file"},
        {"awk '{print $1}' f", R, "Reads only"},
        {"awk '{print > \"out\"}' f", W, "awk that writes files"},
        {"journalctl --vacuum-time=1d", D, "Removes system logs"},
        {"dmesg -C", W, "Clears the kernel log"},
        {"chmod -R 777 /", D, "Changes permissions"},
        {"kill 1", D, "Stops a process"},
    });
}

// When the command line carries SQL, the SQL decides the risk and supplies the reason. Without a
// query that can be read there is nothing to judge, and opening the client counts as Write.
TEST(ShellRisk, DatabaseClients)
{
    // The same letter means different things: -e carries a query for mysql but not for psql, and
    // -c the reverse. The client also sets the SQL dialect. After "#" the call to
    // pg_terminate_backend is live in PostgreSQL and a comment in MySQL, so one query gets two
    // verdicts. With -L the log file makes a reading query a write.
    expectVerdicts({
        {"psql -c 'DELETE FROM t'", D, "DELETE without WHERE removes every row"},
        {"psql -c 'SELECT 1'", R, "Read"},
        {"mysql", W, "Opens a database client"},
        {"psql -Xc 'DROP TABLE t'", D, "DROP changes structure or permissions"},
        {"mysql -Ne 'DROP TABLE t'", D, "DROP changes structure or permissions"},
        {"psql -e -c 'DROP TABLE t'", D, "DROP changes structure or permissions"},
        {"mysql -c 'DROP TABLE t'", W, "Opens a database client"},
        {"psql -c 'SELECT 1 # 2, pg_terminate_backend(4242)'", D, "pg_terminate_backend changes the server or data"},
        {"mysql -e 'SELECT 1 # 2, pg_terminate_backend(4242)'", R, "Read"},
        {"psql -c 'SELECT 1' -L /tmp/x", W, "Writes a file"},
        {"redis-cli -h db GET k", R, "Reads only"},
        {"redis-cli --eval x.lua", W, "Opens a database client"},
        {"redis-cli -h db", W, "Opens a database client"},
    });
}

// Text that can't be split reliably, such as an unclosed quote, gets Write and not Read, because
// no claim about its commands would hold.
TEST(ShellRisk, QuotingAndLexingBypasses)
{
    // The body of a here-document is judged line by line as commands, even behind cat, which is
    // why "hello" ends up as an unknown command.
    expectVerdicts({
        {"sh <<EOF\nrm -rf ~\nEOF", D, rmReason},
        {"cat <<EOF\nhello\nEOF", W, "hello is not known to be read-only"},
        // A here-string is only a program to the programs that run their input.
        {"cat <<< 'rm -rf ~'", R, "Reads only"},
        {"grep x <<< 'rm -rf ~'", R, "Reads only"},
        {"bash <<< 'ls'", W, "bash runs other commands"},
        {"echo $'x'", W, "Uses shell syntax that can't be checked"},
        {"echo 'unterminated", W, "Uses shell syntax that can't be checked"},
        {"perl -e 'system(\"id\")'", W, "Runs a command from inside a script"},
    });
}

// Ways around read-only guards: lexing, read words, options and database clients (shared with
// safety.bypass_tables).
TEST(ShellRisk, KnownBypasses)
{
    // The rows come from BypassRows.h with their complete verdict, so a row added there is checked
    // here without a change to this loop.
    for (const tmk::test::bypass::ShellRow& row : tmk::test::bypass::shellRows()) {
        SCOPED_TRACE(row.line.toStdString());
        const tmk::ShellCommandRisk v = tmk::classifyShellCommand(row.line);
        EXPECT_EQ(v.risk, row.verdict.risk);
        EXPECT_EQ(v.reason.toStdString(), row.verdict.reason.toStdString());
    }
}

// Covers the three steps that work on raw text: cutting a line into commands, cutting a command
// into words, and finding code that runs inside an argument.
TEST(ShellRisk, SplittingWordsAndSubstitutions)
{
    struct SplitRow {
        const char* line;
        QStringList commands;
    };
    // The "&" in 2>&1 and &>f belongs to a redirect and doesn't split. A command with a
    // substitution stays whole and the inner commands follow it, so "echo $(ls; rm x)" gives three
    // entries and the rm can be judged by itself.
    const std::vector<SplitRow> splits{
        {"ls -la", {"ls -la"}},
        {"  ls ;; cat x | grep y && echo z || true &", {"ls", "cat x", "grep y", "echo z", "true"}},
        {"ls 2>&1 &>f", {"ls 2>&1 &>f"}},
        {"echo 'a; b' \"c | d\"", {"echo 'a; b' \"c | d\""}},
        {"echo $(ls; rm x)", {"echo $(ls; rm x)", "ls", "rm x"}},
        {"ls\r\npwd", {"ls", "pwd"}},
        {"", {}},
    };
    for (const SplitRow& row : splits) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(tmk::splitShellCommands(QString::fromUtf8(row.line)), row.commands);
    }

    struct WordsRow {
        const char* command;
        QStringList words;
    };
    // Quotes are removed and adjoining pieces joined, so r"m" becomes rm and is recognised as that
    // command. Redirects vanish with their targets: "cat < in > out 2>&1 x" leaves cat and x.
    const std::vector<WordsRow> words{
        {"  ls   -la\t/tmp ", {"ls", "-la", "/tmp"}},
        {"echo 'a b' \"c\\\"d\" e\\ f", {"echo", "a b", "c\"d", "e f"}},
        {"r\"m\" x", {"rm", "x"}},
        {"cat < in > out 2>&1 x", {"cat", "x"}},
        {"echo \"$(a b)\"", {"echo", "$(a b)"}},
    };
    for (const WordsRow& row : words) {
        SCOPED_TRACE(row.command);
        EXPECT_EQ(tmk::shellWords(QString::fromUtf8(row.command)), row.words);
    }

    struct SubstitutionRow {
        const char* line;
        std::optional<QString> reason;
    };
    // Single quotes and a backslash disable a substitution, while double quotes don't. system( has
    // to start a name, so "subsystem(" doesn't count, but a space before the parenthesis does no
    // harm. With two kinds in one line the reason names $(…).
    const std::vector<SubstitutionRow> substitutions{
        {"echo $(x)", QStringLiteral("Runs a command inside $(…)")},
        {"echo \"`x`\"", QStringLiteral("Runs a command inside backticks")},
        {"diff <(a) >(b)", QStringLiteral("Runs a command through process substitution")},
        {"echo '$(x)' '`y`'", std::nullopt},
        {"echo \\$(x)", std::nullopt},
        {"python3 -c 'import os; os.system (\"id\")'", QStringLiteral("Runs a command from inside a script")},
        {"ls subsystem(", std::nullopt},
        {"echo $(a) `b`", QStringLiteral("Runs a command inside $(…)")},
    };
    for (const SubstitutionRow& row : substitutions) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(tmk::substitutionReason(QString::fromUtf8(row.line)), row.reason);
    }
}

TEST(ShellRisk, PiecesCalledDirectly)
{
    EXPECT_EQ(tmk::classifySimpleCommand(QStringLiteral("sudo rm x")).risk, D);
    EXPECT_EQ(tmk::classifySimpleCommand(QStringLiteral("")), (tmk::ShellCommandRisk{R, QStringLiteral("Reads only")}));
    EXPECT_EQ(tmk::commandArgumentRules(QStringLiteral("dmesg"), {QStringLiteral("-C")}),
              (tmk::ShellCommandRisk{W, QStringLiteral("Clears the kernel log")}));
    // An empty optional means that no argument rule applies. It is not a verdict, so it must not
    // be read as harmless.
    EXPECT_EQ(tmk::commandArgumentRules(QStringLiteral("ls"), {QStringLiteral("-la")}), std::nullopt);
    // The query may follow -c as its own word, be attached to it, or follow --command=. All
    // queries are returned in order, so a dangerous one can't hide behind a reading one.
    EXPECT_EQ(tmk::databaseClientQuery(QStringLiteral("psql"),
                                       {QStringLiteral("-c"), QStringLiteral("SELECT 1"), QStringLiteral("-cSELECT 2"),
                                        QStringLiteral("--command=SELECT 3")}),
              (QStringList{QStringLiteral("SELECT 1"), QStringLiteral("SELECT 2"), QStringLiteral("SELECT 3")}));
    // psql -e echoes queries; it takes no value.
    EXPECT_EQ(tmk::databaseClientQuery(QStringLiteral("psql"),
                                       {QStringLiteral("-e"), QStringLiteral("-c"), QStringLiteral("DROP TABLE t")}),
              QStringList{QStringLiteral("DROP TABLE t")});
}

// Hostile shapes: deep nesting and long runs end in a verdict with a reason, never a crash.
TEST(ShellRisk, HostileInput)
{
    const QString tooDeep = QStringLiteral("Nested too deeply to check");
    struct HostileRow {
        QString line;
        // A lower bound, since the row is about getting a cautious answer; a higher risk passes as
        // well.
        Risk atLeast;
        QString reason; // empty: any reason
    };
    // The odd counts of backticks and single quotes leave the last one unclosed. In the long
    // pipeline rm is the final command after 50000 reads, so a classifier that gave up early would
    // miss it. The line of 5000 sudo words shows that " (as root)" is added to the nesting message
    // too.
    const std::vector<HostileRow> rows{
        {QStringLiteral("echo ") + QStringLiteral("$(").repeated(20000) + QStringLiteral("ls"), W,
         QStringLiteral("Runs a command inside $(…)")},
        {QStringLiteral("sudo ").repeated(5000) + QStringLiteral("ls"), W, tooDeep + QStringLiteral(" (as root)")},
        {QStringLiteral("bash -c ").repeated(40) + QStringLiteral("ls"), W, QStringLiteral("bash runs other commands")},
        {QStringLiteral("echo ") + QStringLiteral("`").repeated(10001), W, QStringLiteral("Runs a command inside backticks")},
        {QStringLiteral("${").repeated(30000), W, tooDeep},
        {QStringLiteral("cat <<A\n").repeated(3000), W, QString()},
        {QStringLiteral("ls | ").repeated(50000) + QStringLiteral("rm x"), D, QString::fromUtf8(rmReason)},
        {QStringLiteral("'").repeated(100001), W, QStringLiteral("Uses shell syntax that can't be checked")},
        {QStringLiteral("git ") + QStringLiteral("--x branch ").repeated(20000), W, QStringLiteral("Changes the repository")},
        {QStringLiteral("docker ") + QStringLiteral("--x compose ").repeated(20000), W, QStringLiteral("Changes containers")},
        {QStringLiteral("xargs ").repeated(20000) + QStringLiteral("rm"), W, QStringLiteral("xargs runs other commands")},
    };
    for (const HostileRow& row : rows) {
        // The lines run to tens of thousands of characters, so the trace shows just the first 40.
        SCOPED_TRACE(row.line.left(40).toStdString());
        const tmk::ShellCommandRisk v = tmk::classifyShellCommand(row.line);
        // Needs Risk to compare in order of severity, so its enumerators can't be reordered
        // freely.
        EXPECT_GE(v.risk, row.atLeast);
        EXPECT_FALSE(v.reason.isEmpty());
        if (!row.reason.isEmpty()) {
            EXPECT_EQ(v.reason.toStdString(), row.reason.toStdString());
        }
    }
}
