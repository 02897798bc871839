/*
 * Checks which tools the hub lists for an app and how its own tools answer, directly and through
 * call_tool. Each test fills a table of tools per plug, and the fixture then builds a Hub on first
 * use, whose plug factory copies those lists into plugs that log what they are asked to prepare.
 * Listings and calls are run to their end one at a time, and the replies are compared with exact
 * texts, the plug log and the activity events. Mode, pause, block and switches go through the
 * shared Store and take effect on a hub that already exists, whereas tool lists must be set before
 * the hub is built.
 */
#include "activity/ActivityLog.h"
#include "platform/Json.h"
#include "safety/ApprovalCenter.h"
#include "hub/Hub.h"
#include "hub/HubOverview.h"
#include "state/Store.h"
#include "support/HubFakes.h"
#include "support/MemoryUndoRecords.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tmk {
namespace {

using test::CallLog;

// With no summary given, the one from test::tool stays, which reads "Does zcache_peek." for a tool
// of that name. A tool is not hot unless asked, so by default the gateway form leaves it out.
ToolSpec spec(const QString& name, const QString& plug, bool hot = false, const QString& summary = {})
{
    ToolSpec s = test::tool(name, plug);
    s.hot = hot;
    if (!summary.isEmpty())
        s.summary = summary;
    return s;
}

// Logs "prepare <tool> <arguments>" and answers "ran <tool>" for a read.
class EchoPlug : public test::FakePlug {
public:
    EchoPlug(QString id, QList<ToolSpec> tools, CallLog& log) : FakePlug(std::move(id), std::move(tools)), m_log(log) {}
    QCoro::Task<Prepared> prepare(QString tool, QJsonObject arguments, MCPClient) override
    {
        // Logged while preparing, before any run, so an empty log shows that a call was answered
        // without the plug being asked. The compact form leaves "/" as it is, which the "b/c" case
        // relies on.
        m_log.add(QStringLiteral("prepare %1 %2").arg(tool, QString::fromUtf8(*json::writeCompact(arguments))));
        Prepared prepared;
        prepared.title = tool;
        prepared.tier = Tier::Dev;
        // The name is captured by value because the parameters of prepare are gone once that
        // coroutine has ended, and the run comes later.
        prepared.run = [tool](ToolContext) -> QCoro::Task<RunOutput> {
            RunOutput output;
            output.result = MCPToolResult::ok(QStringLiteral("ran ") + tool);
            co_return output;
        };
        co_return prepared;
    }

private:
    // A reference to the fixture's log, which is declared before the hub and so outlives the plugs
    // in it.
    CallLog& m_log;
};

// A hub over plugs whose tools each test sets, with the real Store and ActivityLog.
class ToolList : public ::testing::Test {
protected:
    ToolList()
        : store(Store::Options{folder.path(), {}, nullptr, [] { return std::optional<bool>(false); }, {}, nullptr})
        , activity(ActivityLog::Options{folder.path() + QStringLiteral("/Activity"), {}, QTimeZone::utc()})
    {
    }

    // Makes the hub once the test has set `tools`.
    Hub& hub()
    {
        // Built on first use and then kept. A plug copies its list when it is made, so a later
        // change to `tools` shows only after resetHub().
        if (!m_hub) {
            Hub::Options options;
            options.store = &store;
            options.approvalCenter = &center;
            options.activity = &activity;
            options.undoRecords = &undo;
            options.startTimer = [](std::chrono::milliseconds, std::function<void()>) {};
            // An id the test did not set gives an empty list, so that plug exists but adds no
            // tools.
            options.plugFactory = [this](const QString& id, Store&) -> std::unique_ptr<Plug> {
                return std::make_unique<EchoPlug>(id, tools.value(id), log);
            };
            m_hub = std::make_unique<Hub>(std::move(options));
        }
        return *m_hub;
    }

    // Runs the listing to its end and keeps the names in the order sent, so comparisons check
    // order and duplicates as well.
    QStringList listed(const MCPClient& client)
    {
        QStringList names;
        for (const QJsonValue& tool : QCoro::waitFor(hub().listTools(client)))
            names.append(tool.toObject().value("name").toString());
        return names;
    }

