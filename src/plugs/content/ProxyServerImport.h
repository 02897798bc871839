#pragma once

#include "state/ProxyServer.h"

#include <QList>
#include <QString>

// The names and the import of other MCP servers: the prefix a server's name gives its tools, the
// order servers are listed in, and the servers found in the desktop chat app's configuration.
namespace tmk::proxyservers {

// The lower-cased name with every character that is not a letter or number made "_", and "_"
// trimmed from both ends: "My Files (local)" gives "my_files__local".
QString toolPrefix(const ProxyServer& server);

// By name in code-point order after canonical composition: case-sensitive, not localized.
QList<ProxyServer> sortedByName(QList<ProxyServer> servers);

// New records for the command entries of the desktop chat app's "mcpServers", sorted by name:
// enabled, dev, untrusted, each with a fresh id. Never fails: anything unreadable gives none.
// `path` empty: AIAppPaths::claudeDesktopConfig().
QList<ProxyServer> importFromDesktopConfig(const QString& path = {});

// Files larger than this are not read.
inline constexpr qint64 maxConfigBytes = 16'000'000;

} // namespace tmk::proxyservers
