#pragma once

#include "activity/UndoRecord.h"
#include "tools/MCPToolResult.h"

#include <optional>

namespace tmk {

// What a run returns: the reply for the AI app, and the undo point to keep for the change.
struct RunOutput {
    MCPToolResult result;
    std::optional<UndoRecord> undo;
};

} // namespace tmk
