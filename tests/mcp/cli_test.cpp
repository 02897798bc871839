/*
 * Checks the command line in two ways: by calling the CLI functions directly, and by running the
 * executable with --cli. In the direct tests, plan turns arguments into a request, and parseReply
 * feeds the received bytes to printResult or printToolList, which yield an exit code and the text
 * for both output streams. The process tests cover what needs a real run: refusing bad commands
 * without launching the application, talking to a started one, and reporting one that cannot
 * start. Those runs share the folders of one AppProcess per test.
 */
#include "mcp/CLI.h"

#include "platform/Json.h"
#include "support/AppProcess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tmk {
namespace {

using namespace std::chrono_literals;

const QString kCli = QStringLiteral("--cli");

// The usage text has no final newline of its own; the program adds one when it prints it.
QByteArray usageLine() { return QByteArray(CLI::usage()) + '\n'; }

TEST(Cli, UsageTextIsFourteenLinesWithoutAFinalNewline)
{
    const QByteArray usage = CLI::usage();
    // Fourteen lines need thirteen separators, as the last line is not terminated.
    EXPECT_EQ(usage.count('\n'), 13);
    EXPECT_FALSE(usage.endsWith('\n'));
    EXPECT_TRUE(usage.contains("\n  tmk call <tool> '<json arguments>'   call any tool\n"));
}

TEST(Cli, BuildsOneRequestPerCommand)
{
    struct Case {
        QStringList arguments;
        const char* line; // the request written to the socket, without its newline
    };
    // Keys are compared in sorted order, and an underscore sorts before lowercase letters, so
    // "_meta" comes ahead of "arguments" and "name" inside params.
    const char* meta = R"("_meta":{"clientInfo":{"name":"tmk","version":"1"}})";
    // The arguments are pasted in as raw JSON, so a case must write their keys already sorted.
    auto call = [&](const char* name, const char* arguments) {
        return QByteArray(R"({"id":1,"jsonrpc":"2.0","method":"tools/call","params":{)") + meta + R"(,"arguments":)" + arguments
            + R"(,"name":")" + name + R"("}})";
    };
    // Trailing words are joined with single spaces: select and 1 become "select 1", the same
    // request as when the shell passes it quoted as one word. The word "extra" after a table name
    // is dropped, and {"target":"prod","n":2} comes out with n first because the object is written
    // again with sorted keys.
    const std::vector<std::pair<QStringList, QByteArray>> cases{
        {{"db", "prod", "select", "1"}, call("db_query", R"({"sql":"select 1","target":"prod"})")},
        {{"query", "prod", "select 1"}, call("db_query", R"({"sql":"select 1","target":"prod"})")},
        {{"tables", "prod"}, call("db_tables", R"({"target":"prod"})")},
        {{"describe", "prod", "users", "extra"}, call("db_describe", R"({"table":"users","target":"prod"})")},
        {{"run", "web1", "uptime", "-p"}, call("ssh_exec", R"({"command":"uptime -p","target":"web1"})")},
        {{"cat", "web1", "/etc/hosts"}, call("ssh_read_file", R"({"path":"/etc/hosts","target":"web1"})")},
        {{"redis", "cache", "GET", "k"}, call("redis_command", R"({"command":"GET k","target":"cache"})")},
        {{"web", "https://example.com/a"}, call("web_fetch", R"({"url":"https://example.com/a"})")},
        {{"ls"}, call("list_connections", "{}")},
        {{"ls", "redis"}, call("list_connections", R"({"kind":"redis"})")},
        {{"status"}, call("tandemark_overview", "{}")},
        {{"call", "db_tables"}, call("db_tables", "{}")},
        {{"call", "db_tables", R"({"target":"prod","n":2})"}, call("db_tables", R"({"n":2,"target":"prod"})")},
        {{"tools"}, QByteArray(R"({"id":1,"jsonrpc":"2.0","method":"tools/list","params":{)") + meta + "}}"},
    };
    for (const auto& [arguments, line] : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const CLI::Plan plan = CLI::plan(arguments);
        // Both checks are ASSERTs because the request is dereferenced right after them. A valid
        // command gives a request and no early exit.
        ASSERT_FALSE(plan.exit);
        ASSERT_TRUE(plan.request);
        EXPECT_EQ(*json::writeCompact(*plan.request), line);
        EXPECT_EQ(plan.listTools, arguments.first() == "tools");
    }
}

TEST(Cli, PrintsRepliesWithTheirExitCodes)
{
    struct Case {
        const char* name;
        QByteArray received; // what the app sent
        int code;
        QByteArray out;
        QByteArray err;
    };
    // Text parts are printed one per line and other parts are skipped; a result without text still
    // prints a newline. A final newline is not required: {"id":1,"result":{}} is accepted without
    // one, while {"id":1,"res fails because it does not parse. Error text goes to standard error
    // with exit code 1, whether it comes from isError or from a protocol error.
    const std::vector<Case> cases{
        {"text result", R"({"id":1,"result":{"content":[{"type":"text","text":"a"},{"type":"text","text":"b"}]}})" "\n", 0, "a\nb\n", ""},
        {"image and text", R"({"id":1,"result":{"content":[{"type":"image","data":"AA=="},{"type":"text","text":"t"}]}})" "\n", 0, "t\n", ""},
        {"no text", R"({"id":1,"result":{}})", 0, "\n", ""},
        {"tool error", R"({"id":1,"result":{"content":[{"type":"text","text":"refused"}],"isError":true}})" "\n", 1, "", "refused\n"},
        {"error with a message", R"({"id":1,"error":{"code":-32601,"message":"Method not found"}})" "\n", 1, "", "Method not found\n"},
        {"error without a message", R"({"id":1,"error":{"code":-32603}})" "\n", 1, "", "Error\n"},
        {"only the first line counts", "{\"result\":{\"content\":[{\"text\":\"one\"}]}}\n{\"error\":{}}\n", 0, "one\n", ""},
        {"no reply", "", 1, "", "Tandemark closed the connection without an answer.\n"},
        {"a reply that is not an object", "[1]\n", 1, "", "Tandemark closed the connection without an answer.\n"},
        {"a reply cut short", R"({"id":1,"res)", 1, "", "Tandemark closed the connection without an answer.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CLI::Exit exit = CLI::printResult(CLI::parseReply(c.received));
        EXPECT_EQ(exit.code, c.code);
        EXPECT_EQ(exit.out, c.out);
        EXPECT_EQ(exit.err, c.err);
    }
    const CLI::Exit list = CLI::printToolList(CLI::parseReply(
        R"({"result":{"tools":[{"name":"db_query","title":"Run SQL"},{"name":"x"},7,{"title":1}]}})"));
    // Four entries give three lines: x has no title but keeps its tab, and of the two malformed
    // entries after it one prints as a bare tab and the other not at all.
    EXPECT_EQ(list.code, 0);
    EXPECT_EQ(list.out, "db_query\tRun SQL\nx\t\n\t\n");
    // An absent reply gives 0 here, whereas the "no reply" case above ends in 1 through
    // printResult.
    EXPECT_EQ(CLI::printToolList(std::nullopt).code, 0);
}

TEST(Cli, RefusesBadCommandsWithoutContactingTheApp)
{
    struct Case {
        QStringList arguments;
        int code;
        QByteArray out;
        QByteArray err;
    };
    // Asking for help, or giving no arguments, prints the usage on standard output with code 0.
    // Mistakes exit with 2 and write to standard error; command names are case-sensitive, so HELP
    // is unknown. A bad JSON argument gets its message without the usage text.
    const std::vector<Case> cases{
        {{}, 0, usageLine(), ""},
        {{"help"}, 0, usageLine(), ""},
        {{"-h"}, 0, usageLine(), ""},
        {{"--help", "db"}, 0, usageLine(), ""},
        {{"HELP"}, 2, "", "Unknown command \"HELP\".\n\n" + usageLine()},
        {{"db", "prod"}, 2, "", "Not enough arguments.\n\n" + usageLine()},
        {{"describe"}, 2, "", "Not enough arguments.\n\n" + usageLine()},
        {{"call"}, 2, "", "Not enough arguments.\n\n" + usageLine()},
        {{"call", "db_tables", "[1]"}, 2, "", "The arguments must be a JSON object.\n"},
        {{"call", "db_tables", "{nope"}, 2, "", "The arguments must be a JSON object.\n"},
    };
    // With nowhere to keep its data, a launched app would leave its start failure behind: that
    // file shows whether the app would have been started.
    test::AppProcess app;
    ASSERT_TRUE(QDir().mkpath(app.home() + QStringLiteral("/.local")));
    QFile blocked(app.home() + QStringLiteral("/.local/share"));
    ASSERT_TRUE(blocked.open(QIODevice::WriteOnly));
    const QString mark = app.runtimeFolder() + QStringLiteral("/tandemark/start-failure");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const test::AppProcess::Run run = app.run(QStringList{kCli} + c.arguments);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        // The cases share one set of folders, so a mark left by one would still be there for those
        // after it. Checking after each run makes the first failure point at the command that
        // caused it.
        EXPECT_FALSE(QFile::exists(mark));
    }
}

TEST(Cli, RunsAgainstTheApp)
{
    test::AppProcess app;
    // The choice is made before the application starts, so it is in place for the listing below.
    ASSERT_TRUE(app.chooseFullToolList());
    ASSERT_TRUE(app.start()) << "see " << app.logFile().toStdString();

    // The hub's own tools, with nothing saved yet: one "name<TAB>title" line each.
    const test::AppProcess::Run tools = app.run({kCli, "tools"});
    EXPECT_EQ(tools.code, 0);
    QList<QByteArray> toolNames;
    for (const QByteArray& line : tools.out.split('\n')) {
        // Splitting at the final newline leaves an empty last piece, which is not a tool.
        if (!line.isEmpty()) {
            EXPECT_TRUE(line.contains('\t')) << line.toStdString();
            toolNames.append(line.left(line.indexOf('\t')));
        }
    }
    // The hub's own three come first, whatever the plugs offer after them.
    EXPECT_EQ(toolNames.mid(0, 3), (QList<QByteArray>{"tandemark_overview", "list_connections", "undo_change"})) << tools.out.toStdString();

    // A result marked as an error: its text on stderr, exit 1.
    const test::AppProcess::Run refused = app.run({kCli, "call", "no_such_tool"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "Tandemark has no tool named \"no_such_tool\". Call find_tools or tandemark_overview.\n");

    // The state file is read after the application has ended, so no later write can change what is
    // checked.
    EXPECT_EQ(app.stop(), 0);
    QFile state(app.dataFolder() + QStringLiteral("/state.json"));
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    const Result<QJsonObject> saved = json::parseObject(state.readAll());
    ASSERT_TRUE(saved);
    QStringList names;
    for (const QJsonValue& client : saved->value("clients").toArray())
        names.append(client.toObject().value("name").toString());
    // Requests introduce themselves as "tmk" in clientInfo; the saved list of clients holds that
    // visitor under this longer name.
    EXPECT_TRUE(names.contains("Terminal (tmk)")) << names.join(", ").toStdString();
}

TEST(Cli, UnreachableSaysSoAndExitsOne)
{
    test::AppProcess app;
    ASSERT_TRUE(QDir().mkpath(app.home() + QStringLiteral("/.local")));
    QFile blocked(app.home() + QStringLiteral("/.local/share"));
    ASSERT_TRUE(blocked.open(QIODevice::WriteOnly));
    const test::AppProcess::Run run = app.run({kCli, "tools"}, {}, {}, 60s);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    // The newline at the start of the expected ending demands an earlier line, which is where the
    // reason for the failed start goes. Its exact wording is left open here.
    EXPECT_TRUE(run.err.endsWith("\nTandemark is not running. Open Tandemark on this computer and try again.\n"))
        << run.err.toStdString();
}

} // namespace
} // namespace tmk
