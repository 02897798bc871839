/*
 * Builds what an AI app can learn about the saved setup: tool descriptors, text replies with
 * matching structured content, and one readable resource per saved connection. Nothing is kept
 * between calls; the Store is passed in and read afresh each time. Listing and reading meet in the
 * resource address: the name is written as one percent-encoded segment, and reading splits off
 * that segment, decodes it and looks the name up again. A read passes the gate before any
 * connection is looked up, and only the schema summary of a SQL connection makes it wait.
 */
#include "hub/HubOverview.h"

#include "platform/Json.h"
#include "state/ClientSettings.h"
#include "state/ConnectionKind.h"
#include "state/Store.h"
#include "state/Tier.h"

#include <QStringDecoder>
#include <QUrl>

namespace tmk {

namespace {

const QString tandemarkPlug = QStringLiteral("tandemark");
const QString schemePrefix = QStringLiteral("tandemark://");
const QString connectionHost = QStringLiteral("connection");
const QString dbHost = QStringLiteral("db");

// The structured form shared by both tools. Keeps the order of the list; an empty list gives an
// empty array, so the field is present either way.
QJsonArray descriptions(const QList<Connection>& connections)
{
    QJsonArray array;
    for (const Connection& connection : connections)
        array.append(connection.aiDescription());
    return array;
}

// The name from the first path segment, percent-decoded; none when there is no segment or its
// bytes are not UTF-8.
std::optional<QString> firstSegmentName(QStringView path)
{
    // Split before decoding, so an encoded slash stays inside the name: "/shop%2Fdb/x" gives the
    // segment "shop%2Fdb" and the name "shop/db". Empty parts are skipped, so "//shop" still gives
    // "shop", and "/" gives no name.
    const auto segments = path.split(u'/', Qt::SkipEmptyParts);
    if (segments.isEmpty())
        return std::nullopt;
    const QByteArray bytes = QByteArray::fromPercentEncoding(segments.first().toUtf8());
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for more input.
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The type must be spelled QString: the decoder returns a lazy object, and the decoding that
    // sets the error flag runs only on this conversion.
    QString name = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return name;
}

// Exact, case-sensitive match on the name; aliases are not consulted. With duplicate names the
// first saved one wins. The result is a copy, independent of the store's list.
std::optional<Connection> connectionNamed(const Store& store, const QString& name)
{
    for (const Connection& connection : store.connections()) {
        if (connection.name == name)
            return connection;
    }
    return std::nullopt;
}

// The kinds whose schema can be read through the db host; a read for another kind gives none.
bool isSqlKind(ConnectionKind kind)
{
    return kind == ConnectionKind::Mysql || kind == ConnectionKind::Postgres || kind == ConnectionKind::Sqlite;
}

} // namespace

ToolSpec HubOverview::overviewTool()
{
    ToolSpec spec;
    spec.name = QStringLiteral("tandemark_overview");
    spec.title = QStringLiteral("What Tandemark can reach");
    spec.summary = QStringLiteral(
        "Summary of what this computer's Tandemark offers: enabled plugs, saved connections (names, kinds, "
        "environments, regions; never secrets) and how changes are handled. Call this first when unsure.");
    spec.readOnly = true;
    spec.hot = true;
    spec.plug = tandemarkPlug;
    return spec;
}

ToolSpec HubOverview::listConnectionsTool()
{
    // The allowed values come from the same rawValue words that listConnections compares with, so
    // each value offered here can match, and a new kind in allConnectionKinds appears by itself.
    QJsonArray kinds;
    for (ConnectionKind kind : allConnectionKinds)
        kinds.append(rawValue(kind));
    QJsonObject kindProperty = ToolSpec::stringProperty(QStringLiteral("Only this kind."));
    kindProperty.insert(QStringLiteral("enum"), kinds);

    ToolSpec spec;
    spec.name = QStringLiteral("list_connections");
    spec.title = QStringLiteral("List connections");
    spec.summary = QStringLiteral(
        "Saved servers, databases and caches you can use, with their names, aliases, environment "
        "(dev/staging/prod), region and whether they are read-only.");
    spec.properties = QJsonObject{{QStringLiteral("kind"), kindProperty}};
    spec.readOnly = true;
    spec.hot = true;
    spec.plug = tandemarkPlug;
    return spec;
}

// Unlike the other two descriptors, this one sets neither readOnly nor hot, since the tool changes
// data.
ToolSpec HubOverview::undoChangeTool()
{
    ToolSpec spec;
    spec.name = QStringLiteral("undo_change");
    spec.title = QStringLiteral("Undo a change");
    spec.summary = QStringLiteral(
        "Put back a change made earlier through Tandemark (rows, files or Redis keys), using the undo point "
        "saved before it. Needs the user's approval.");
    spec.properties = QJsonObject{
        {QStringLiteral("change_id"),
         ToolSpec::stringProperty(QStringLiteral(
             "The id Tandemark returned with the change, or \"last\" for the most recent change you made."))}};
    // Must repeat the key used in properties above.
    spec.required = QStringList{QStringLiteral("change_id")};
    spec.plug = tandemarkPlug;
    return spec;
}

QList<ToolSpec> HubOverview::ownTools()
{
    return {overviewTool(), listConnectionsTool(), undoChangeTool()};
}

// The text and the structured content are built from the same filtered plug list and the same
// connection list, so the two agree.
MCPToolResult HubOverview::overviewText(const Store& store, const QStringList& plugIds, const QString& version,
                                        const QString& undoProblem)
{
    // Filtering plugIds, not listing the store's switches, keeps hub order and leaves out ids the
    // hub does not have.
    QStringList plugsOn;
    for (const QString& id : plugIds) {
        if (!store.disabledPlugs().contains(id))
            plugsOn.append(id);
    }
    const QList<Connection> connections = store.connections();

    QStringList lines;
    lines.append(QStringLiteral("Tandemark %1 on this computer.").arg(version));
    lines.append(QStringLiteral("Plugs on: ") + plugsOn.join(QStringLiteral(", ")) + QLatin1Char('.'));
    if (store.paused())
        lines.append(QStringLiteral("Tandemark is PAUSED by the user: tool calls are refused until they resume it."));
    if (connections.isEmpty()) {
        lines.append(QStringLiteral(
            "No connections saved yet. Ask the user to add servers or databases in Tandemark > Connections."));
    } else {
        lines.append(QStringLiteral("Connections:"));
        for (const Connection& connection : connections)
            lines.append(overviewLine(connection));
    }
    const QString handling = QStringLiteral("Reads run at once. On production, changes wait for the user's approval and "
                                            "destructive ones need your password. ");
    // A non-empty problem is appended word for word as the end of the sentence, so it should read
    // well after a colon.
    if (undoProblem.isEmpty())
        lines.append(handling + QStringLiteral("Most changes can be undone."));
    else
        lines.append(handling + QStringLiteral("Most changes can be undone, but only until Tandemark quits: ") + undoProblem);

    MCPToolResult result = MCPToolResult::ok(lines.join(QLatin1Char('\n')));
    result.structured = QJsonObject{
        {QStringLiteral("plugs"), QJsonArray::fromStringList(plugsOn)},
        {QStringLiteral("connections"), descriptions(connections)},
        {QStringLiteral("paused"), store.paused()},
    };
    return result;
}

// Without a kind all connections are kept. A kind that matches nothing, even an unknown word,
// gives the "No matching connections" text and an empty structured array.
MCPToolResult HubOverview::listConnections(const Store& store, const std::optional<QString>& kind)
{
    QList<Connection> kept;
    for (const Connection& connection : store.connections()) {
        // The test for no kind comes first because *kind may be read only when a value is present.
        if (!kind || rawValue(connection.kind) == *kind)
            kept.append(connection);
    }

    MCPToolResult result;
    if (kept.isEmpty()) {
        result.text = QStringLiteral("No matching connections. Ask the user to add one in Tandemark.");
    } else {
        QStringList lines;
        for (const Connection& connection : kept)
            lines.append(connectionLine(connection));
        result.text = lines.join(QLatin1Char('\n'));
    }
    result.structured = QJsonObject{{QStringLiteral("connections"), descriptions(kept)}};
    return result;
}

// Region, aliases and the read-only mark are left out entirely when unset, so the shortest form is
// "shop-db [Postgres, prod]".
QString HubOverview::connectionLine(const Connection& connection)
{
    QString line = connection.name + QStringLiteral(" [") + shortName(connection.kind) + QStringLiteral(", ") +
                   rawValue(connection.tier);
    if (!connection.region.isEmpty())
        line += QStringLiteral(", ") + connection.region;
    line += QLatin1Char(']');
    if (!connection.aliases.isEmpty())
        line += QStringLiteral(" aka ") + connection.aliases.join(QStringLiteral(", "));
    if (connection.readOnly)
        line += QStringLiteral(" read-only");
    return line;
}

QString HubOverview::overviewLine(const Connection& connection)
{
    QString line = QStringLiteral("\u2022 ") + connection.name + QStringLiteral(" \u2014 ") +
                   shortName(connection.kind) + QStringLiteral(", ") + rawValue(connection.tier);
    if (!connection.region.isEmpty())
        line += QStringLiteral(", ") + connection.region;
    // Aliases are joined with "/" here because the comma already separates the fields of this
    // line; connectionLine has its brackets for that and uses commas.
    if (!connection.aliases.isEmpty())
        line += QStringLiteral(", aliases: ") + connection.aliases.join(QLatin1Char('/'));
    if (connection.readOnly)
        line += QStringLiteral(", read-only");
    return line;
}

QJsonArray HubOverview::listResources(const Store& store, const MCPClient& client)
{
    // An app without saved settings counts as not blocked and gets the full list.
    const std::optional<ClientSettings> settings = store.client(client.key());
    if (settings && settings->blocked)
        return {};
    QJsonArray resources;
    for (const Connection& connection : store.connections())
        resources.append(resourceRecord(connection));
    return resources;
}

QString HubOverview::resourceUri(const Connection& connection)
{
    // One encoded path segment, so that a "/", "%", "?", "#" or space in the name reads back
    // to this same connection; plain names come out unchanged.
    return schemePrefix + connectionHost + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(connection.name));
}

