#include "state/MCPClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tmk::MCPClient;

namespace {

TEST(DisplayName, Table)
{
    struct Case {
        QString name;
        QString identity;
        QString displayName;
    };
    const std::vector<Case> cases = {
        // The thirteen rows, in order
        {"claude-code", "", "Claude Code"},
        {"Claude Code", "/usr/bin/node /home/u/.npm/bin/cli.js", "Claude Code"},
        {"", "com.anthropic.claudefordesktop, team Q6L2SF6YDW", "Claude Desktop"},
        {"claude-ai", "", "Claude Desktop"},
        {"Cursor", "", "Grok Build"},
        {"codex-mcp-client", "", "Codex"},
        {"Visual Studio Code", "", "Visual Studio Code"},
        {"", "com.microsoft.VSCode (/usr/share/code/code)", "Visual Studio Code"},
        {"Windsurf", "", "Windsurf"},
        {"zed", "", "Zed"},
        {"LM Studio", "", "LM Studio"},
        {"grok-cli", "", "Grok Build"},
        {"tmk", "", "Terminal (tmk)"},
        // Substring over "<name> <identity>" in lower case; the first row wins
        {"organized helper", "", "Zed"},
        {"", "/opt/Zed/bin/zed", "Zed"},
        {"Claude", "Code", "Claude Code"},
        {"claude-code", "/usr/bin/cursor", "Claude Code"},
        {"Codex", "/opt/zed/zed", "Codex"},
        {"my-agent", "/usr/local/bin/tmk", "Terminal (tmk)"},
        // No row matches
        {"", "", "Unknown app"},
        {"", "/usr/bin/python3 /home/u/agent.py", "Unknown app"},
        {"MyAgent", "/usr/bin/python3 /home/u/agent.py", "MyAgent"},
    };
    for (const Case& c : cases) {
        const MCPClient client{c.name, "1.0", c.identity, MCPClient::Transport::Stdio};
        SCOPED_TRACE((c.name + " | " + c.identity).toStdString());
        EXPECT_EQ(client.displayName().toStdString(), c.displayName.toStdString());
    }
}

// The key of the app's saved settings.
TEST(DisplayName, KeyPrefersIdentity)
{
    EXPECT_EQ(MCPClient({"Claude Code", "1", "/usr/bin/node /x/cli.js", MCPClient::Transport::Stdio}).key().toStdString(),
              "/usr/bin/node /x/cli.js");
    EXPECT_EQ(MCPClient({"Claude Code", "1", "", MCPClient::Transport::Http}).key().toStdString(), "claude code");
    EXPECT_EQ(MCPClient({}).key().toStdString(), "");
}

} // namespace
