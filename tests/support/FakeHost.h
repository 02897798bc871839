#pragma once

#include "mcp/MCPServerHost.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>

#include <chrono>

namespace tmk::test {

// A host that answers from tables and records every call it gets, with the thread it came on.
// Configure it before the first call; it may then be called from any thread.
class FakeHost : public MCPServerHost {
public:
    struct Call {
        QString operation;  // "listTools", "callTool", "listResources", "readResource", "recordClient"
        QString target;     // tool name or resource uri
        QJsonObject arguments;
        MCPClient client;
        bool onMainThread = false;
    };

    QJsonArray tools;
    QJsonArray resources;
    QHash<QString, MCPToolResult> toolResults;   // by tool name; others get "Unknown tool: <name>"
    QHash<QString, QJsonObject> resourceContents; // by uri; others are absent
    // When above zero, each answer waits this long on the main thread's event loop first, so
    // concurrent calls overlap.
    std::chrono::milliseconds delay{0};

    QCoro::Task<QJsonArray> listTools(MCPClient client) override;
    QCoro::Task<MCPToolResult> callTool(QString name, QJsonObject arguments, MCPClient client) override;
    QCoro::Task<QJsonArray> listResources(MCPClient client) override;
    QCoro::Task<std::optional<QJsonObject>> readResource(QString uri, MCPClient client) override;
    void recordClient(const MCPClient& client) override;

    QList<Call> calls() const;
    QList<Call> callsOf(const QString& operation) const;
    QStringList operations() const; // the operation of each call, in order
    void clear();

private:
    void note(Call call);
    QCoro::Task<> wait() const;

    mutable QMutex m_lock;
    QList<Call> m_calls;
};

} // namespace tmk::test
