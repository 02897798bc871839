#include "state/MCPClient.h"

#include <QLatin1String>

namespace tmk {

namespace {

struct NameRow {
    QLatin1String pattern; // lower case
    QLatin1String name;
};

// Tried in order; the first pattern found anywhere in "<name> <identity>" (lower case) wins.
const NameRow kNameRows[] = {
    {QLatin1String("claude-code"), QLatin1String("Claude Code")},
    {QLatin1String("claude code"), QLatin1String("Claude Code")},
    {QLatin1String("com.anthropic.claudefordesktop"), QLatin1String("Claude Desktop")},
    {QLatin1String("claude-ai"), QLatin1String("Claude Desktop")},
    {QLatin1String("cursor"), QLatin1String("Grok Build")},
    {QLatin1String("codex"), QLatin1String("Codex")},
    {QLatin1String("visual studio code"), QLatin1String("Visual Studio Code")},
    {QLatin1String("com.microsoft.vscode"), QLatin1String("Visual Studio Code")},
    {QLatin1String("windsurf"), QLatin1String("Windsurf")},
    {QLatin1String("zed"), QLatin1String("Zed")},
    {QLatin1String("lm studio"), QLatin1String("LM Studio")},
    {QLatin1String("grok"), QLatin1String("Grok Build")},
    {QLatin1String("tmk"), QLatin1String("Terminal (tmk)")},
};

} // namespace

QString MCPClient::displayName() const
{
    const QString text = (name + QLatin1Char(' ') + identity).toLower();
    for (const NameRow& row : kNameRows) {
        if (text.contains(row.pattern))
            return QString(row.name);
    }
    return name.isEmpty() ? QStringLiteral("Unknown app") : name;
}

QString MCPClient::key() const
{
    return identity.isEmpty() ? name.toLower() : identity;
}

QString MCPClient::transportText(Transport transport)
{
    switch (transport) {
    case Transport::Stdio:
        return QStringLiteral("stdio");
    case Transport::Http:
        return QStringLiteral("http");
    case Transport::Cli:
        return QStringLiteral("cli");
    }
    return QStringLiteral("stdio");
}

std::optional<MCPClient::Transport> MCPClient::transportFromText(const QString& text)
{
    for (Transport transport : {Transport::Stdio, Transport::Http, Transport::Cli}) {
        if (text == transportText(transport))
            return transport;
    }
    return std::nullopt;
}

size_t qHash(const MCPClient& client, size_t seed)
{
    return qHashMulti(seed, client.name, client.version, client.identity, static_cast<int>(client.transport));
}

} // namespace tmk
