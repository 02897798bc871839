#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace tmk {

// What a rule or a default does with a call. Stored as its raw word.
enum class RuleAction {
    Allow,
    Ask,
    Deny,
};

inline constexpr std::array<RuleAction, 3> allRuleActions{RuleAction::Allow, RuleAction::Ask, RuleAction::Deny};

// "allow", "ask", "deny"; also the id.
QString rawValue(RuleAction action);
std::optional<RuleAction> ruleActionFromRawValue(const QString& text);
// "Allow", "Ask me", "Block".
QString title(RuleAction action);

inline size_t qHash(RuleAction action, size_t seed = 0) { return ::qHash(static_cast<int>(action), seed); }

} // namespace tmk
