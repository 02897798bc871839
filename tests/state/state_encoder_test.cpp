// The state file's encoder keeps the text of unchanged records between saves: whatever changes
// between two saves, what it writes is byte for byte what the shared encoder writes afresh.
#include "state/RecordList.h"
#include "state/SavedState.h"
#include "state/SharedJSON.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace tmk {
namespace {

// A whole second in UTC, because saved dates carry no fraction: a step that adds one second then
// moves the text from 12:00:00Z to 12:00:01Z.
const QDateTime kWhen(QDate(2026, 3, 1), QTime(12, 0, 0), Qt::UTC);

// Fills the optional settings that a later step resets, so their removal is a real change. The key
// id of the second connection is random, so two calls never give quite the same state.
SavedState fullState()
{
    SavedState state;
    // The second name holds a two-byte UTF-8 letter and a character beyond the 16-bit range, which
    // QString keeps as a surrogate pair.
    for (const char* name : {"orders/prod", "billing \u00e9\U0001F600", "cache"}) {
        Connection c = Connection::make(QString::fromUtf8(name), ConnectionKind::Postgres);
        c.updatedAt = kWhen;
        // A slash and quotes both need escaping in the written form: a/b comes out as a\/b.
        c.aliases = {QStringLiteral("a/b"), QStringLiteral("\"quoted\"")};
        state.connections.append(c);
    }
    state.connections[1].keyID = QUuid::createUuid();
    // A tombstone is still a record of the list and has to be written like the others.
    state.connections[2].deleted = true;
    VaultItem item;
    item.name = QStringLiteral("deploy key");
    item.updatedAt = kWhen;
    state.vault = {item};
    SafetyRule rule;
    rule.tool = QStringLiteral("db_query");
    rule.connectionID = state.connections[0].id;
    // The start is later than the end, 22 to 6; both hours must be written as they stand, without
    // being put in order.
    rule.fromHour = 22;
    rule.toHour = 6;
    rule.updatedAt = kWhen;
    // A filled rule beside a blank one puts both shapes, optionals set and optionals absent, into
    // one list.
    state.rules = {rule, SafetyRule{}};
    ClientSettings client;
    client.key = QStringLiteral("/usr/bin/cursor");
    client.name = QStringLiteral("Cursor");
    client.disabledPlugs = {QStringLiteral("web")};
    state.clients = {client};
    ProxyServer proxy;
    proxy.name = QStringLiteral("gitlab");
    proxy.env.insert(QStringLiteral("TOKEN"), QStringLiteral("vault:gitlab"));
    state.proxyServers = QList<ProxyServer>{proxy};
    state.defaults = SafetyDefaults{};
    state.disabledPlugs = QStringList{QStringLiteral("jobs")};
    state.paused = true;
    state.gatewayMode = GatewayMode::Full;
    // Not a whole number, so the fraction has to survive; a later step sets 120 to cover the whole
    // form.
    state.approvalTimeout = 90.5;
    state.defaultRowLimit = 250;
    state.allowedFolders = QStringList{QStringLiteral("/srv/data")};
    return state;
}

// One encoder and one state live through all the steps. A text kept from an earlier save and
// wrongly used again shows up as a difference from the fresh encoding of the same state.
TEST(SavedStateEncoder, WritesWhatTheSharedEncoderWritesAcrossChanges)
{
    SavedState state = fullState();
    SavedStateEncoder encoder;
    struct Step {
        const char* name;
        std::function<void(SavedState&)> change;
    };
    // The order matters, since each step changes what the one before left and indexes into it.
    // From connections A, B, C: reordering gives C, B, A; replacing gives C, B, C; the twin makes
    // C, B, C, C'; removing the first leaves B, C, C'; the new one goes in front.
    const std::vector<Step> steps = {
        {"first save", [](SavedState&) {}},
        {"nothing changed", [](SavedState&) {}},
        {"one connection's notes", [](SavedState& s) { s.connections[1].notes = QStringLiteral("new/notes"); }},
        {"a connection's hop", [](SavedState& s) { s.connections[0].viaSSH = s.connections[1].id; }},
        {"a date moves by one second", [](SavedState& s) { s.connections[2].updatedAt = kWhen.addSecs(1); }},
        {"a rule's hour", [](SavedState& s) { s.rules[0].toHour = 7; }},
        {"an app's mode", [](SavedState& s) { s.clients[0].mode = ClientMode::ReadOnly; }},
        {"a proxy's environment", [](SavedState& s) { (*s.proxyServers)[0].env.insert("MORE", "1"); }},
        {"a vault item's name", [](SavedState& s) { s.vault[0].name = QStringLiteral("renamed"); }},
        {"reordered", [](SavedState& s) { std::swap(s.connections[0], s.connections[2]); }},
        // As many records as before, but one of them twice: no text may be taken for the one gone.
        {"one record in place of another", [](SavedState& s) { s.connections[2] = s.connections[0]; }},
        {"two records with one id", [](SavedState& s) {
             // The copy keeps the id and differs in its name, so a kept text looked up by id alone
             // would be written for the wrong record.
             Connection twin = s.connections[0];
             twin.name = QStringLiteral("twin");
             s.connections.append(twin);
         }},
        {"one removed", [](SavedState& s) { s.connections.removeFirst(); }},
        {"a new one", [](SavedState& s) { s.connections.prepend(Connection::make("new", ConnectionKind::Redis)); }},
        {"settings", [](SavedState& s) {
             // Reads through the optional, so this step has to come before the one that resets the
             // defaults.
             s.defaults->authForProdWrites = !s.defaults->authForProdWrites;
             s.paused = false;
             s.approvalTimeout = 120;
         }},
        {"every optional absent", [](SavedState& s) {
             s.defaults.reset();
             s.disabledPlugs.reset();
             s.paused.reset();
             s.gatewayMode.reset();
             s.approvalTimeout.reset();
             s.defaultRowLimit.reset();
             s.allowedFolders.reset();
             s.proxyServers.reset();
         }},
        {"empty lists", [](SavedState& s) {
             s.connections.clear();
             s.vault.clear();
             s.rules.clear();
             s.clients.clear();
             // Present but empty, unlike the reset in the step before: the two states must not be
             // confused.
             s.proxyServers = QList<ProxyServer>{};
         }},
        {"filled again", [](SavedState& s) { s = fullState(); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(state);
        const std::optional<QByteArray> expected = sharedJSON::encode(state.toJson());
        // Without this check two failed encodings would compare equal, and the step would pass
        // with nothing written.
        ASSERT_TRUE(expected.has_value());
        EXPECT_EQ(encoder.encode(state), expected);
        // What is pushed after a save comes from the same texts.
        SyncPayload payload;
        // Built after the save, when the encoder already holds texts for these same records.
        payload.connections = state.connections;
        payload.vault = state.vault;
        payload.rules = state.rules;
        payload.clients = state.clients;
        // The payload has no absent settings, so a reset one goes out as its default: after "every
        // optional absent", paused is sent as false.
        payload.defaults = state.defaults.value_or(SafetyDefaults{});
        payload.disabledPlugs = state.disabledPlugs.value_or(QStringList{});
        payload.paused = state.paused.value_or(false);
        EXPECT_EQ(encoder.encodeSyncPayload(payload), sharedJSON::encode(payload.toJson()));
        EXPECT_EQ(encoder.encodeList(state.connections), sharedJSON::encode(arrayOf(state.connections)));
        EXPECT_EQ(encoder.encodeList(state.vault), sharedJSON::encode(arrayOf(state.vault)));
        EXPECT_EQ(encoder.encodeList(state.rules), sharedJSON::encode(arrayOf(state.rules)));
        EXPECT_EQ(encoder.encodeList(state.clients), sharedJSON::encode(arrayOf(state.clients)));
    }
}

// A connection is written field by field, not through its object: every field and every kind of
// character it can hold must come out as the shared encoder writes them.
TEST(SavedStateEncoder, AConnectionWrittenDirectlyMatchesItsObject)
{
    struct Row {
        const char* name;
        std::function<void(Connection&)> change;
    };
    const std::vector<Row> rows = {
        {"made", [](Connection&) {}},
        {"blank", [](Connection& c) { c = Connection{}; }},
        {"every optional id", [](Connection& c) {
             // Ids that are absent in the "made" row get a value here, so both branches of the
             // writer are compared.
             c.keyID = QUuid::createUuid();
             c.passwordItemID = QUuid::createUuid();
             c.viaSSH = QUuid::createUuid();
         }},
        {"escapes", [](Connection& c) {
             c.name = QStringLiteral("a/b \"q\" \\ \t\n\r\b\f") + QChar(0x01) + QChar(0x1f);
             // Characters of two, three and four UTF-8 bytes, then half a surrogate pair. The x
             // after it is no second half, so it must come out as a character of its own.
             c.notes = QString::fromUtf8("\u00e9\u20ac\U0001F600") + QChar(0xD800) + QStringLiteral("x");
         }},
        {"lists", [](Connection& c) {
             c.aliases = {QString(), QStringLiteral("x/y")};
             c.tags = {QStringLiteral("\u00fc")};
         }},
        {"numbers and flags", [](Connection& c) {
             // 2^53 + 1, the first whole number a double cannot hold: a detour through double
             // would write 9007199254740992.
             c.port = 9007199254740993LL;
             c.readOnly = c.useTLS = c.favorite = c.deleted = true;
         }},
        {"negative port", [](Connection& c) { c.port = -1; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Connection c = Connection::make(QStringLiteral("orders"), ConnectionKind::Mysql);
        // Set before the row's change, so a row can override it; "blank" replaces the whole
        // record, date included.
        c.updatedAt = kWhen;
        row.change(c);
        // The writer appends to a buffer that already holds text, and must leave that text alone.
        QByteArray direct = "prefix";
        c.writeJson(direct);
        EXPECT_EQ(direct, "prefix" + sharedJSON::encode(c.toJson()).value());
    }
}

TEST(SavedStateEncoder, ARuleWrittenDirectlyMatchesItsObject)
{
    struct Row {
        const char* name;
        std::function<void(SafetyRule&)> change;
    };
    const std::vector<Row> rows = {
        {"blank", [](SafetyRule&) {}},
        {"every optional", [](SafetyRule& r) {
             r.connectionID = QUuid::createUuid();
             // Hour 0 is a set value, not an absent one: a test for non-zero would drop it.
             r.fromHour = 0;
             r.toHour = 23;
         }},
        {"texts and flags", [](SafetyRule& r) {
             r.clientKey = QStringLiteral("com.example/app");
             r.clientName = QString::fromUtf8("App \u00e9 \"x\"");
             r.tool = QStringLiteral("db_query");
             // Short escapes, a control character without one, and a lone surrogate in a single
             // text.
             r.note = QStringLiteral("a\nb\t") + QChar(0x01) + QChar(0xD800);
             r.action = RuleAction::Allow;
             r.upTo = Risk::Destructive;
             r.deleted = true;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SafetyRule r;
        r.updatedAt = kWhen;
        row.change(r);
        QByteArray direct = "prefix";
        r.writeJson(direct);
        EXPECT_EQ(direct, "prefix" + sharedJSON::encode(r.toJson()).value());
    }
}

// JSON has no NaN, so the encoder must report failure instead of returning a text.
TEST(SavedStateEncoder, AValueJsonCannotCarryWritesNothing)
{
    SavedState state = fullState();
    SavedStateEncoder encoder;
    // A good save first, so the failure meets an encoder that already keeps texts.
    ASSERT_TRUE(encoder.encode(state).has_value());
    state.approvalTimeout = std::nan("");
    EXPECT_FALSE(encoder.encode(state).has_value());
    state.approvalTimeout = 30;
    // The failed attempt must leave nothing behind: the same encoder, given a valid number again,
    // writes the full text.
    EXPECT_EQ(encoder.encode(state), sharedJSON::encode(state.toJson()));
}

} // namespace
} // namespace tmk
