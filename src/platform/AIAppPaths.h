#pragma once

#include <QString>

namespace tmk {

// Where AI apps keep their configuration files on this computer. Read (and, for the setup of AI
// apps, written) at the user's request; nothing here makes a folder.
class AIAppPaths {
public:
    // The desktop chat app's MCP configuration: $XDG_CONFIG_HOME/Claude/claude_desktop_config.json.
    static QString claudeDesktopConfig();
};

} // namespace tmk
