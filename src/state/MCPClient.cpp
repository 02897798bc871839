#include "state/MCPClient.h"

#include <QLatin1String>

namespace tmk {

namespace {

struct NameRow {
    QLatin1String pattern; // lower case
    QLatin1String name;
};

// Tried in order; the first pattern found anywhere in "<name> <identity>" (lower case, the
// identity's paths by their file names) wins.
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

QStringView fileName(QStringView path) { return path.sliced(path.lastIndexOf(u'/') + 1); }

// The part of the identity the name table looks at. Here an identity is an executable path,
// followed by the script path for interpreters; only their file names name the program, so a
// folder such as ~/src/tmk-test or /opt/zed-tools/ names nothing.
QString matchedIdentity(QStringView identity)
{
    if (identity.startsWith(u'/')) {
        QString out;
        qsizetype from = 0;
        while (from < identity.size()) {
            qsizetype next = identity.indexOf(u" /", from + 1);
            if (next < 0)
                next = identity.size();
            if (!out.isEmpty())
                out += u' ';
            out += fileName(identity.sliced(from, next - from));
            from = next + 1;
        }
        return out;
    }
    // "identifier (path)"
    if (identity.endsWith(u')')) {
        const qsizetype open = identity.indexOf(u" (/");
        if (open >= 0) {
            const QStringView path = identity.sliced(open + 2, identity.size() - open - 3);
            return identity.first(open).toString() + u' ' + fileName(path).toString();
        }
    }
    return identity.toString();
}

} // namespace

QString MCPClient::displayName() const
{
    const QString text = (name + QLatin1Char(' ') + matchedIdentity(identity)).toLower();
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

QString MCPClient::verifiedIdentity() const
{
    return transport == Transport::Stdio ? identity : QString();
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
