/*
 * Checks the records that decide whether a request is allowed, asked about or denied: the defaults
 * per tier, single rules, and the auto-approve settings with their schedules. The enumeration test
 * fixes the stored words and numbers, on which the decode tables then rely. Those tables list the
 * keys that differ from a string of built-in values, or nullptr for refused input. The remaining
 * tests cover the choice of an action, the round trip through JSON and the values of a new
 * schedule. A theme throughout is that absent and null mean the default, while an empty list stays
 * empty.
 */
#include "state/AutoApprove.h"
#include "state/AutoSchedule.h"
#include "state/ClientMode.h"
#include "state/RecordCheck.h"
#include "state/Risk.h"
#include "state/RuleAction.h"
#include "state/SafetyDefaults.h"
#include "state/SafetyRule.h"
#include "state/TimeoutOutcome.h"

#include "platform/Json.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace tmk;
using tmk::test::DecodeCase;

namespace {

// Each tier's map is a flat list of pairs, a risk number followed by its action:
// [0,"allow",1,"allow",2,"ask"] allows Read and Write and asks for Destructive.
constexpr const char* builtInDefaults =
    R"({"authForProdDestructive":true,"authForProdWrites":false,)"
    R"("autoApprove":{"apps":[],"includeLocal":true,"manualForever":false,"schedules":[],"silent":true,)"
    R"("tiers":["dev","staging"],"upTo":1},)"
    R"("dev":[0,"allow",1,"allow",2,"ask"],"local":[0,"allow",1,"ask",2,"ask"],)"
    R"("prod":[0,"allow",1,"ask",2,"ask"],"staging":[0,"allow",1,"ask",2,"ask"],"timeoutOutcome":"decline"})";

// The optional connectionID, fromHour and toHour do not appear because unset values are not
// written. The id and updatedAt differ per rule and are handled by the table call.
constexpr const char* builtInRule =
    R"({"action":"allow","clientKey":"","clientName":"","deleted":false,"note":"","tool":"","upTo":1})";

// Minutes count from midnight: 1320 is 22 * 60, so 22:00, and 420 is 7 * 60, so 07:00. The end is
// smaller than the start because the window runs past midnight.
constexpr const char* builtInSchedule =
    R"({"enabled":true,"fromMinute":1320,"kind":"daily","name":"Quiet hours","toMinute":420,"weekdays":[1,7]})";

// A fixed UTC time keeps the tests independent of the machine's time zone.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

} // namespace

