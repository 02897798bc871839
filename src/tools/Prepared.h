#pragma once

#include "activity/UndoRecord.h"
#include "safety/ApprovalPreview.h"
#include "tools/RunOutput.h"
#include "tools/ToolContext.h"
#include "state/Connection.h"
#include "state/Risk.h"
#include "state/Tier.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tmk {

// One tool call ready to be judged, approved and run. Nothing has changed yet: the work is in
// `run`. The closures run on the main thread. A coroutine lambda keeps its captures in the
// closure object, so whoever awaits a task from one keeps this Prepared alive until it ends.
struct Prepared {
    QString title;                    // the activity event's and the approval request's title
    QString input;                    // the call's input as the user reads it
    Risk risk = Risk::Read;
    QString reason;                   // why the call has that risk
    std::optional<Connection> connection;
    // Awaited only when the call waits for the user's approval.
    std::function<QCoro::Task<std::optional<ApprovalPreview>>()> preview;
    // Awaited just before `run`, and only when `risk` is not read; may throw.
    std::function<QCoro::Task<std::optional<UndoRecord>>()> snapshot;
    std::optional<Tier> tier;         // used when there is no connection
    QString targetName;               // shown when there is no connection
    // Called at most once, after the call was allowed or approved; may throw.
    std::function<QCoro::Task<RunOutput>(ToolContext)> run;
};

} // namespace tmk
