/*
 * Plays back a script for each tool call and adds a line to a shared call log at each step.
 * prepare looks the script up by tool name and fills a Prepared from it; the preview, snapshot and
 * run closures do the later steps when their caller awaits them. Each closure holds its own copy
 * of the script, so changing scripts affects later prepare calls and not one already prepared.
 */
#include "support/ScriptedPlug.h"

#include "activity/ActivityLog.h"

namespace tmk::test {

QCoro::Task<Prepared> ScriptedPlug::prepare(QString tool, QJsonObject arguments, MCPClient client)
{
    Q_UNUSED(arguments);
    Q_UNUSED(client);
    // Logged before the script is looked at, so a call that prepareError refuses still leaves its
    // "prepare" line.
    m_log.add(QStringLiteral("prepare ") + tool);
    const ToolScript script = scripts.value(tool);
    if (script.prepareError)
        throw *script.prepareError;

    Prepared prepared;
    prepared.title = script.title;
    prepared.input = script.input;
    prepared.risk = script.risk;
    prepared.reason = script.reason;
    prepared.connection = script.connection;
    prepared.tier = script.tier;
    prepared.targetName = script.targetName;
    // The closures capture these pointers instead of this, so a later setActivity does not reach a
    // prepared call. Both logs must outlive the closures, and a closure must outlive the task it
    // returns, since its captures live in the closure object.
    CallLog* log = &m_log;
    ActivityLog* activity = m_activity;
    if (script.preview) {
        prepared.preview = [log, activity, script]() -> QCoro::Task<std::optional<ApprovalPreview>> {
            QString seen = QStringLiteral("none");
            if (activity && !activity->events().isEmpty()) {
                const ActivityEvent& newest = activity->events().first();
                seen = ActivityEvent::statusText(newest.status) + QStringLiteral(" asked=")
                    + (newest.asked.value_or(false) ? QStringLiteral("1") : QStringLiteral("0"));
            }
            log->add(QStringLiteral("preview ") + seen);
            co_return script.preview;
        };
    }
    if (script.snapshot != ToolScript::Snapshot::None) {
        prepared.snapshot = [log, script]() -> QCoro::Task<std::optional<UndoRecord>> {
            log->add(QStringLiteral("snapshot"));
            if (script.snapshot == ToolScript::Snapshot::Throws)
                throw ToolError::failed(QStringLiteral("disk full"));
            UndoRecord record;
            record.summary = QStringLiteral("before");
            co_return record;
        };
    }
    prepared.run = [log, activity, script, tool](ToolContext context) -> QCoro::Task<RunOutput> {
        QString snapshot = QStringLiteral("none");
        // The record counts as "own" only when its eventID equals that of the running call.
        if (context.undo)
            snapshot = context.undo->eventID == context.eventID ? QStringLiteral("own") : QStringLiteral("foreign");
        log->add(QStringLiteral("run %1 snapshot=%2").arg(tool, snapshot));
        // The frame goes out before the scripted failure, so a script with both streamed text and
        // Run::Throws leaves partial output and then fails.
        if (!script.streamed.isEmpty() && activity)
            activity->appendFrame(context.eventID, script.streamed);
        if (script.run == ToolScript::Run::Throws)
            throw ToolError::failed(QStringLiteral("connection lost"));
        RunOutput output;
        output.result.text = script.reply;
        output.result.isError = script.replyIsError;
        if (script.returnsUndo) {
            UndoRecord record;
            record.summary = QStringLiteral("after");
            output.undo = record;
        }
        co_return output;
    };
    co_return prepared;
}

} // namespace tmk::test