TEST(SafetyModel, EnumerationTables)
{
    const std::vector<std::tuple<Risk, int, const char*>> risks = {
        {Risk::Read, 0, "Read"}, {Risk::Write, 1, "Change"}, {Risk::Destructive, 2, "Destructive"}};
    for (const auto& [risk, raw, text] : risks) {
        SCOPED_TRACE(text);
        EXPECT_EQ(rawValue(risk), raw);
        EXPECT_EQ(riskFromRawValue(raw), risk);
        EXPECT_EQ(title(risk), QString::fromLatin1(text));
    }
    // A number outside 0 to 2 gives no value and is not clamped to the nearest risk.
    EXPECT_EQ(riskFromRawValue(3), std::nullopt);
    EXPECT_EQ(riskFromRawValue(-1), std::nullopt);
    // Code that compares a risk with an upper limit such as upTo needs this order, so the
    // enumerators must stay sorted from harmless to destructive.
    EXPECT_TRUE(Risk::Read < Risk::Write && Risk::Write < Risk::Destructive);
    EXPECT_EQ(maxRisk(Risk::Destructive, Risk::Read), Risk::Destructive);

    const std::vector<std::tuple<RuleAction, const char*, const char*>> actions = {
        {RuleAction::Allow, "allow", "Allow"}, {RuleAction::Ask, "ask", "Ask me"}, {RuleAction::Deny, "deny", "Block"}};
    // The position is checked along with the words, so changing the order of allRuleActions fails
    // here.
    for (size_t i = 0; i < actions.size(); ++i) {
        const auto& [action, raw, text] = actions[i];
        SCOPED_TRACE(raw);
        EXPECT_EQ(allRuleActions[i], action);
        EXPECT_EQ(rawValue(action), QString::fromLatin1(raw));
        EXPECT_EQ(ruleActionFromRawValue(QString::fromLatin1(raw)), action);
        EXPECT_EQ(title(action), QString::fromLatin1(text));
    }

    const std::vector<std::tuple<ClientMode, const char*, const char*>> modes = {
        {ClientMode::Standard, "standard", "Follow defaults"},
        {ClientMode::ReadOnly, "readOnly", "Read only"},
        {ClientMode::AskAll, "askAll", "Ask for everything"},
        {ClientMode::Trusted, "trusted", "Trusted on dev & staging"}};
    for (size_t i = 0; i < modes.size(); ++i) {
        const auto& [mode, raw, text] = modes[i];
        SCOPED_TRACE(raw);
        EXPECT_EQ(allClientModes[i], mode);
        EXPECT_EQ(rawValue(mode), QString::fromLatin1(raw));
        EXPECT_EQ(clientModeFromRawValue(QString::fromLatin1(raw)), mode);
        EXPECT_EQ(title(mode), QString::fromLatin1(text));
    }
    // Matching is case-sensitive: the stored word is "readOnly".
    EXPECT_EQ(clientModeFromRawValue(QStringLiteral("readonly")), std::nullopt);

    const std::vector<std::tuple<TimeoutOutcome, const char*, const char*>> outcomes = {
        {TimeoutOutcome::Decline, "decline", "Decline it"}, {TimeoutOutcome::Approve, "approve", "Approve it"}};
    for (size_t i = 0; i < outcomes.size(); ++i) {
        const auto& [outcome, raw, text] = outcomes[i];
        SCOPED_TRACE(raw);
        EXPECT_EQ(allTimeoutOutcomes[i], outcome);
        EXPECT_EQ(rawValue(outcome), QString::fromLatin1(raw));
        EXPECT_EQ(timeoutOutcomeFromRawValue(QString::fromLatin1(raw)), outcome);
        EXPECT_EQ(title(outcome), QString::fromLatin1(text));
    }

    using Kind = AutoSchedule::Kind;
    const std::vector<std::tuple<Kind, const char*, const char*>> kinds = {
        {Kind::Once, "once", "Once"}, {Kind::Daily, "daily", "Every day"}, {Kind::Weekly, "weekly", "Every week"}};
    for (size_t i = 0; i < kinds.size(); ++i) {
        const auto& [kind, raw, text] = kinds[i];
        SCOPED_TRACE(raw);
        EXPECT_EQ(AutoSchedule::allKinds[i], kind);
        EXPECT_EQ(AutoSchedule::rawValue(kind), QString::fromLatin1(raw));
        EXPECT_EQ(AutoSchedule::kindFromRawValue(QString::fromLatin1(raw)), kind);
        // title() shows different words from the stored ones, for example "Every day" for "daily",
        // so neither can stand in for the other.
        EXPECT_EQ(title(kind), QString::fromLatin1(text));
    }
    EXPECT_EQ(SafetyDefaults::localTitle(), QStringLiteral("No connection (web, computer)"));
}