// Only connection addresses are listed; the db form is understood by readResource but not
// announced here. The MIME type must stay equal to the one readResource returns for the connection
// host.
QJsonObject HubOverview::resourceRecord(const Connection& connection)
{
    QString description = title(connection.kind) + QStringLiteral(", ") + title(connection.tier);
    if (!connection.region.isEmpty())
        description += QStringLiteral(", ") + connection.region;
    return QJsonObject{
        {QStringLiteral("uri"), resourceUri(connection)},
        {QStringLiteral("name"), connection.name},
        {QStringLiteral("description"), description},
        {QStringLiteral("mimeType"), QStringLiteral("application/json")},
    };
}

// Steps: check the address, cut out host and path, ask the gate, find the connection, then answer
// by host. The uri, client and hooks are taken by value so they live in the coroutine across the
// wait; store is a reference and is not read after the one co_await.
QCoro::Task<std::optional<QJsonObject>> HubOverview::readResource(QString uri, MCPClient client, const Store& store,
                                                                  Gate gate, SchemaSummary summary)
{
    // Scheme and host are tested on the text as given: QUrl lower-cases both.
    if (!QUrl(uri, QUrl::StrictMode).isValid() || !uri.startsWith(schemePrefix))
        co_return std::nullopt;
    const QStringView rest = QStringView(uri).mid(schemePrefix.size());
    const qsizetype hostEnd = [&] {
        for (qsizetype i = 0; i < rest.size(); ++i) {
            if (rest[i] == u'/' || rest[i] == u'?' || rest[i] == u'#')
                return i;
        }
        return rest.size();
    }();
    const QString host = rest.left(hostEnd).toString();
    QStringView path = rest.mid(hostEnd);
    // A host followed directly by "?", "#" or nothing has no path, so the name lookup below finds
    // no segment and the read gives none.
    if (path.startsWith(u'/')) {
        const qsizetype pathEnd = [&] {
            for (qsizetype i = 0; i < path.size(); ++i) {
                if (path[i] == u'?' || path[i] == u'#')
                    return i;
            }
            return path.size();
        }();
        path = path.left(pathEnd);
    } else {
        path = {};
    }

    const std::optional<QString> plugId = host == dbHost ? std::optional<QString>(QStringLiteral("data")) : std::nullopt;
    // Asked before the name is looked up, so a refused app gets the same answer whether or not the
    // connection exists. Testing the hook first also avoids calling an empty std::function, which
    // would throw.
    if (!gate || gate(client, plugId))
        co_return std::nullopt;

    const std::optional<QString> name = firstSegmentName(path);
    if (!name)
        co_return std::nullopt;
    // Copied before any wait, so later edits of the saved connections do not change the answer.
    const std::optional<Connection> connection = connectionNamed(store, *name);
    if (!connection)
        co_return std::nullopt;

    // The reply repeats the address as received, not a rebuilt one, so the app can match it to its
    // request.
    if (host == connectionHost) {
        const std::optional<QByteArray> text = json::writePretty(connection->aiDescription());
        // If the JSON cannot be written, the text falls back to an empty object and the read still
        // succeeds.
        co_return QJsonObject{
            {QStringLiteral("uri"), uri},
            {QStringLiteral("mimeType"), QStringLiteral("application/json")},
            {QStringLiteral("text"), text ? QString::fromUtf8(*text) : QStringLiteral("{}")},
        };
    }
    if (host == dbHost) {
        // Both tests precede the call: a connection of another kind never reaches the summary
        // hook, and an empty hook is never invoked.
        if (!isSqlKind(connection->kind) || !summary)
            co_return std::nullopt;
        auto pending = summary(*connection);
        const std::optional<QString> text = co_await pending;
        if (!text)
            co_return std::nullopt;
        co_return QJsonObject{
            {QStringLiteral("uri"), uri},
            {QStringLiteral("mimeType"), QStringLiteral("text/plain")},
            {QStringLiteral("text"), *text},
        };
    }
    // An unknown host ends here even when its path names a saved connection.
    co_return std::nullopt;
}

} // namespace tmk
