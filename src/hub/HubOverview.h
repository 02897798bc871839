#pragma once

#include "tools/MCPToolResult.h"
#include "tools/ToolSpec.h"
#include "state/Connection.h"
#include "state/MCPClient.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tmk {

class Store;

// The hub's own tools tandemark_overview, list_connections and the undo_change descriptor, and
// the MCP resources: one per saved connection. Everything reads the Store at the moment of the
// call, on the main thread. No text or structured content here ever shows a host, port, user
// or secret: connections appear only as their aiDescription or by name, kind, tier, region,
// aliases and the read-only flag.
class HubOverview {
public:
    // The hub's gate (blocked, paused, plug off), asked with the plug id or none; returns the
    // refusal text, none when the call may go on.
    using Gate = std::function<std::optional<QString>(const MCPClient& client, const std::optional<QString>& plugId)>;
    // The database plug's schema summary of one SQL connection with refresh off; none when it
    // failed (database unreachable, query failed). Filled by the plug with id "data".
    using SchemaSummary = std::function<QCoro::Task<std::optional<QString>>(Connection connection)>;

    // The three descriptors, plug "tandemark", in list order.
    static ToolSpec overviewTool();        // tandemark_overview (read-only, hot)
    static ToolSpec listConnectionsTool(); // list_connections (read-only, hot)
    static ToolSpec undoChangeTool();      // undo_change
    static QList<ToolSpec> ownTools();     // the three above, in that order

    // tandemark_overview. plugIds: the hub's plugs' ids in hub order; only the all-apps switches
    // (Store::disabledPlugs) count. undoProblem: the undo store's problem, which limits undo to
    // this run. Never an error.
    static MCPToolResult overviewText(const Store& store, const QStringList& plugIds, const QString& version,
                                      const QString& undoProblem = {});
    // list_connections; kind is compared with the raw kind word exactly. Never an error.
    static MCPToolResult listConnections(const Store& store, const std::optional<QString>& kind);

    // "shop-db [Postgres, prod, eu-west-1] aka shop, orders read-only"
    static QString connectionLine(const Connection& connection);
    // "• shop-db — Postgres, prod, eu-west-1, aliases: shop/orders, read-only"
    static QString overviewLine(const Connection& connection);

    // resources/list: empty for a blocked app; otherwise one record per connection, whatever
    // the paused state or the plug switches.
    static QJsonArray listResources(const Store& store, const MCPClient& client);
    // {"uri": "tandemark://connection/<name, percent-encoded as one segment>", "name",
    //  "description", "mimeType": "application/json"}
    static QJsonObject resourceRecord(const Connection& connection);
    static QString resourceUri(const Connection& connection);

    // resources/read: the content object, or none for every failure (the core answers -32002).
    // The gate is asked with plug "data" for host "db" and no plug otherwise; an empty gate
    // refuses. An empty summary hook (no database plug) makes every db read none.
    static QCoro::Task<std::optional<QJsonObject>> readResource(QString uri, MCPClient client, const Store& store,
                                                                Gate gate, SchemaSummary summary = {});
};

} // namespace tmk
