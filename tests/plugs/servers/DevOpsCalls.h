#pragma once

// Calls of the DevOps plug as the hub makes them, with the live frames of one event.
#include "plugs/servers/DevOpsPlug.h"
#include "support/HubFakes.h"
#include "support/TaskWait.h"
#include "tools/ActivityFrames.h"
#include "tools/ToolError.h"

#include <QCoreApplication>

#include <memory>

namespace tmk::test {

struct DevOpsCalls {
    CallLog log;
    FakeActivityFrames frames{log};
    QUuid eventID = QUuid::createUuid();
    std::unique_ptr<DevOpsPlug> plug;

    Prepared prepare(const QString& tool, const QJsonObject& args) { return waitForTask(plug->prepare(tool, args, MCPClient{})); }
    RunOutput runCall(const Prepared& p)
    {
        ToolContext context;
        context.eventID = eventID;
        return waitForTask(p.run(context));
    }
    RunOutput call(const QString& tool, const QJsonObject& args) { return runCall(prepare(tool, args)); }
    // The sentence of the ToolError that preparing or running throws.
    QString failure(const QString& tool, const QJsonObject& args)
    {
        try {
            return "no error: " + call(tool, args).result.text;
        } catch (const ToolError& e) {
            return e.description();
        }
    }
    QString framesOfEvent()
    {
        QCoreApplication::processEvents();
        QString out;
        const QString prefix = "appendFrame " + eventID.toString(QUuid::WithoutBraces) + " ";
        for (const QString& line : log.texts())
            if (line.startsWith(prefix))
                out += line.mid(prefix.size());
        return out;
    }
};

} // namespace tmk::test
