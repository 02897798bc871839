/*
 * Answers the tool list and sends each call to the code that handles its name. toolsForClient is
 * the common base: listing, searching and describing all start from the tools that are switched on
 * for the asking app. In gateway form the list shrinks to the hot tools plus three gateway tools,
 * through which the app finds and calls the others. callStoppableTool answers the gateway and
 * overview names here, unwraps call_tool by calling itself once, and passes every other name to
 * runPlugTool.
 */
#include "hub/ToolList.h"

#include "platform/Json.h"
#include "platform/Threads.h"
#include "hub/Hub.h"
#include "hub/HubOverview.h"
#include "hub/UndoRecords.h"
#include "tools/ToolArgs.h"
#include "platform/Words.h"
#include "state/Store.h"

#include <QSet>

namespace tmk {

namespace toolList {

QString noToolNamedText(const QString& name)
{
    return QStringLiteral("No tool named \"") + name + QStringLiteral("\". Use find_tools.");
}

bool isGatewayTool(const QString& name)
{
    // call_tool refuses these names as its inner tool, which is what limits the nesting to one
    // level.
    return name == QLatin1String("find_tools") || name == QLatin1String("describe_tool")
        || name == QLatin1String("call_tool");
}

} // namespace toolList

namespace {

ToolSpec gatewayTool(const char* name, const char* title, const char* summary, QJsonObject properties,
                     QStringList required, bool readOnly)
{
    ToolSpec spec;
    spec.name = QString::fromUtf8(name);
    spec.title = QString::fromUtf8(title);
    spec.summary = QString::fromUtf8(summary);
    spec.properties = std::move(properties);
    spec.required = std::move(required);
    spec.readOnly = readOnly;
    spec.destructive = false;
    // Has no effect on the list: listTools adds the gateway tools separately, without looking at
    // this flag.
    spec.hot = false;
    spec.plug = QStringLiteral("tandemark");
    return spec;
}

} // namespace

const QList<ToolSpec>& Hub::gatewayTools()
{
    static const QList<ToolSpec> tools{
        gatewayTool("find_tools", "Find a Tandemark tool",
                    "Search Tandemark's tools by what you want to do (\"run sql\", \"read file on server\", "
                    "\"redis keys\"). Returns names and descriptions; then call one with call_tool.",
                    QJsonObject{{QStringLiteral("query"),
                                 ToolSpec::stringProperty("What you want to do. Leave empty to list everything.")}},
                    {}, true),
        gatewayTool("describe_tool", "Describe a Tandemark tool", "Full input schema of one Tandemark tool.",
                    QJsonObject{{QStringLiteral("name"), ToolSpec::stringProperty("Tool name from find_tools.")}},
                    {QStringLiteral("name")}, true),
        gatewayTool("call_tool", "Call a Tandemark tool", "Call any Tandemark tool by name with its arguments object.",
                    QJsonObject{{QStringLiteral("name"), ToolSpec::stringProperty("Tool name.")},
                                {QStringLiteral("arguments"),
                                 QJsonObject{{QStringLiteral("type"), QStringLiteral("object")},
                                             {QStringLiteral("description"), QStringLiteral("The tool's arguments.")}}}},
                    {QStringLiteral("name")}, false),
    };
    return tools;
}

QList<ToolSpec> Hub::toolsForClient(const MCPClient& client) const
{
    // A copy, because the app's own list is merged into it. The result is a union, so an app's
    // settings can switch off more plugs but can't bring back one that is off for all.
    QSet<QString> off = m_store->disabledPlugs();
    if (const std::optional<ClientSettings> settings = m_store->client(client.key())) {
        for (const QString& id : settings->disabledPlugs)
            off.insert(id);
    }
    // The hub's own tools come first and pass no filter, so they stay listed even with every plug
    // off.
    QList<ToolSpec> tools = HubOverview::ownTools();
    for (const auto& plug : m_plugs) {
        if (!off.contains(plug->id()))
            tools.append(plug->tools());
    }
    return tools;
}

QCoro::Task<QJsonArray> Hub::listTools(MCPClient client)
{
    // The store and the plugs are read from here on, so the coroutine moves to the main thread
    // first.
    co_await resumeOnMainThread();
    const QList<ToolSpec> tools = toolsForClient(client);
    bool gateway = false;
    switch (m_store->gatewayMode()) {
    case GatewayMode::Full:
        gateway = false;
        break;
    case GatewayMode::Gateway:
        gateway = true;
        break;
    case GatewayMode::Automatic:
        // The count is taken after switched-off plugs are gone, so turning plugs off can bring an
        // app back to the full form. Exactly 30 tools still give the full form; 31 give the
        // gateway form.
        gateway = tools.size() > toolList::gatewayThreshold && client.displayName() != toolList::fullFormApp;
        break;
    }
    QJsonArray list;
    // With 40 tools of which 5 are hot, the gateway form holds 5 + 3 = 8 entries and the full form
    // all 40.
    for (const ToolSpec& spec : tools) {
        if (!gateway || spec.hot)
            list.append(spec.json());
    }
    if (gateway) {
        for (const ToolSpec& spec : gatewayTools())
            list.append(spec.json());
    }
    co_return list;
}

MCPToolResult Hub::findTools(const QString& query, const MCPClient& client) const
{
    const QStringList words = splitIntoWords(query.toLower());
    QStringList lines;
    QJsonArray found;
    for (const ToolSpec& spec : toolsForClient(client)) {
        // A query without words matches every tool, which is how an empty query lists everything.
        bool matches = words.isEmpty();
        if (!matches) {
            const QString text = (spec.name + QLatin1Char(' ') + spec.title + QLatin1Char(' ') + spec.summary).toLower();
            for (const QString& word : words) {
                // One word is enough, and it may sit inside a longer one: "run key" finds a tool
                // that mentions "keys" but not "run". Hits are not ranked; they keep the order of
                // toolsForClient.
                if (text.contains(word)) {
                    matches = true;
                    break;
                }
            }
        }
        if (!matches)
            continue;
        lines.append(spec.name + QStringLiteral(": ") + spec.summary);
        found.append(QJsonObject{{QStringLiteral("name"), spec.name},
                                 {QStringLiteral("title"), spec.title},
                                 {QStringLiteral("description"), spec.summary}});
    }
    MCPToolResult result;
    // Without a hit the text gives a hint, while the structured part still carries an empty
    // "tools" array.
    result.text = lines.isEmpty() ? toolList::noMatchText : lines.join(QLatin1Char('\n'));
    result.structured = QJsonObject{{QStringLiteral("tools"), found}};
    return result;
}

MCPToolResult Hub::describeTool(const QString& name, const MCPClient& client) const
{
    // Searches only what this app may use, so a tool of a switched-off plug is answered like a
    // name that doesn't exist. The comparison is exact, including case.
    for (const ToolSpec& spec : toolsForClient(client)) {
        if (spec.name != name)
            continue;
        const QJsonObject object = spec.json();
        const std::optional<QByteArray> text = json::writePretty(object);
        MCPToolResult result;
        // If the pretty text can't be written, the reader gets "{}" but the structured part still
        // holds the full schema.
        result.text = text ? QString::fromUtf8(*text) : QStringLiteral("{}");
        result.structured = object;
        return result;
    }
    return MCPToolResult::error(toolList::noToolNamedText(name));
}

QCoro::Task<MCPToolResult> Hub::callTool(QString name, QJsonObject arguments, MCPClient client)
{
    // Takes the same path as a stoppable call, with a CallStop this function keeps no hold on, so
    // its caller has no means to end the wait early.
    auto call = callStoppableTool(std::move(name), std::move(arguments), std::move(client), CallStop());
    MCPToolResult result = co_await call;
    co_return result;
}

QCoro::Task<MCPToolResult> Hub::callStoppableTool(QString name, QJsonObject arguments, MCPClient client,
                                                  CallStop stop)
{
    co_await resumeOnMainThread();

    if (name == QLatin1String("find_tools"))
        co_return findTools(ToolArgs::string(QStringLiteral("query"), arguments).value_or(QString()), client);

    if (name == QLatin1String("describe_tool"))
        co_return describeTool(ToolArgs::string(QStringLiteral("name"), arguments).value_or(QString()), client);

    if (name == QLatin1String("call_tool")) {
        const QString inner = ToolArgs::string(QStringLiteral("name"), arguments).value_or(QString());
        const QJsonValue innerValue = arguments.value(QStringLiteral("arguments"));
        // Anything but an object counts as no arguments: a string or a missing value runs the
        // inner tool with {}, which then reports what it lacks.
        const QJsonObject innerArguments = innerValue.isObject() ? innerValue.toObject() : QJsonObject();
        if (toolList::isGatewayTool(inner))
            co_return MCPToolResult::error(toolList::callsItselfText);
        // Goes through this function again rather than straight to a plug, so the overview tools
        // also work through call_tool and the inner call meets the same checks as a direct one.
        // The same stop is passed on.
        auto call = callStoppableTool(inner, innerArguments, client, stop);
        MCPToolResult result = co_await call;
        co_return result;
    }

    if (name == QLatin1String("tandemark_overview") || name == QLatin1String("list_connections")) {
        // Refused only for a blocked app: both answer while paused.
        const std::optional<ClientSettings> settings = m_store->client(client.key());
        if (settings && settings->blocked) {
            // gate tests for a block before it tests for a pause, so a blocked app is told that it
            // is blocked even while paused.
            if (const std::optional<QString> refusal = gate(client, std::nullopt))
                co_return MCPToolResult::error(*refusal);
        }
        if (name == QLatin1String("tandemark_overview"))
            co_return HubOverview::overviewText(*m_store, plugIds(), appVersion(), m_undo->problem());
        co_return HubOverview::listConnections(*m_store, ToolArgs::string(QStringLiteral("kind"), arguments));
    }

    // These are the last uses of the parameters, so they can be moved. Only calls that get here
    // are counted as under way and can leave an activity event.
    auto run = runPlugTool(std::move(name), std::move(arguments), std::move(client), std::move(stop));
    MCPToolResult result = co_await run;
    co_return result;
}

} // namespace tmk
