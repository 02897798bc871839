/*
 * Runs a table of tool calls through decideToolCall and checks the decision for each one. cases()
 * builds the table from a baseline Call, a read on a dev connection at noon by a standard app, and
 * rows change just the fields they are about through with(). A nested loop at the end of cases()
 * adds the rows on rule hours. The single test compares the expected and the actual decision as
 * text from describe(), so a failure shows words such as "ask(auth)". Rows share no state, so
 * their order carries no meaning.
 */
#include "safety/SafetyDecision.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace tmk;

namespace {

// The baseline call runs on kConnA, so a rule bound to kConnA matches it unless a row moves the
// call to kConnB or drops the connection.
const QUuid kConnA = QUuid::fromString(QStringLiteral("11111111-1111-1111-1111-111111111111"));
const QUuid kConnB = QUuid::fromString(QStringLiteral("22222222-2222-2222-2222-222222222222"));

// These four sentences are compared character by character through describe(), so rewording one in
// the decision code means changing it here too.
const QString kConnectionReadOnly = QStringLiteral(
    "This connection is read-only in Tandemark. Ask the user to change it if a write is really needed.");
const QString kAppReadOnly = QStringLiteral(
    "The user lets this app read only. Ask them to change it in Tandemark > Settings > Approvals if a change is "
    "really needed.");
const QString kBlockedByRule = QStringLiteral("Blocked by one of the user's safety rules.");
const QString kNotAllowed = QStringLiteral("Not allowed by the user's settings for this environment.");

// Builds a rule that matches the baseline call whatever its risk, and lets edit narrow it. Fields
// that edit leaves alone restrict nothing: a bare deny rule matches even a call without a
// connection.
SafetyRule rule(RuleAction action, const std::function<void(SafetyRule&)>& edit = {})
{
    SafetyRule r;
    r.action = action;
    // upTo is the highest risk a rule covers. Destructive therefore takes in reads and writes as
    // well, while the rows with upTo set to Write leave a destructive call to the defaults.
    r.upTo = Risk::Destructive;
    // An empty std::function tests false, and calling it would throw std::bad_function_call. The
    // check is what allows rule(action) without an edit.
    if (edit)
        edit(r);
    return r;
}

// Holds the arguments of one decision. Left untouched, they describe a call that the built-in
// defaults allow, so a row that expects allow after adding a rule shows that the rule did not
// match.
struct Call {
    Risk risk = Risk::Read;
    // The tier and the connection are separate arguments, so a row about a call without a
    // connection has to reset both.
    std::optional<Tier> tier = Tier::Dev;
    bool readOnly = false;
    ClientMode mode = ClientMode::Standard;
    QList<SafetyRule> rules;
    // The built-in values are under test too: rows that leave them alone expect a dev read to be
    // allowed, while a staging write and a dev destructive call ask.
    SafetyDefaults defaults;
    // Only the generated hour rows change this value.
    int hour = 12;
    std::optional<QUuid> connection = kConnA;
    // The lower case matters: one row gives its rule the same word with a capital letter and
    // expects no match.
    QString clientKey = QStringLiteral("cursor");
    QString tool = QStringLiteral("db_query");
};

struct Case {
    std::string name;
    Call call;
    SafetyDecision expected;
};

// Turns a decision into the text that is compared. It takes in requireAuth just for Ask and the
// reason just for Deny, so a difference in a field that doesn't belong to the kind doesn't fail a
// row.
std::string describe(const SafetyDecision& d)
{
    switch (d.kind) {
    case SafetyDecision::Kind::Allow:
        return "allow";
    case SafetyDecision::Kind::Ask:
        return d.requireAuth ? "ask(auth)" : "ask";
    case SafetyDecision::Kind::Deny:
        return "deny: " + d.reason.toStdString();
    }
    // Reached only when kind holds none of the three values above. With no default label,
    // compilers can warn when a new kind is added and not handled here.
    return "?";
}

// Applies the edit to a fresh baseline and returns the result by value. The edit runs before
// with() returns, so a lambda passed in may capture local variables by reference.
Call with(std::function<void(Call&)> edit)
{
    Call c;
    edit(c);
    return c;
}

std::vector<Case> cases()
{
    const auto allow = SafetyDecision::allow();
    // The argument is requireAuth: false reads "ask" in describe(), true reads "ask(auth)".
    const auto ask = SafetyDecision::ask(false);
    const auto askAuth = SafetyDecision::ask(true);
    const auto deny = [](QString reason) { return SafetyDecision::deny(std::move(reason)); };

    std::vector<Case> list = {
        // The read-only refusals come first, the connection's before the app's.
        {"read on a read-only connection passes", with([](Call& c) { c.readOnly = true; }), allow},
        {"write on a read-only connection", with([](Call& c) { c.risk = Risk::Write; c.readOnly = true; }),
         deny(kConnectionReadOnly)},
        {"readOnly app on a read-only connection gets the connection's sentence",
         with([](Call& c) { c.risk = Risk::Write; c.readOnly = true; c.mode = ClientMode::ReadOnly; }),
         deny(kConnectionReadOnly)},
        {"readOnly app writing", with([](Call& c) { c.risk = Risk::Destructive; c.mode = ClientMode::ReadOnly; }),
         deny(kAppReadOnly)},
        {"read-only refusal beats an allow rule",
         with([](Call& c) { c.risk = Risk::Write; c.readOnly = true; c.mode = ClientMode::Trusted;
                            // Trusted mode and an allow rule both speak for the write, and the
                            // connection's read-only flag still wins.
                            c.rules = {rule(RuleAction::Allow)}; }),
         deny(kConnectionReadOnly)},
        {"readOnly app reading follows the defaults",
         with([](Call& c) { c.mode = ClientMode::ReadOnly; c.tier = Tier::Prod; }), allow},
        {"readOnly app reading follows the rules",
         with([](Call& c) { c.mode = ClientMode::ReadOnly; c.rules = {rule(RuleAction::Ask)}; }), ask},

        // askAll and trusted never override a deny or ask rule.
        {"askAll with an allow rule asks",
         with([](Call& c) { c.mode = ClientMode::AskAll; c.rules = {rule(RuleAction::Allow)}; }), ask},
        {"askAll with a deny rule denies with its note",
         with([](Call& c) { c.mode = ClientMode::AskAll;
                            // The deny rule is honoured before askAll could turn the call into a
                            // question, and its note replaces the built-in sentence.
                            c.rules = {rule(RuleAction::Deny, [](SafetyRule& r) { r.note = QStringLiteral("No reads at noon."); })}; }),
         deny(QStringLiteral("No reads at noon."))},
        {"trusted write on dev", with([](Call& c) { c.mode = ClientMode::Trusted; c.risk = Risk::Write;
                                                    // The dev default is set to Ask so that the allow
                                                    // can come from trusted mode alone and not from the
                                                    // map.
                                                    c.defaults.dev[Risk::Write] = RuleAction::Ask; }), allow},
        {"trusted write on staging with an ask rule",
         with([](Call& c) { c.mode = ClientMode::Trusted; c.risk = Risk::Write; c.tier = Tier::Staging;
                            c.rules = {rule(RuleAction::Ask)}; }), ask},
        {"trusted write on prod takes the prod default",
         with([](Call& c) { c.mode = ClientMode::Trusted; c.risk = Risk::Write; c.tier = Tier::Prod; }), ask},
        {"trusted write on prod with authForProdWrites",
         with([](Call& c) { c.mode = ClientMode::Trusted; c.risk = Risk::Write; c.tier = Tier::Prod;
                            // The row above makes the same call without this flag and expects a
                            // plain ask, so the flag alone adds the authentication, trusted mode
                            // or not.
                            c.defaults.authForProdWrites = true; }), askAuth},
        {"trusted write without a connection",
         with([](Call& c) { c.mode = ClientMode::Trusted; c.risk = Risk::Write; c.tier.reset(); c.connection.reset(); }),
         allow},
        {"trusted destructive on dev takes the dev default",
         with([](Call& c) { c.mode = ClientMode::Trusted; c.risk = Risk::Destructive; }), ask},

        // Destructive on prod always asks unless refused outright.
        {"destructive on prod with an allow rule",
         with([](Call& c) { c.risk = Risk::Destructive; c.tier = Tier::Prod; c.rules = {rule(RuleAction::Allow)}; }),
         askAuth},
        {"destructive on prod, allow rule, no auth for destructive",
         with([](Call& c) { c.risk = Risk::Destructive; c.tier = Tier::Prod; c.rules = {rule(RuleAction::Allow)};
                            // This flag is on by default, as the row above shows by expecting
                            // ask(auth) without touching it. Turning it off drops the
                            // authentication, but the allow rule still can't remove the question.
                            c.defaults.authForProdDestructive = false; }), ask},
        {"destructive on prod, trusted, defaults allowing it",
         with([](Call& c) { c.risk = Risk::Destructive; c.tier = Tier::Prod; c.mode = ClientMode::Trusted;
                            // Here the mode and the prod default both permit the call. It still
                            // asks, and with authentication, since authForProdDestructive keeps
                            // its default.
                            c.defaults.prod[Risk::Destructive] = RuleAction::Allow; }), askAuth},
        {"destructive on prod with a deny rule",
         with([](Call& c) { c.risk = Risk::Destructive; c.tier = Tier::Prod; c.rules = {rule(RuleAction::Deny)}; }),
         deny(kBlockedByRule)},

        // requireAuth: only on prod, by risk and flag.
        {"write on prod, authForProdWrites on", with([](Call& c) { c.risk = Risk::Write; c.tier = Tier::Prod;
                                                                   // This flag is off by default, unlike the one for
                                                                   // destructive calls, so the row has to switch it on.
                                                                   c.defaults.authForProdWrites = true; }), askAuth},
        {"write on staging never needs auth", with([](Call& c) { c.risk = Risk::Write; c.tier = Tier::Staging;
                                                                 // The flag is on here to show that the tier is
                                                                 // checked as well: outside prod it changes nothing.
                                                                 c.defaults.authForProdWrites = true; }), ask},
        {"read on prod with an ask rule never needs auth",
         with([](Call& c) { c.tier = Tier::Prod; c.rules = {rule(RuleAction::Ask)}; }), ask},
        {"write without a connection under the built-in defaults",
         with([](Call& c) { c.risk = Risk::Write; c.tier.reset(); c.connection.reset(); }), ask},

        // Among matching rules deny > ask > allow, whatever the order; the first deny's note wins.
        {"allow, ask, deny, deny",
         with([](Call& c) { c.rules = {rule(RuleAction::Allow), rule(RuleAction::Ask),
                                       rule(RuleAction::Deny, [](SafetyRule& r) { r.note = QStringLiteral("first"); }),
                                       rule(RuleAction::Deny, [](SafetyRule& r) { r.note = QStringLiteral("second"); })}; }),
         deny(QStringLiteral("first"))},
        {"an empty first deny note gives the built-in sentence",
         with([](Call& c) { c.rules = {rule(RuleAction::Deny),
                                       rule(RuleAction::Deny, [](SafetyRule& r) { r.note = QStringLiteral("second"); })}; }),
         deny(kBlockedByRule)},
        {"allow then ask asks", with([](Call& c) { c.risk = Risk::Write; c.rules = {rule(RuleAction::Allow), rule(RuleAction::Ask)}; }), ask},
        {"an allow rule beats an ask default",
         with([](Call& c) { c.risk = Risk::Write; c.tier = Tier::Staging; c.rules = {rule(RuleAction::Allow)}; }), allow},
        {"a deleted deny rule never matches", with([](Call& c) { c.rules = {rule(RuleAction::Deny, [](SafetyRule& r) { r.deleted = true; })}; }), allow},

        // What a rule matches.
        {"client key compared exactly",
         with([](Call& c) { c.rules = {rule(RuleAction::Deny, [](SafetyRule& r) { r.clientKey = QStringLiteral("Cursor"); })}; }), allow},
        {"client key equal", with([](Call& c) { c.rules = {rule(RuleAction::Deny, [](SafetyRule& r) { r.clientKey = QStringLiteral("cursor"); })}; }),
         deny(kBlockedByRule)},
        {"other tool", with([](Call& c) { c.rules = {rule(RuleAction::Deny, [](SafetyRule& r) { r.tool = QStringLiteral("db_exec"); })}; }), allow},
        {"same tool", with([](Call& c) { c.rules = {rule(RuleAction::Deny, [](SafetyRule& r) { r.tool = QStringLiteral("db_query"); })}; }),
         deny(kBlockedByRule)},
        {"connection rule, same connection",
         with([](Call& c) { c.rules = {rule(RuleAction::Deny, [](SafetyRule& r) { r.connectionID = kConnA; })}; }), deny(kBlockedByRule)},
        {"connection rule, other connection",
         with([](Call& c) { c.connection = kConnB; c.rules = {rule(RuleAction::Deny, [](SafetyRule& r) { r.connectionID = kConnA; })}; }), allow},
        {"connection rule, call without a connection",
         with([](Call& c) { c.connection.reset(); c.tier.reset(); c.rules = {rule(RuleAction::Deny, [](SafetyRule& r) { r.connectionID = kConnA; })}; }),
         allow},
        {"rule without a connection, call without one",
         with([](Call& c) { c.connection.reset(); c.tier.reset(); c.rules = {rule(RuleAction::Deny)}; }), deny(kBlockedByRule)},
        {"upTo write covers read", with([](Call& c) { c.rules = {rule(RuleAction::Deny, [](SafetyRule& r) { r.upTo = Risk::Write; })}; }),
         deny(kBlockedByRule)},
        {"upTo write covers write",
         with([](Call& c) { c.risk = Risk::Write; c.rules = {rule(RuleAction::Deny, [](SafetyRule& r) { r.upTo = Risk::Write; })}; }),
         deny(kBlockedByRule)},
        {"upTo write leaves destructive",
         with([](Call& c) { c.risk = Risk::Destructive; c.rules = {rule(RuleAction::Deny, [](SafetyRule& r) { r.upTo = Risk::Write; })}; }),
         ask},
        {"a deny note word for word",
         with([](Call& c) { c.rules = {rule(RuleAction::Deny, [](SafetyRule& r) { r.note = QStringLiteral("  Not on Fridays / ask Ann.  "); })}; }),
         deny(QStringLiteral("  Not on Fridays / ask Ann.  "))},

        // Defaults.
        {"a map without the risk's entry asks", with([](Call& c) { c.defaults.dev.remove(Risk::Read); }), ask},
        {"a default of deny", with([](Call& c) { c.risk = Risk::Write; c.tier = Tier::Staging;
                                                 // A refusal by a default has its own sentence,
                                                 // kNotAllowed, which tells it apart from a refusal
                                                 // by a rule.
                                                 c.defaults.staging[Risk::Write] = RuleAction::Deny; }), deny(kNotAllowed)},
        {"no tier takes the local map", with([](Call& c) { c.tier.reset(); c.connection.reset();
                                                           // Just the local map denies reads, so a deny shows
                                                           // that this map was the one consulted.
                                                           c.defaults.local[Risk::Read] = RuleAction::Deny; }), deny(kNotAllowed)},
    };

    // Hours: from 22 to 6 runs past midnight, 9 to 17 within the day, 9 to 9 never, one bound always.
    struct Hours {
        // An absent bound switches the window off instead of leaving it half open: a rule from 9
        // with no end also matches at hour 0.
        std::optional<int> from, to;
        // Hours in match expect the rule's deny, hours in miss expect the baseline's allow.
        std::vector<int> match, miss;
    };
    // The start hour belongs to the window and the end hour doesn't. From 9 to 17, hour 16 matches
    // and 17 misses; from 22 to 6, hours 23, 0 and 5 match and 6 misses.
    const std::vector<Hours> hours = {
        {22, 6, {22, 23, 0, 5}, {6, 12, 21}},
        {9, 17, {9, 16}, {8, 17, 23}},
        {9, 9, {}, {0, 8, 9, 10, 23}},
        {9, std::nullopt, {0, 9, 23}, {}},
    };
    for (const Hours& h : hours) {
        for (const bool matches : {true, false}) {
            for (int hour : matches ? h.match : h.miss) {
                // The -1 for an absent bound appears in the name alone, giving for example "rule
                // 9--1 at 0". The rule itself receives the empty optional.
                const std::string name = "rule " + std::to_string(h.from.value_or(-1)) + "-" + std::to_string(h.to.value_or(-1))
                    + " at " + std::to_string(hour);
                list.push_back({name, with([&](Call& c) {
                                    c.hour = hour;
                                    // The action is Deny because the baseline call is allowed, so
                                    // the outcome tells directly whether the rule matched.
                                    c.rules = {rule(RuleAction::Deny, [&](SafetyRule& r) { r.fromHour = h.from; r.toHour = h.to; })};
                                }),
                                matches ? deny(kBlockedByRule) : allow});
            }
        }
    }
    return list;
}

} // namespace

TEST(SafetyDecision, Table)
{
    for (const Case& c : cases()) {
        // The name is printed with a failure in this pass of the loop, which is how a row is found
        // again.
        SCOPED_TRACE(c.name);
        const Call& call = c.call;
        // The hour is an argument and not read from the clock, so the hour rows give the same
        // result at any time of day.
        const SafetyDecision got = decideToolCall(call.risk, call.tier, call.readOnly, call.clientKey, call.connection,
                                                  call.tool, call.rules, call.defaults, call.hour, call.mode);
        EXPECT_EQ(describe(got), describe(c.expected));
    }
}
