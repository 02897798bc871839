#pragma once

#include "mcp/CallStop.h"
#include "state/MCPClient.h"
#include "tools/MCPToolResult.h"

#include <QJsonArray>
#include <QJsonObject>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tmk {

// What the protocol core needs of its host (the hub). Every call runs on the main thread and
// never fails: tool failures come back as results marked as errors.
class MCPServerHost {
public:
    virtual ~MCPServerHost() = default;

    virtual QCoro::Task<QJsonArray> listTools(MCPClient client) = 0;
    virtual QCoro::Task<MCPToolResult> callTool(QString name, QJsonObject arguments, MCPClient client) = 0;
    // The same for a call its app may stop waiting for; `stop` fires when it does. A host that
    // cannot act on that runs the call as callTool does.
    virtual QCoro::Task<MCPToolResult> callStoppableTool(QString name, QJsonObject arguments, MCPClient client,
                                                         CallStop stop)
    {
        (void)stop;
        return callTool(std::move(name), std::move(arguments), std::move(client));
    }
    virtual QCoro::Task<QJsonArray> listResources(MCPClient client) = 0;
    virtual QCoro::Task<std::optional<QJsonObject>> readResource(QString uri, MCPClient client) = 0;
    // Records the app in the saved state, once per core, on the main thread.
    virtual void recordClient(const MCPClient& client) = 0;
};

} // namespace tmk