TEST(SafetyModel, DefaultsDecodeTable)
{
    // A map given in the input replaces the built-in one as a whole, so [] leaves dev without
    // entries while null brings the defaults back. For a repeated risk the later pair wins:
    // [0,"deny",0,"allow"] becomes [0,"allow"]. Output is sorted by risk. Inside autoApprove,
    // tiers are a sorted set, so prod, prod, dev becomes dev, prod, but apps keep the order given.
    const std::vector<DecodeCase> cases = {
        {"empty object is the built-in defaults", "{}", "{}"},
        {"only dev: the rest built in", R"({"dev":[0,"allow",1,"ask",2,"deny"]})",
         R"({"dev":[0,"allow",1,"ask",2,"deny"]})"},
        {"empty dev stays empty", R"({"dev":[]})", R"({"dev":[]})"},
        {"a later pair wins", R"({"prod":[0,"deny",0,"allow"]})", R"({"prod":[0,"allow"]})"},
        {"pairs in any order", R"({"local":[2,"deny",0,"ask"]})", R"({"local":[0,"ask",2,"deny"]})"},
        {"risk written as a whole number with a fraction part", R"({"local":[1.0,"deny"]})",
         R"({"local":[1,"deny"]})"},
        {"null keys take the built-in values",
         R"({"dev":null,"timeoutOutcome":null,"autoApprove":null,"authForProdWrites":null})", "{}"},
        {"other values are kept",
         R"({"timeoutOutcome":"approve","authForProdDestructive":false,"authForProdWrites":true,"extra":1})",
         R"({"timeoutOutcome":"approve","authForProdDestructive":false,"authForProdWrites":true})"},
        {"auto-approve: duplicate tiers collapse, manualUntil kept",
         R"({"autoApprove":{"tiers":["prod","prod","dev"],"upTo":2,"manualUntil":"2025-03-04T05:06:07Z",)"
         R"("apps":["b","a"],"silent":false,"includeLocal":false,"manualForever":true}})",
         R"({"autoApprove":{"apps":["b","a"],"includeLocal":false,"manualForever":true,)"
         R"("manualUntil":"2025-03-04T05:06:07Z","schedules":[],"silent":false,"tiers":["dev","prod"],"upTo":2}})"},
        {"auto-approve with a schedule",
         R"({"autoApprove":{"schedules":[{"id":"00000000-0000-4000-8000-00000000000a","kind":"once",)"
         R"("start":"2025-01-01T10:00:00Z","end":"2025-01-01T12:00:00Z"}]}})",
         R"({"autoApprove":{"apps":[],"includeLocal":true,"manualForever":false,"schedules":[)"
         R"({"enabled":true,"end":"2025-01-01T12:00:00Z","fromMinute":1320,"id":"00000000-0000-4000-8000-00000000000A",)"
         R"("kind":"once","name":"Quiet hours","start":"2025-01-01T10:00:00Z","toMinute":420,"weekdays":[1,7]}],)"
         R"("silent":true,"tiers":["dev","staging"],"upTo":1}})"},
        {"odd-length map", R"({"dev":[0,"allow",1]})", nullptr},
        {"risk as a word", R"({"dev":["write","allow"]})", nullptr},
        {"risk out of range", R"({"dev":[3,"allow"]})", nullptr},
        {"action outside the table", R"({"dev":[0,"block"]})", nullptr},
        {"action in other case", R"({"dev":[0,"Allow"]})", nullptr},
        {"map as an object", R"({"dev":{"0":"allow"}})", nullptr},
        {"unknown outcome", R"({"timeoutOutcome":"Approve"})", nullptr},
        {"flag as text", R"({"authForProdWrites":"true"})", nullptr},
        {"auto-approve not an object", R"({"autoApprove":true})", nullptr},
        {"auto-approve tier outside the table", R"({"autoApprove":{"tiers":["production"]}})", nullptr},
        {"auto-approve risk as a word", R"({"autoApprove":{"upTo":"write"}})", nullptr},
        {"auto-approve date with a fraction", R"({"autoApprove":{"manualUntil":"2025-03-04T05:06:07.5Z"}})",
         nullptr},
        {"a bad schedule fails the whole", R"({"autoApprove":{"schedules":[{"kind":"hourly"}]}})", nullptr},
    };
    // No key is named as generated here: the defaults have neither an id nor a time of their own.
    test::checkDecodeTable<SafetyDefaults>(cases, builtInDefaults, {});
}

