#pragma once

#include "platform/Result.h"
#include "state/AutoApprove.h"
#include "state/Risk.h"
#include "state/RuleAction.h"
#include "state/Tier.h"
#include "state/TimeoutOutcome.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

namespace tmk {

// What each risk gets in one environment. Stored as an array alternating a risk number and an
// action word; a later pair for the same risk replaces an earlier one.
using RiskActionMap = QMap<Risk, RuleAction>;

// The defaults per environment and the global approval settings; the Store holds exactly one.
// A default-constructed value is the built-in one (also the decoder's value for missing keys).
struct SafetyDefaults {
    RiskActionMap dev{{Risk::Read, RuleAction::Allow}, {Risk::Write, RuleAction::Allow},
                      {Risk::Destructive, RuleAction::Ask}};
    RiskActionMap staging{{Risk::Read, RuleAction::Allow}, {Risk::Write, RuleAction::Ask},
                          {Risk::Destructive, RuleAction::Ask}};
    RiskActionMap prod{{Risk::Read, RuleAction::Allow}, {Risk::Write, RuleAction::Ask},
                       {Risk::Destructive, RuleAction::Ask}};
    bool authForProdDestructive = true; // approving needs the device owner's confirmation
    bool authForProdWrites = false;
    RiskActionMap local{{Risk::Read, RuleAction::Allow}, {Risk::Write, RuleAction::Ask},
                        {Risk::Destructive, RuleAction::Ask}}; // calls without a connection
    TimeoutOutcome timeoutOutcome = TimeoutOutcome::Decline;
    AutoApprove autoApprove;

    // The entry of the tier's map (no tier: local); an empty map or a missing entry gives ask.
    RuleAction action(std::optional<Tier> tier, Risk risk) const;
    // The map of a tier, or local for none.
    const RiskActionMap& map(std::optional<Tier> tier) const;

    // How the settings name the environment without a connection.
    static QString localTitle();

    // All eight keys.
    QJsonObject toJson() const;
    // Lenient per key; a wrong type, an odd-length or otherwise bad map fails the record.
    static Result<SafetyDefaults> fromJson(const QJsonObject& object);
    static Result<SafetyDefaults> fromJsonValue(const QJsonValue& value);

    static QJsonArray riskMapToJson(const RiskActionMap& map);
    static Result<RiskActionMap> riskMapFromJson(const QJsonArray& array);

    bool operator==(const SafetyDefaults&) const = default;
};

} // namespace tmk
