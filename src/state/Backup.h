#pragma once

#include "platform/Result.h"
#include "state/Connection.h"
#include "state/ProxyServer.h"
#include "state/SafetyRule.h"
#include "state/VaultItem.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tmk {
class RecordSource;
class Store;
}

// Backups: one JSON file with what the user set up by hand (connections, rules, vault records
// without secrets, allowed folders, other MCP servers), and an import that only adds. A backup is
// a file from outside: its MCP servers come in switched off and untrusted, and the message says
// everything that was added or skipped. Main thread; the file panels are awaited.
namespace tmk::Support {

struct Backup {
    QString app;
    QString version;
    QDateTime exportedAt;
    QList<Connection> connections;
    QList<SafetyRule> rules;
    QList<VaultItem> vaultNames;
    QStringList allowedFolders;
    QList<ProxyServer> proxyServers; // env keeps only "vault:" references

    QJsonObject toJson() const;
    // All eight keys required; any record that does not decode fails the whole backup.
    static Result<Backup> fromJson(const QJsonObject& object);
    // The same from either JSON reader; the source is an object.
    static Result<Backup> fromSource(const RecordSource& source);
};

// A larger file is not read.
inline constexpr qint64 backupSizeLimit = 64'000'000;

QString notABackupText();            // "That file isn't a Tandemark backup."
QString exportPanelMessage();
QString proposedBackupName(const QDateTime& now);

// What the store holds, as a backup.
Backup makeBackup(const Store& store);

// Asks for a place and writes the file atomically with mode 0600; a cancel or a failure writes
// nothing and says nothing.
QCoro::Task<> exportBackup(Store& store);
// Asks for a file and adds what is missing. None when the user cancelled; otherwise the message.
QCoro::Task<std::optional<QString>> importBackup(Store& store);
// The import of one file, without the panel.
QString importBackupFile(Store& store, const QString& path);

} // namespace tmk::Support
