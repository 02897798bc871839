#pragma once

#include "activity/UndoRecord.h"
#include "state/MCPClient.h"

#include <QUuid>

#include <optional>

namespace tmk {

// What a running call knows about itself.
struct ToolContext {
    MCPClient client;                // the AI app that made the call
    QUuid eventID;                   // the activity event recording the call; for streamed output
    std::optional<UndoRecord> undo;  // the snapshot taken just before the run, if one was
};

} // namespace tmk
