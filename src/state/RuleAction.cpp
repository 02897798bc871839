/*
 * Maps each rule action to its stored word and its label, and a stored word back to its action.
 */
#include "state/RuleAction.h"

namespace tmk {

QString rawValue(RuleAction value)
{
    switch (value) {
    case RuleAction::Allow:
        return QStringLiteral("allow");
    case RuleAction::Ask:
        return QStringLiteral("ask");
    case RuleAction::Deny:
        return QStringLiteral("deny");
    }
    return {};
}

// Tries the entries of allRuleActions against rawValue(), so an action left out of that array
// cannot be read back. The match is exact: "Allow" gives none.
std::optional<RuleAction> ruleActionFromRawValue(const QString& text)
{
    for (const RuleAction value : allRuleActions) {
        if (rawValue(value) == text)
            return value;
    }
    return std::nullopt;
}

QString title(RuleAction value)
{
    switch (value) {
    case RuleAction::Allow:
        return QStringLiteral("Allow");
    case RuleAction::Ask:
        return QStringLiteral("Ask me");
    case RuleAction::Deny:
        return QStringLiteral("Block");
    }
    return {};
}

} // namespace tmk