TEST(SafetyModel, ActionTakesTheTiersMapAndAsksWhenItHasNoEntry)
{
    SafetyDefaults defaults;
    SafetyDefaults sparse;
    // An empty map and a map with a single entry both lack risks that the built-in maps cover,
    // which shows that action() does not fall back to the built-in value.
    sparse.dev.clear();
    sparse.prod = {{Risk::Read, RuleAction::Deny}};

    struct Row {
        const char* label;
        // A reference, so defaults and sparse must live as long as the rows do.
        const SafetyDefaults& defaults;
        // nullopt stands for a request without a connection, which uses the local map.
        std::optional<Tier> tier;
        Risk risk;
        RuleAction expected;
    };
    const std::vector<Row> rows = {
        {"dev write", defaults, Tier::Dev, Risk::Write, RuleAction::Allow},
        {"dev destructive", defaults, Tier::Dev, Risk::Destructive, RuleAction::Ask},
        {"staging read", defaults, Tier::Staging, Risk::Read, RuleAction::Allow},
        {"staging write", defaults, Tier::Staging, Risk::Write, RuleAction::Ask},
        {"prod write", defaults, Tier::Prod, Risk::Write, RuleAction::Ask},
        {"no tier is local: read", defaults, std::nullopt, Risk::Read, RuleAction::Allow},
        {"no tier is local: write", defaults, std::nullopt, Risk::Write, RuleAction::Ask},
        {"empty dev map asks for read", sparse, Tier::Dev, Risk::Read, RuleAction::Ask},
        {"empty dev map asks for write", sparse, Tier::Dev, Risk::Write, RuleAction::Ask},
        {"prod entry present", sparse, Tier::Prod, Risk::Read, RuleAction::Deny},
        {"prod entry missing", sparse, Tier::Prod, Risk::Destructive, RuleAction::Ask},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.defaults.action(row.tier, row.risk), row.expected);
    }

    // The same rule holds for an empty map that came from JSON: even Read is asked about, although
    // the built-in dev map allows it.
    const auto emptyDev = SafetyDefaults::fromJson(test::object(R"({"dev":[]})"));
    ASSERT_TRUE(emptyDev.ok());
    for (const Risk risk : {Risk::Read, Risk::Write, Risk::Destructive})
        EXPECT_EQ(emptyDev->action(Tier::Dev, risk), RuleAction::Ask);
}

TEST(SafetyModel, RuleDecodeTable)
{
    // Hours are whole numbers with no range check, so 30 and -1 are kept, but a fraction is
    // refused. 4294967296 is 2 to the power of 32; cut down to 32 bits it would turn into 0, which
    // is midnight, so it must be refused and not shortened.
    const std::vector<DecodeCase> cases = {
        {"empty rule: allow any app, connection and tool up to write at all hours", "{}", "{}"},
        {"fromHour alone is written alone", R"({"fromHour":9})", R"({"fromHour":9})"},
        {"nulls are absent", R"({"connectionID":null,"fromHour":null,"upTo":null,"action":null,"id":null})", "{}"},
        {"a full rule",
         R"({"id":"5b0e6a6c-0d7e-4f55-9f38-6f0c1b7d2a11","clientKey":"/usr/bin/node /app/x.js","clientName":"X",)"
         R"("connectionID":"7d3c1b2a-0000-4000-8000-123456789abc","tool":"sql_query","upTo":2,"action":"deny",)"
         R"("fromHour":22,"toHour":6,"note":"not at night","updatedAt":"2025-05-06T07:08:09Z","deleted":true})",
         R"({"id":"5B0E6A6C-0D7E-4F55-9F38-6F0C1B7D2A11","clientKey":"/usr/bin/node /app/x.js","clientName":"X",)"
         R"("connectionID":"7D3C1B2A-0000-4000-8000-123456789ABC","tool":"sql_query","upTo":2,"action":"deny",)"
         R"("fromHour":22,"toHour":6,"note":"not at night","updatedAt":"2025-05-06T07:08:09Z","deleted":true})"},
        {"hours outside the day are kept as they are", R"({"fromHour":30,"toHour":-1})",
         R"({"fromHour":30,"toHour":-1})"},
        {"risk as a word", R"({"upTo":"write"})", nullptr},
        {"risk out of range", R"({"upTo":3})", nullptr},
        {"unknown action", R"({"action":"block"})", nullptr},
        {"hour with a fraction", R"({"fromHour":7.5})", nullptr},
        {"hour as text", R"({"toHour":"7"})", nullptr},
        {"hour beyond a 32-bit integer", R"({"toHour":4294967296})", nullptr},
        {"connection that is no UUID", R"({"connectionID":"x"})", nullptr},
        {"tombstone as a number", R"({"deleted":1})", nullptr},
        {"rule not an object", R"("rule")", nullptr},
    };
    // The id and updatedAt are named here because a decoded rule fills them in when the input has
    // none, and their values cannot be known beforehand.
    test::checkDecodeTable<SafetyRule>(cases, builtInRule, {{"id"}, {"updatedAt"}, {}});

    // A rule made in code must start with the same values as one read from an empty object, so
    // these checks mirror the string of defaults.
    const SafetyRule rule;
    EXPECT_FALSE(rule.connectionID || rule.fromHour || rule.toHour);
    EXPECT_EQ(rule.upTo, Risk::Write);
    EXPECT_EQ(rule.action, RuleAction::Allow);
    // The constructor makes a new id for each rule, so two default rules are not equal.
    EXPECT_NE(SafetyRule().id, rule.id);
}

