#pragma once

#include "activity/UndoRecord.h"
#include "tools/Prepared.h"
#include "tools/ToolSpec.h"
#include "state/MCPClient.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

namespace tmk {

// A group of tools owned by the hub. Every operation is used on the main thread; failures are
// thrown as ToolError with a sentence for the AI app.
class Plug {
public:
    virtual ~Plug() = default;

    // "data", "servers", ... "proxy": the word of the user's switches and the key into PlugInfo::all.
    virtual QString id() const = 0;
    // The tools offered right now, in listing order; read afresh for every list and lookup.
    virtual QList<ToolSpec> tools() const = 0;
    // Validates the call and says what it would do. Changes nothing: only Prepared::run does.
    virtual QCoro::Task<Prepared> prepare(QString tool, QJsonObject arguments, MCPClient client) = 0;
    // Puts back a change this plug saved an undo point for; returns one sentence of what was
    // restored. The default refuses: "This change can't be undone.".
    virtual QCoro::Task<QString> undo(UndoRecord record);
    // At quit, after the waiting approvals were declined: ends what the plug keeps running
    // (child processes) and finishes once it has. The hub closes its pools only afterwards.
    // The default has nothing to end.
    virtual QCoro::Task<> shutdown();
};

} // namespace tmk