    // Takes the same entry point for plug tools, the hub's own tools and the gateway tools, and
    // blocks until the reply is there.
    MCPToolResult call(const QString& name, const QJsonObject& arguments, const MCPClient& client)
    {
        return QCoro::waitFor(hub().callTool(name, arguments, client));
    }

    // n tools of plug "data", named t1..tn.
    void plugTools(int n)
    {
        QList<ToolSpec> list;
        for (int i = 1; i <= n; ++i)
            list.append(spec(QStringLiteral("t%1").arg(i), "data"));
        // Replaces the earlier list; n = 0 leaves the plug with none.
        tools["data"] = list;
    }

    // Drops the hub and its plugs but not the store, so settings carry over to the next hub.
    void resetHub() { m_hub.reset(); }

    // Starts from fresh settings rather than the stored ones, so a second call for the same app
    // must repeat the switches it wants to keep. The key comes from the client itself, which ties
    // the settings to that app's calls.
    void setClient(const MCPClient& client, const std::function<void(ClientSettings&)>& change)
    {
        ClientSettings settings;
        settings.key = client.key();
        settings.name = client.displayName();
        change(settings);
        store.upsertClient(settings);
    }

    QTemporaryDir folder;
    CallLog log;
    Store store;
    ActivityLog activity;
    // An owner check is answered as cancelled at once, so no test waits for a person.
    ApprovalCenter center{ApprovalCenter::Options{
        .now = {}, .startTimer = {}, .timeoutOutcome = {}, .approvalTimeout = {},
        .confirmOwner = [](QString) -> QCoro::Task<OwnerCheck> { co_return OwnerCheck::cancelled(); }}};
    test::MemoryUndoRecords undo;
    QHash<QString, QList<ToolSpec>> tools;
    MCPClient app{QStringLiteral("Some App"), QStringLiteral("1"), QStringLiteral("/opt/some/app"), MCPClient::Transport::Stdio};
    // Differs from `app` in name and path, so the tests can show that settings of one app leave
    // another alone.
    MCPClient other{QStringLiteral("Other App"), QStringLiteral("1"), QStringLiteral("/opt/other/app"), MCPClient::Transport::Stdio};

private:
    // Declared last so that it is destroyed first, while the store, log and center it points to
    // still exist. Being private, it can be reached by tests only through hub(), which makes it
    // when needed.
    std::unique_ptr<Hub> m_hub;
};

// In the order the gateway form sends them, after all other tools.
const QStringList gatewayNames{"find_tools", "describe_tool", "call_tool"};

// In automatic mode an ordinary app gets the full list up to 30 tools and the gateway form from
// 31: 27 plug tools plus the hub's three make 30, and 28 make 31. Claude Code keeps the full list
// even at 200, but a mode set to Gateway applies to it as well.
TEST_F(ToolList, FormByModeCountAndApp)
{
    const MCPClient claudeCode{QStringLiteral("claude-code"), QStringLiteral("2"), QString(), MCPClient::Transport::Stdio};
    const MCPClient claude{QStringLiteral("Claude"), QStringLiteral("2"), QString(), MCPClient::Transport::Stdio};
    // The cases below depend on this client being recognized as Claude Code, while the one named
    // "Claude" counts as an ordinary app.
    ASSERT_EQ(claudeCode.displayName(), "Claude Code");
    struct Case {
        const char* name;
        GatewayMode mode;
        int plugTools; // the hub's own three come on top
        MCPClient client;
        bool gateway;
    };
    const std::vector<Case> cases{
        {"automatic, 30 tools", GatewayMode::Automatic, 27, app, false},
        {"automatic, 31 tools", GatewayMode::Automatic, 28, app, true},
        {"automatic, 31 tools, Claude Code", GatewayMode::Automatic, 28, claudeCode, false},
        {"automatic, 31 tools, another Claude", GatewayMode::Automatic, 28, claude, true},
        {"automatic, 200 tools, Claude Code", GatewayMode::Automatic, 197, claudeCode, false},
        {"full, 200 tools", GatewayMode::Full, 197, app, false},
        {"gateway, 3 tools", GatewayMode::Gateway, 0, app, true},
        {"gateway, Claude Code", GatewayMode::Gateway, 5, claudeCode, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plugTools(c.plugTools);
        store.setGatewayMode(c.mode);
        const QStringList names = listed(c.client);
        // The gateway form leaves out undo_change, and none of the t tools is hot, so no plug tool
        // appears in it either.
        QStringList expected = (c.gateway ? QStringList{"tandemark_overview", "list_connections"}
                                          : QStringList{"tandemark_overview", "list_connections", "undo_change"});
        if (c.gateway) {
            expected += gatewayNames;
        } else {
            for (int i = 1; i <= c.plugTools; ++i)
                expected.append(QStringLiteral("t%1").arg(i));
        }
        EXPECT_EQ(names, expected);
        // Each name once, however many times the hub is asked.
        EXPECT_EQ(listed(c.client), names);
        // The next case has another number of tools, which only newly made plugs pick up.
        resetHub();
    }
}

// The gateway form sends the hub's two tools, then the hot tools plug by plug, then the three
// gateway tools. Here that is 2 + 3 entries, so the gateway tools sit at indexes 5, 6 and 7, and
// db_tables and child_cold are missing because they are not hot.
TEST_F(ToolList, GatewayOrderAndSentForm)
{
    tools["data"] = {spec("db_query", "data", true), spec("db_tables", "data")};
    tools["cache"] = {spec("redis_get", "cache", true)};
    tools["proxy"] = {spec("child_hot", "proxy", true), spec("child_cold", "proxy")};
    store.setGatewayMode(GatewayMode::Gateway);
    const QJsonArray sent = QCoro::waitFor(hub().listTools(app));

    QJsonArray expected;
    for (const ToolSpec& s : QList<ToolSpec>{HubOverview::overviewTool(), HubOverview::listConnectionsTool(),
                                             tools["data"][0], tools["cache"][0], tools["proxy"][0]})
        expected.append(s.json());
    for (const ToolSpec& s : Hub::gatewayTools())
        expected.append(s.json());
    // Compares whole JSON objects, so a wrong schema or annotation fails here, not just a wrong
    // name or position.
    EXPECT_EQ(sent, expected);

    // The gateway tools as announced.
    const QJsonObject find = sent[5].toObject();
    EXPECT_EQ(find.value("title"), "Find a Tandemark tool");
    EXPECT_EQ(find.value("inputSchema").toObject(),
              (QJsonObject{{"type", "object"},
                           {"properties", QJsonObject{{"query", QJsonObject{{"type", "string"},
                                                                           {"description", "What you want to do. Leave empty to list everything."}}}}}}));
    const QJsonObject call = sent[7].toObject();
    EXPECT_EQ(call.value("description"), "Call any Tandemark tool by name with its arguments object.");
    // Only the name is required; a call without arguments is valid.
    EXPECT_EQ(call.value("inputSchema").toObject().value("required"), (QJsonArray{"name"}));
    // call_tool can reach tools that change things, so it must not announce itself as read-only,
    // while describe_tool at index 6 does.
    EXPECT_EQ(call.value("annotations").toObject().value("readOnlyHint"), false);
    EXPECT_EQ(sent[6].toObject().value("annotations").toObject().value("readOnlyHint"), true);
    for (const ToolSpec& s : Hub::gatewayTools()) {
        EXPECT_EQ(s.plug, "tandemark");
        EXPECT_FALSE(s.hot);
        EXPECT_FALSE(s.destructive);
    }
    // Not in the app's tools, which the meta tools search.
    for (const ToolSpec& s : hub().toolsForClient(app))
        EXPECT_FALSE(gatewayNames.contains(s.name)) << s.name.toStdString();
}

// A plug can be switched off for one app or for all, and both remove its tools from the list.
// Pausing and blocking act on calls only, so an app's list stays the same through them.
TEST_F(ToolList, SwitchesHideToolsPauseAndBlockDoNot)
{
    tools["data"] = {spec("db_query", "data")};
    tools["cache"] = {spec("zcache_peek", "cache")};
    tools["files"] = {spec("file_read", "files")};
    store.setGatewayMode(GatewayMode::Full);
    // Hides cache from this app only; the next line hides files from every app, which is why
    // `other` still sees zcache_peek but not file_read.
    setClient(app, [](ClientSettings& s) { s.disabledPlugs = {"cache"}; });
    store.setDisabledPlugs({"files"});

    const QStringList own{"tandemark_overview", "list_connections", "undo_change"};
    EXPECT_EQ(listed(app), own + QStringList{"db_query"});
    EXPECT_EQ(listed(other), own + QStringList({"db_query", "zcache_peek"}));
    EXPECT_EQ(call("find_tools", {{"query", "zcache"}}, app).text, "No tools match. Call find_tools with an empty query to see everything.");
    EXPECT_EQ(call("find_tools", {{"query", "zcache"}}, other).text, "zcache_peek: Does zcache_peek.");
    // A hidden tool gets the same answer as a name that does not exist, so describe_tool does not
    // reveal it.
    EXPECT_EQ(call("describe_tool", {{"name", "zcache_peek"}}, app),
              MCPToolResult::error("No tool named \"zcache_peek\". Use find_tools."));
    EXPECT_FALSE(call("describe_tool", {{"name", "zcache_peek"}}, other).isError);
    // Lookup ignores switches: the gate refuses the call instead.
    ASSERT_NE(hub().lookupTool("zcache_peek"), nullptr);
    EXPECT_EQ(hub().lookupTool("zcache_peek")->id(), "cache");
    // Calling the hidden tool by name does say why it is refused, unlike find_tools and
    // describe_tool above.
    EXPECT_EQ(call("zcache_peek", {}, app).text, "The cache plug is switched off for this app in Tandemark.");

    const QStringList before = listed(app);
    store.setPaused(true);
    EXPECT_EQ(listed(app), before);
    // The cache switch is repeated because setClient starts from fresh settings; without it
    // zcache_peek would come back and the list would differ for a reason other than the block.
    setClient(app, [](ClientSettings& s) { s.disabledPlugs = {"cache"}; s.blocked = true; });
    EXPECT_EQ(listed(app), before);
    store.setGatewayMode(GatewayMode::Gateway);
    EXPECT_EQ(listed(app), (QStringList{"tandemark_overview", "list_connections"} + gatewayNames));
}

// A query is split into words, case does not count, and one matching word in the name or summary
// is enough. "Redis KEYS" finds redis_get by its name and cache_scan by "KEYS" in its summary.
// "read_file" splits at the underscore and finds redis_get through "Read one key." A query without
// words, such as "--" or blanks, lists everything.
TEST_F(ToolList, FindTools)
{
    tools["data"] = {spec("db_query", "data", false, "Run SQL on a database.")};
    tools["cache"] = {spec("redis_get", "cache", false, "Read one key."), spec("cache_scan", "cache", false, "List KEYS by pattern.")};
    tools["files"] = {spec("file_read", "files", false, "Read a file.")};
    store.setGatewayMode(GatewayMode::Full);

    struct Case {
        const char* query;
        QStringList names; // in list order
    };
    QStringList everything;
    // Taken from the hub instead of written out, so the "list everything" cases follow the app's
    // real tools and their order.
    for (const ToolSpec& s : hub().toolsForClient(app))
        everything.append(s.name);
    const std::vector<Case> cases{
        // The hub's own tools are searched too, first.
        {"Redis KEYS", {"undo_change", "redis_get", "cache_scan"}},
        {"read_file", {"list_connections", "undo_change", "redis_get", "file_read"}}, // "read" and "file"
        {"--", everything},
        {"", everything},
        {"   ", everything},
        {"SQL", {"db_query"}},
        {"zebra", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const MCPToolResult result = call("find_tools", {{"query", c.query}}, app);
        EXPECT_FALSE(result.isError);
        ASSERT_TRUE(result.structured.has_value());
        const QJsonArray found = result.structured->value("tools").toArray();
        QStringList names;
        QStringList lines;
        for (const QJsonValue& v : found) {
            const QJsonObject o = v.toObject();
            names.append(o.value("name").toString());
            // QJsonObject returns its keys sorted, so this list is alphabetical. It also makes
            // sure that no schema or annotation is sent with a search result.
            EXPECT_EQ(o.keys(), QStringList({"description", "name", "title"}));
            lines.append(o.value("name").toString() + ": " + o.value("description").toString());
        }
        EXPECT_EQ(names, c.names);
        // The text must carry the same tools as the structured part: one "name: description" line
        // each, with no newline at the end.
        EXPECT_EQ(result.text, c.names.isEmpty()
                                   ? QStringLiteral("No tools match. Call find_tools with an empty query to see everything.")
                                   : lines.join('\n'));
    }
    // Leaving out the query works like an empty one.
    EXPECT_EQ(call("find_tools", {}, app).structured->value("tools").toArray().size(), everything.size());
    EXPECT_TRUE(activity.events().isEmpty()) << "meta tools are never recorded";
}

TEST_F(ToolList, DescribeTool)
{
    ToolSpec query = spec("db_query", "data");
    query.title = "Run SQL";
    // The slash checks that the text form does not escape it.
    query.summary = "Runs one statement on a/b.";
    query.properties = QJsonObject{{"sql", QJsonObject{{"type", "string"}, {"description", "The statement."}}},
                                   {"limit", ToolSpec::integerProperty("Rows", 1, 5000)}};
    query.required = {"sql"};
    // Set against the defaults of a plain read, so the hints below must come from this spec. The
    // idempotent and open-world hints are not set here and show what a tool gets without them.
    query.readOnly = false;
    query.destructive = true;
    tools["data"] = {query};

    const MCPToolResult described = call("describe_tool", {{"name", "db_query"}}, app);
    EXPECT_FALSE(described.isError);
    // Compared as exact text: sorted keys, two-space indent, a space on both sides of the colon
    // and no newline at the end. The integer property turns 1 and 5000 into "minimum" and
    // "maximum".
    EXPECT_EQ(described.text, R"({
  "annotations" : {
    "destructiveHint" : true,
    "idempotentHint" : false,
    "openWorldHint" : true,
    "readOnlyHint" : false,
    "title" : "Run SQL"
  },
  "description" : "Runs one statement on a/b.",
  "inputSchema" : {
    "properties" : {
      "limit" : {
        "description" : "Rows",
        "maximum" : 5000,
        "minimum" : 1,
        "type" : "integer"
      },
      "sql" : {
        "description" : "The statement.",
        "type" : "string"
      }
    },
    "required" : [
      "sql"
    ],
    "type" : "object"
  },
  "name" : "db_query",
  "title" : "Run SQL"
})");
    EXPECT_EQ(described.structured, query.json());

    // The gateway tools can't be described although they can be called, names are case-sensitive,
    // and an empty name is reported between empty quotes.
    for (const char* name : {"find_tools", "describe_tool", "call_tool", "DB_QUERY", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call("describe_tool", {{"name", name}}, app),
                  MCPToolResult::error(QStringLiteral("No tool named \"%1\". Use find_tools.").arg(name)));
    }
    // The hub's own tools are described too.
    EXPECT_EQ(call("describe_tool", {{"name", "undo_change"}}, app).structured, HubOverview::undoChangeTool().json());
}

// call_tool passes the inner name and arguments on as if the app had called that tool itself, so
// the reply, the record and any refusal are the inner tool's. The three gateway tools are turned
// down as inner tools, all with the same text.
TEST_F(ToolList, CallTool)
{
    tools["data"] = {spec("echo", "data")};
    const QString unknown = "Tandemark has no tool named \"%1\". Call find_tools or tandemark_overview.";
    struct Case {
        const char* name;
        QJsonObject arguments;
        MCPToolResult reply;
        QStringList prepared; // what the plug was asked
    };
    // Arguments that are not an object become an empty one instead of an error. That goes for the
    // text "{\"a\":1}" too: it is not parsed, and the plug sees {}. A missing name is looked up as
    // an empty one and reported as unknown.
    const std::vector<Case> cases{
        {"itself", {{"name", "call_tool"}}, MCPToolResult::error("call_tool can't call itself."), {}},
        {"find_tools", {{"name", "find_tools"}, {"arguments", QJsonObject{{"query", ""}}}},
         MCPToolResult::error("call_tool can't call itself."), {}},
        {"describe_tool", {{"name", "describe_tool"}}, MCPToolResult::error("call_tool can't call itself."), {}},
        {"a plug tool", {{"name", "echo"}, {"arguments", QJsonObject{{"a", "b/c"}}}}, MCPToolResult::ok("ran echo"),
         {R"(prepare echo {"a":"b/c"})"}},
        {"arguments not an object", {{"name", "echo"}, {"arguments", QJsonArray{1, 2}}}, MCPToolResult::ok("ran echo"),
         {"prepare echo {}"}},
        {"arguments a text", {{"name", "echo"}, {"arguments", "{\"a\":1}"}}, MCPToolResult::ok("ran echo"),
         {"prepare echo {}"}},
        {"no name", {{"arguments", QJsonObject{}}}, MCPToolResult::error(unknown.arg("")), {}},
        {"unknown", {{"name", "nope"}}, MCPToolResult::error(unknown.arg("nope")), {}},
        {"undo_change", {{"name", "undo_change"}, {"arguments", QJsonObject{{"change_id", "12345678"}}}},
         MCPToolResult::error("No change with an undo point matches \"12345678\"."), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the comparison covers only what this call asked of the plug.
        log.clear();
        EXPECT_EQ(call("call_tool", c.arguments, app), c.reply);
        EXPECT_EQ(log.texts(), c.prepared);
    }
    // The inner call is recorded as the inner tool, and only it.
    ASSERT_EQ(activity.events().size(), 3);
    for (const ActivityEvent& e : activity.events())
        EXPECT_EQ(e.tool, "echo");

    // Through call_tool the overview is the overview.
    EXPECT_EQ(call("call_tool", {{"name", "tandemark_overview"}}, app), call("tandemark_overview", {}, app));
    EXPECT_EQ(call("call_tool", {{"name", "list_connections"}, {"arguments", QJsonObject{{"kind", "redis"}}}}, app),
              call("list_connections", {{"kind", "redis"}}, app));

    // A blocked app meets the inner tool's own refusal.
    setClient(app, [](ClientSettings& s) { s.blocked = true; });
    // Starts from an empty log, so the last check speaks only for the two blocked calls.
    log.clear();
    const MCPToolResult blocked = MCPToolResult::error("The user has blocked Some App in Tandemark.");
    EXPECT_EQ(call("call_tool", {{"name", "echo"}}, app), blocked);
    EXPECT_EQ(call("call_tool", {{"name", "tandemark_overview"}}, app), blocked);
    EXPECT_TRUE(log.texts().isEmpty());
}

// The replies are taken first and serve as the baseline for the paused and the blocked state. A
// pause stops plug tools but not the hub's own. A block also stops tandemark_overview and
// list_connections, while find_tools and describe_tool go on giving the same answers.
TEST_F(ToolList, OwnToolsGateOnlyABlockedAppGatewayToolsNever)
{
    tools["data"] = {spec("echo", "data")};
    const MCPToolResult overview = call("tandemark_overview", {}, app);
    const MCPToolResult connections = call("list_connections", {}, app);
    const MCPToolResult found = call("find_tools", {{"query", "echo"}}, app);
    const MCPToolResult described = call("describe_tool", {{"name", "echo"}}, app);
    EXPECT_FALSE(overview.isError);
    EXPECT_FALSE(connections.isError);
    EXPECT_FALSE(found.isError);
    EXPECT_FALSE(described.isError);

    store.setPaused(true);
    // Only success is checked for the overview, while the replies of the other three must stay
    // equal to the baseline.
    EXPECT_FALSE(call("tandemark_overview", {}, app).isError);
    EXPECT_EQ(call("list_connections", {}, app), connections);
    EXPECT_EQ(call("find_tools", {{"query", "echo"}}, app), found);
    EXPECT_EQ(call("describe_tool", {{"name", "echo"}}, app), described);
    EXPECT_EQ(call("echo", {}, app).text,
              "Tandemark is paused by the user. Nothing was run. Ask the user to resume Tandemark.");

    // The pause is still on here, so the checks below run with the app both paused and blocked,
    // and the one for `other` with the pause alone.
    setClient(app, [](ClientSettings& s) { s.blocked = true; });
    const MCPToolResult blocked = MCPToolResult::error("The user has blocked Some App in Tandemark.");
    EXPECT_EQ(call("tandemark_overview", {}, app), blocked);
    EXPECT_EQ(call("list_connections", {{"kind", "postgres"}}, app), blocked);
    EXPECT_EQ(call("find_tools", {{"query", "echo"}}, app), found);
    EXPECT_EQ(call("describe_tool", {{"name", "echo"}}, app), described);
    EXPECT_FALSE(call("tandemark_overview", {}, other).isError) << "another app is not blocked";
    // The call to echo that the pause refused leaves no event either, and the empty log shows that
    // its plug was never asked.
    EXPECT_TRUE(activity.events().isEmpty());
    EXPECT_TRUE(log.texts().isEmpty());
}

} // namespace
} // namespace tmk
