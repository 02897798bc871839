#pragma once

#include "state/Risk.h"

#include <QString>
#include <QStringList>

namespace tmk {

// The verdict on one Redis command, given as its words: how much it can change, and a short
// reason for the approval card and the activity log.
struct RedisCommandRisk {
    Risk risk = Risk::Read;
    QString reason;

    bool operator==(const RedisCommandRisk&) const = default;
};

// Pure; safe on any thread. The name is matched in any letter case (ASCII only).
RedisCommandRisk classifyRedisCommand(const QStringList& words);

// The keys the command may write, exactly as written, so that their values can be saved for
// an undo point first. Empty when it writes none, or when the written keys cannot all be named.
QStringList redisKeysTouched(const QStringList& words);

// A command word in upper case as servers fold it: ASCII letters only, so "ſet" is not SET.
QString redisUpper(const QString& word);

// The name sets (upper case).
const QStringList& redisReadCommands();
const QStringList& redisDestructiveCommands();

} // namespace tmk
