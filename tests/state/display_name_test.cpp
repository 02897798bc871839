/*
 * Checks how an MCP client is given a readable name and a settings key from the name it reports
 * and the identity found for it. displayName searches both for known words and falls back to the
 * reported name, then to "Unknown app". For an identity that is a program path, only the program
 * or the script it runs may count, not the folders around it.
 */
#include "state/MCPClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tmk::MCPClient;

namespace {

// Name and identity are searched as one joined text, so the name "Claude" with the identity "Code"
// finds Claude Code. A match may also sit inside a word: "organized" ends in "zed".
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
        // Version and transport are the same in all rows, as the name must depend on neither.
        const MCPClient client{c.name, "1.0", c.identity, MCPClient::Transport::Stdio};
        SCOPED_TRACE((c.name + " | " + c.identity).toStdString());
        EXPECT_EQ(client.displayName().toStdString(), c.displayName.toStdString());
    }
}

// A program's folders name nothing; its own file name, and an interpreter's script, do.
TEST(DisplayName, MatchesTheProgramNotItsFolder)
{
    struct Case {
        QString identity;
        QString displayName; // of a client named "agent"
    };
    // Paths may hold spaces, as in "My Grok Files", so cutting at the first space would not find
    // the program. With an interpreter the script decides: client.mjs matches nothing, codex.js
    // gives Codex. In the form "id (path)" the id still counts, while the folders of the path do
    // not.
    const std::vector<Case> cases = {
        {"/home/u/tmk-test/bin/agent", "agent"},
        {"/usr/bin/node /home/u/tmk-test/client.mjs", "agent"},
        {"/usr/bin/python3 /srv/zed/tools/run.py", "agent"},
        {"/opt/cursor-helpers/codex-like/agent", "agent"},
        {"/home/u/claude-code/node_modules/.bin/agent", "agent"},
        {"/home/u/My Grok Files/agent", "agent"},
        {"com.example.agent (/opt/windsurf/bin/agent)", "agent"},
        // Each row's own program.
        {"/usr/lib/node_modules/claude-code", "Claude Code"},
        {"/opt/Claude Code", "Claude Code"},
        {"/usr/bin/com.anthropic.claudefordesktop", "Claude Desktop"},
        {"/opt/claude-ai/claude-ai", "Claude Desktop"},
        {"/usr/bin/cursor", "Grok Build"},
        {"/usr/local/bin/codex", "Codex"},
        {"/opt/Visual Studio Code", "Visual Studio Code"},
        {"/usr/bin/com.microsoft.vscode", "Visual Studio Code"},
        {"/usr/bin/windsurf", "Windsurf"},
        {"/opt/zed/zed-editor", "Zed"},
        {"/opt/lm studio", "LM Studio"},
        {"/usr/local/bin/grok", "Grok Build"},
        {"/usr/local/bin/tmk", "Terminal (tmk)"},
        {"/usr/bin/node /usr/lib/node_modules/x/codex.js", "Codex"},
        {"/usr/bin/python3 /home/u/bin/zed-bridge.py", "Zed"},
        {"com.microsoft.VSCode (/usr/share/code/code)", "Visual Studio Code"},
        // Not paths: the whole text counts.
        {"http: grok-cli/1.0", "Grok Build"},
        {"http: Mozilla/5.0 (zed)", "Zed"},
    };
    for (const Case& c : cases) {
        // "agent" matches no row of the table, so any known name in the result must come from the
        // identity.
        const MCPClient client{"agent", "1.0", c.identity, MCPClient::Transport::Stdio};
        SCOPED_TRACE(c.identity.toStdString());
        EXPECT_EQ(client.displayName().toStdString(), c.displayName.toStdString());
    }
}

// The key of the app's saved settings.
TEST(DisplayName, KeyPrefersIdentity)
{
    // The identity is used exactly as it stands; the name steps in only when the identity is
    // empty, and then in lower case. A change to either rule would leave saved settings under a
    // key that is no longer asked for.
    EXPECT_EQ(MCPClient({"Claude Code", "1", "/usr/bin/node /x/cli.js", MCPClient::Transport::Stdio}).key().toStdString(),
              "/usr/bin/node /x/cli.js");
    EXPECT_EQ(MCPClient({"Claude Code", "1", "", MCPClient::Transport::Http}).key().toStdString(), "claude code");
    // With neither name nor identity the key is empty, so all such clients share one key.
    EXPECT_EQ(MCPClient({}).key().toStdString(), "");
}

} // namespace