TEST(SafetyModel, ScheduleDecodeTable)
{
    // Weekdays are a set, so [3,2,3] is written as [2,3]. Neither weekdays nor minutes are checked
    // for range: 9, 5000 and -3 pass through unchanged, and code that uses them has to cope. An
    // empty weekday list stays empty and does not become 1 and 7.
    const std::vector<DecodeCase> cases = {
        {"empty schedule: quiet hours, daily", "{}", "{}"},
        {"weekly without weekdays takes 1 and 7", R"({"kind":"weekly"})", R"({"kind":"weekly"})"},
        {"duplicate weekdays collapse", R"({"weekdays":[3,2,3]})", R"({"weekdays":[2,3]})"},
        {"no weekdays stays empty", R"({"weekdays":[]})", R"({"weekdays":[]})"},
        {"values outside their ranges are stored unchanged", R"({"weekdays":[0,9],"fromMinute":5000,"toMinute":-3})",
         R"({"weekdays":[0,9],"fromMinute":5000,"toMinute":-3})"},
        {"a once window with its dates",
         R"({"id":"00000000-0000-4000-8000-0000000000ff","name":"Deploy","enabled":false,"kind":"once",)"
         R"("start":"2025-01-01T10:00:00Z","end":"2025-01-01T12:00:00Z"})",
         R"({"id":"00000000-0000-4000-8000-0000000000FF","name":"Deploy","enabled":false,"kind":"once",)"
         R"("start":"2025-01-01T10:00:00Z","end":"2025-01-01T12:00:00Z"})"},
        {"kind outside the table", R"({"kind":"hourly"})", nullptr},
        {"weekday as a word", R"({"weekdays":["mon"]})", nullptr},
        {"weekdays not a list", R"({"weekdays":1})", nullptr},
        {"minute with a fraction", R"({"fromMinute":1.5})", nullptr},
        {"name as a number", R"({"name":1})", nullptr},
        {"start with a fraction of a second", R"({"start":"2025-01-01T10:00:00.250Z"})", nullptr},
    };
    // start and end are in separate lists because their defaults differ: a new schedule begins now
    // and ends an hour later.
    test::checkDecodeTable<AutoSchedule>(cases, builtInSchedule, {{"id"}, {"start"}, {"end"}});
}

