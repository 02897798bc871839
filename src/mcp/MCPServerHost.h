#pragma once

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
    virtual QCoro::Task<QJsonArray> listResources(MCPClient client) = 0;
    virtual QCoro::Task<std::optional<QJsonObject>> readResource(QString uri, MCPClient client) = 0;
    // Records the app in the saved state, once per core, on the main thread.
    virtual void recordClient(const MCPClient& client) = 0;
};

} // namespace tmk
