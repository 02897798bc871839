#pragma once

#include "platform/Result.h"
#include "state/Risk.h"
#include "state/RuleAction.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace tmk {

class RecordSource;

// One user rule. The Store keeps them in the order the safety decision examines them.
// A default-constructed rule is the built-in one: a fresh id, any app, any connection, any
// tool, up to write, allow, at all hours, updatedAt now.
struct SafetyRule {
    QUuid id = QUuid::createUuid();
    QString clientKey;   // key of the AI app's ClientSettings; empty means any app
    QString clientName;  // shown only, never matched
    std::optional<QUuid> connectionID; // absent: any connection, and calls without one
    QString tool;        // exact tool name; empty means any tool
    Risk upTo = Risk::Write;
    RuleAction action = RuleAction::Allow;
    std::optional<int> fromHour; // when either hour is absent the rule applies at all hours
    std::optional<int> toHour;
    QString note;        // for a deny rule the reason the AI app is given
    QDateTime updatedAt = QDateTime::currentDateTimeUtc();
    bool deleted = false; // tombstone: stays stored and synced, never matches

    // Every key but an absent connectionID, fromHour or toHour.
    QJsonObject toJson() const;
    // Appends what sharedJSON::encode(toJson()) gives, byte for byte, without building the
    // object: the state file and the sync payload write every rule.
    void writeJson(QByteArray& out) const;
    // Lenient per key: absent or null takes the built-in value; a wrong type or unknown word
    // or number fails the record.
    static Result<SafetyRule> fromJson(const QJsonObject& object);
    static Result<SafetyRule> fromJsonValue(const QJsonValue& value);
    // The same from either JSON reader.
    static Result<SafetyRule> fromSource(const RecordSource& source);

    bool operator==(const SafetyRule&) const = default;
};

size_t qHash(const SafetyRule& rule, size_t seed = 0);

} // namespace tmk