TEST(SafetyModel, WritingAndReadingBackGivesAnEqualRecord)
{
    AutoSchedule weekly;
    weekly.name = QStringLiteral("Weekends");
    weekly.kind = AutoSchedule::Kind::Weekly;
    weekly.weekdays = {1, 7};
    // The milliseconds are set on purpose, since JSON dates carry whole seconds and the test has
    // to show what is lost.
    weekly.start = utc(2025, 2, 3, 4, 5, 6, 789);
    weekly.end = utc(2025, 2, 3, 5, 5, 6, 1);

    SafetyDefaults defaults;
    defaults.staging = {{Risk::Destructive, RuleAction::Deny}};
    defaults.timeoutOutcome = TimeoutOutcome::Approve;
    defaults.autoApprove.manualUntil = utc(2025, 2, 3, 9, 0, 0, 500);
    defaults.autoApprove.tiers = {Tier::Prod};
    defaults.autoApprove.apps = {QStringLiteral("claude"), QStringLiteral("cursor")};
    // The second schedule takes its dates from the clock, so its milliseconds are not known here
    // and may even be zero.
    defaults.autoApprove.schedules = {weekly, AutoSchedule()};

    SafetyRule rule;
    rule.clientKey = QStringLiteral("claude");
    rule.connectionID = QUuid::createUuid();
    // toHour is set without fromHour, so the round trip also shows that one is kept without the
    // other.
    rule.toHour = 18;
    rule.upTo = Risk::Read;
    rule.action = RuleAction::Ask;
    rule.updatedAt = utc(2025, 2, 3, 4, 5, 6, 999);

    // What survives: everything but fractions of seconds.
    const auto wholeSeconds = [](QDateTime& when) { when = when.addMSecs(-when.time().msec()); };

    const auto ruleBack = SafetyRule::fromJson(rule.toJson());
    ASSERT_TRUE(ruleBack.ok()) << ruleBack.error().message.toStdString();
    // The records differ at first because the 999 ms of updatedAt were not written.
    EXPECT_NE(*ruleBack, rule);
    // The fraction is cut off, not rounded: 04:05:06.999 has to come back as 04:05:06. Rounding to
    // 04:05:07 would make the next comparison fail.
    wholeSeconds(rule.updatedAt);
    EXPECT_EQ(*ruleBack, rule);
    EXPECT_EQ(qHash(*ruleBack), qHash(rule));

    const auto defaultsBack = SafetyDefaults::fromJson(defaults.toJson());
    ASSERT_TRUE(defaultsBack.ok()) << defaultsBack.error().message.toStdString();
    // The 500 ms in manualUntil make this hold whatever the clock gave the second schedule.
    EXPECT_NE(*defaultsBack, defaults);
    wholeSeconds(*defaults.autoApprove.manualUntil);
    // Both ends of each schedule are cut, or the comparison below would fail on the 789 ms and 1
    // ms of the weekly one.
    for (AutoSchedule& s : defaults.autoApprove.schedules) {
        wholeSeconds(s.start);
        wholeSeconds(s.end);
    }
    EXPECT_EQ(*defaultsBack, defaults);

    QStringList keys = defaults.toJson().keys();
    // QJsonObject returns its keys sorted, so the list can be compared directly. A key added to
    // the defaults has to be added here.
    EXPECT_EQ(keys, (QStringList{"authForProdDestructive", "authForProdWrites", "autoApprove", "dev", "local", "prod",
                                 "staging", "timeoutOutcome"}));
}

TEST(SafetyModel, NewScheduleIsQuietHoursForAnHourFromNow)
{
    const AutoSchedule s;
    EXPECT_EQ(s.name, QStringLiteral("Quiet hours"));
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.kind, AutoSchedule::Kind::Daily);
    EXPECT_EQ(s.fromMinute, 1320);
    EXPECT_EQ(s.toMinute, 420);
    EXPECT_EQ(s.weekdays, (std::set<int>{1, 7}));
    // The difference is exact to the millisecond, so both ends must come from one reading of the
    // clock. Two readings could lie a few milliseconds apart.
    EXPECT_EQ(s.start.msecsTo(s.end), 3600 * 1000);
    EXPECT_NE(AutoSchedule().id, s.id);

    // Reading an empty object fills in the same one-hour window, so a stored schedule without
    // dates does not end up with invalid ones.
    const auto read = AutoSchedule::fromJson({});
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->start.secsTo(read->end), 3600);
}
