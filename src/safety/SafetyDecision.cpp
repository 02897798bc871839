/*
 * Settles one tool call by a ladder of checks in which the first that applies returns. The two
 * read-only bars stand ahead of the rules, so no rule can lift them. The rules are then scanned to
 * the end and their actions collected, with deny over ask over allow; the client's mode,
 * production and the defaults are fitted around those results.
 */
#include "safety/SafetyDecision.h"

namespace tmk {

namespace {

bool hourMatches(const SafetyRule& rule, int hour)
{
    // A rule lacking either hour holds all day.
    if (!rule.fromHour || !rule.toHour)
        return true;
    const int from = *rule.fromHour;
    const int to = *rule.toHour;
    if (to >= from)
        return from <= hour && hour < to; // equal hours match no hour
    // From 22 to 6, hours 23 and 3 match and 6 does not.
    return hour >= from || hour < to;     // past midnight
}

bool ruleMatches(const SafetyRule& rule, Risk risk, const QString& clientKey, const std::optional<QUuid>& connectionID,
                 const QString& tool, int hour)
{
    if (rule.deleted)
        return false;
    if (!rule.clientKey.isEmpty() && rule.clientKey != clientKey)
        return false;
    // A rule bound to a connection also fails for a call that has none.
    if (rule.connectionID && rule.connectionID != connectionID)
        return false;
    if (!rule.tool.isEmpty() && rule.tool != tool)
        return false;
    // upTo is a ceiling: a rule up to Write covers reads and writes, not destructive calls.
    if (rule.upTo < risk)
        return false;
    return hourMatches(rule, hour);
}

} // namespace

SafetyDecision decideToolCall(Risk risk, std::optional<Tier> tier, bool connectionReadOnly, const QString& clientKey,
                              const std::optional<QUuid>& connectionID, const QString& tool,
                              const QList<SafetyRule>& rules, const SafetyDefaults& defaults, int hour,
                              ClientMode mode)
{
    if (risk > Risk::Read && connectionReadOnly)
        return SafetyDecision::deny(QStringLiteral(
            "This connection is read-only in Tandemark. Ask the user to change it if a write is really needed."));
    if (risk > Risk::Read && mode == ClientMode::ReadOnly)
        return SafetyDecision::deny(QStringLiteral("The user lets this app read only. Ask them to change it in "
                                                   "Tandemark > Settings > Approvals if a change is really needed."));

    const bool prod = tier == Tier::Prod;
    // Reaches the caller through ask() alone; allow and deny results carry false.
    const bool requireAuth = prod
        && ((risk == Risk::Write && defaults.authForProdWrites)
            || (risk == Risk::Destructive && defaults.authForProdDestructive));

    const SafetyRule* firstDeny = nullptr;
    bool anyAsk = false;
    bool anyAllow = false;
    for (const SafetyRule& rule : rules) {
        if (!ruleMatches(rule, risk, clientKey, connectionID, tool, hour))
            continue;
        switch (rule.action) {
        case RuleAction::Deny:
            // The first matching deny supplies the note; later ones change nothing.
            if (!firstDeny)
                firstDeny = &rule;
            break;
        case RuleAction::Ask:
            anyAsk = true;
            break;
        case RuleAction::Allow:
            anyAllow = true;
            break;
        }
    }

    if (firstDeny)
        return SafetyDecision::deny(firstDeny->note.isEmpty()
                                        ? QStringLiteral("Blocked by one of the user's safety rules.")
                                        : firstDeny->note);
    if (anyAsk)
        return SafetyDecision::ask(requireAuth);
    if (mode == ClientMode::AskAll)
        return SafetyDecision::ask(requireAuth);
    // Comes before anyAllow, so an allow rule cannot spare a destructive production call the
    // question.
    if (prod && risk == Risk::Destructive)
        return SafetyDecision::ask(requireAuth);
    if (mode == ClientMode::Trusted && risk == Risk::Write && !prod)
        return SafetyDecision::allow();
    if (anyAllow)
        return SafetyDecision::allow();

    // Reached when no rule, mode or production check has settled the call.
    switch (defaults.action(tier, risk)) {
    case RuleAction::Allow:
        return SafetyDecision::allow();
    case RuleAction::Ask:
        return SafetyDecision::ask(requireAuth);
    case RuleAction::Deny:
        break;
    }
    return SafetyDecision::deny(QStringLiteral("Not allowed by the user's settings for this environment."));
}

} // namespace tmk
