#pragma once

#include "state/Risk.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tmk {

// How much a Memcached command can change, from its words: the read verbs read, flush_all,
// shutdown and verbosity are destructive, anything else writes. gat and gats change expiry
// times, and mg with an N or T flag creates or touches an item: those write. Pure.
Risk classifyMemcachedCommand(const QString& command);

// One memcached_command call made ready to send. Pure; throws ToolError for a command that
// can't go as one line or a storage command without its key or value.
struct MemcachedCommand {
    QString line;                // as sent, without CR LF
    QString verb;                // lower-cased
    std::optional<QString> key;  // the item it acts on, when it names one
    bool storage = false;        // set, add, replace, append, prepend: the value goes along
    std::optional<QString> value;
    Risk risk = Risk::Write;
    QString reason;

    // `command` as ToolArgs read it; `value` as given (not trimmed).
    static MemcachedCommand make(const QString& command, std::optional<QString> value);

    static inline const QString controlCharacterText = QStringLiteral(
        "Send one Memcached command on one line, without control characters; pass a value in \"value\".");
    // "Use \"<verb> <key> [seconds]\" and pass the value separately."
    static QString storageUsageText(const QString& verb);
};

const QStringList& memcachedReadVerbs();
const QStringList& memcachedDestructiveVerbs();
const QStringList& memcachedStorageVerbs();

} // namespace tmk
