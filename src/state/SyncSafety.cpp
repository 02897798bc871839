/*
 * Compares held safety settings with incoming ones and answers whether the change counts as a
 * tightening. One loosened part refuses the whole change, even when other parts got stricter.
 * Nothing is stored or applied here; the caller acts on the answer.
 */
#include "state/SyncSafety.h"

namespace tmk::syncSafety {

namespace {

bool mapTightens(const SafetyDefaults& held, const SafetyDefaults& incoming, std::optional<Tier> tier)
{
    // Relies on the actions being ordered from loosest to strictest: held ask with incoming deny
    // passes, held ask with incoming allow fails.
    for (Risk risk : {Risk::Read, Risk::Write, Risk::Destructive})
        if (incoming.action(tier, risk) < held.action(tier, risk))
            return false;
    return true;
}

// The parts of a rule the safety decision reads, action and note aside.
bool sameApartFromActionAndNote(SafetyRule a, SafetyRule b)
{
    // Both rules are copies, so levelling these fields leaves the caller's records alone.
    // updatedAt is levelled too, or a newer edit would never compare equal.
    a.action = b.action;
    a.note = b.note;
    a.updatedAt = b.updatedAt;
    return a == b;
}

bool modeTightens(ClientMode held, ClientMode incoming)
{
    if (held == incoming)
        return true;
    if (held == ClientMode::Trusted)
        return true;
    // ReadOnly and AskAll are not ranked against each other, so a move between them is refused, as
    // is a return from either to Standard.
    return held == ClientMode::Standard && (incoming == ClientMode::ReadOnly || incoming == ClientMode::AskAll);
}

} // namespace

bool tightens(const SafetyDefaults& held, const SafetyDefaults& incoming)
{
    // The empty optional stands for calls without a connection; without it their defaults could be
    // loosened unnoticed.
    for (std::optional<Tier> tier : {std::optional<Tier>(Tier::Dev), std::optional<Tier>(Tier::Staging),
                                     std::optional<Tier>(Tier::Prod), std::optional<Tier>()})
        if (!mapTightens(held, incoming, tier))
            return false;
    if (held.authForProdDestructive && !incoming.authForProdDestructive)
        return false;
    if (held.authForProdWrites && !incoming.authForProdWrites)
        return false;
    if (held.timeoutOutcome != TimeoutOutcome::Approve && incoming.timeoutOutcome == TimeoutOutcome::Approve)
        return false;
    return held.autoApprove == incoming.autoApprove;
}

bool tightens(const SafetyRule* held, const SafetyRule& incoming)
{
    if (!held)
        return incoming.deleted || incoming.action == RuleAction::Deny;
    // Removing an allow rule takes a permission away; removing an ask or deny rule may open
    // something up, so it is refused.
    if (incoming.deleted)
        return held->action == RuleAction::Allow;
    return incoming.action >= held->action && sameApartFromActionAndNote(*held, incoming);
}

bool tightens(const ClientSettings* held, const ClientSettings& incoming)
{
    const ClientSettings standard;
    // With nothing held, a default-constructed record is the baseline, so a first record that is
    // trusted is measured against its mode.
    const ClientSettings& before = held ? *held : standard;
    // A forgotten app is treated as standard again.
    const ClientMode mode = incoming.deleted ? ClientMode::Standard : incoming.mode;
    const bool blocked = incoming.deleted ? false : incoming.blocked;
    const QStringList plugs = incoming.deleted ? QStringList() : incoming.disabledPlugs;
    if (!modeTightens(before.mode, mode))
        return false;
    if (before.blocked && !blocked)
        return false;
    for (const QString& plug : before.disabledPlugs)
        if (!plugs.contains(plug))
            return false;
    return true;
}

bool tightens(const Connection* held, const Connection& incoming)
{
    if (!held || incoming.deleted)
        return true;
    return incoming.tier >= held->tier && (incoming.readOnly || !held->readOnly);
}

bool tightensPlugs(const QSet<QString>& held, const QSet<QString>& incoming)
{
    // A superset test: held {a} with incoming {a, b} passes, with {b} it fails, and equal sets
    // pass.
    return incoming.contains(held);
}

bool tightensPause(bool held, bool incoming)
{
    return incoming || !held;
}

} // namespace tmk::syncSafety
