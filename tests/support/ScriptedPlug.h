#pragma once

#include "tools/Plug.h"
#include "tools/ToolError.h"
#include "support/HubFakes.h"

#include <QHash>
#include <QString>

#include <optional>

namespace tmk {
class ActivityLog;
}

namespace tmk::test {

// What the scripted plug does for one call of one tool.
struct ToolScript {
    enum class Snapshot { None, Returns, Throws };
    enum class Run { Returns, Throws };

    std::optional<ToolError> prepareError;
    QString title = QStringLiteral("Change one thing");
    QString input = QStringLiteral("UPDATE t SET a = 1");
    Risk risk = Risk::Read;
    QString reason = QStringLiteral("Changes rows");
    std::optional<Connection> connection;
    std::optional<Tier> tier;
    QString targetName;
    std::optional<ApprovalPreview> preview; // none: no preview closure
    Snapshot snapshot = Snapshot::None;
    Run run = Run::Returns;
    QString reply = QStringLiteral("Done.");
    bool replyIsError = false;
    bool returnsUndo = false;
    QString streamed; // appended to the call's event as one frame while it runs
};

// A plug whose calls follow their tool's script and log what the hub asked of it:
//   "prepare <tool>", "preview <status of the newest event> asked=<0|1>", "snapshot",
//   "run <tool> snapshot=<none|own|foreign>". The undo record a run returns has summary "after",
//   a snapshot's "before".
class ScriptedPlug : public Plug {
public:
    ScriptedPlug(QString id, QList<ToolSpec> tools, CallLog& log, ActivityLog* activity = nullptr)
        : m_id(std::move(id)), m_tools(std::move(tools)), m_log(log), m_activity(activity)
    {
    }

    QString id() const override { return m_id; }
    QList<ToolSpec> tools() const override { return m_tools; }
    QCoro::Task<Prepared> prepare(QString tool, QJsonObject arguments, MCPClient client) override;

    QHash<QString, ToolScript> scripts; // by tool name; a tool without one gets the default
    void setActivity(ActivityLog* activity) { m_activity = activity; }

private:
    QString m_id;
    QList<ToolSpec> m_tools;
    CallLog& m_log;
    ActivityLog* m_activity;
};

} // namespace tmk::test
