// The Store: a fresh start, queries, upserts and tombstones, secrets of vault items and
// connections, recordClient, and the change signals.
#include "StoreFixture.h"

#include "platform/Threads.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QStandardPaths>

using tmk::ClientSettings;
using tmk::Connection;
using tmk::ConnectionKind;
using tmk::MCPClient;
using tmk::SafetyDefaults;
using tmk::SafetyRule;
using tmk::VaultItem;

namespace {

// Shares its name with the class under test, which is why the code below spells that one
// tmk::Store.
class Store : public tmk::test::StoreFixture {};

// Keeps the order of the list, so comparing names also checks the sorting.
QStringList namesOf(const QList<Connection>& list)
{
    QStringList names;
    for (const Connection& c : list)
        names << c.name;
    return names;
}

TEST_F(Store, FreshStartHasTheInitialValues)
{
    const tmk::Store& s = open();
    EXPECT_TRUE(s.allConnections().isEmpty());
    EXPECT_TRUE(s.allVaultItems().isEmpty());
    EXPECT_TRUE(s.allRules().isEmpty());
    EXPECT_TRUE(s.allClients().isEmpty());
    EXPECT_EQ(s.safetyDefaults(), SafetyDefaults{});
    EXPECT_EQ(s.gatewayMode(), tmk::GatewayMode::Automatic);
    EXPECT_EQ(s.approvalTimeout(), 120);
    EXPECT_EQ(s.defaultRowLimit(), 100);
    // The folders are expected in this order, directly under the home folder.
    const QString home = QDir::homePath();
    EXPECT_EQ(s.allowedFolders(), (QStringList{home + QStringLiteral("/Documents"), home + QStringLiteral("/Desktop"),
                                               home + QStringLiteral("/Downloads")}));
    EXPECT_FALSE(s.paused());
    EXPECT_TRUE(s.disabledPlugs().isEmpty());
    EXPECT_FALSE(s.syncEnabled()); // the fixture's stored "tmk.syncSettings" is false
    EXPECT_TRUE(s.loadProblem().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(statePath())) << "nothing changed, nothing written";
    // The store asked the key-value store to synchronize at start.
    EXPECT_EQ(static_cast<tmk::test::MemoryKeyValueStore*>(s.keyValueStore())->synchronizeCount(), 1);
}

TEST_F(Store, QueriesSortAndLeaveTombstonesOut)
{
    tmk::Store& s = open();
    // Returns the record it sent, so the caller has the id for a later delete.
    auto add = [&](const QString& name, bool favorite) {
        Connection c = Connection::make(name, ConnectionKind::Postgres);
        c.favorite = favorite;
        s.upsertConnection(c);
        return c;
    };
    add(QStringLiteral("Banana"), false);
    add(QStringLiteral("apple"), false);
    add(QStringLiteral("zeta"), true);
    add(QStringLiteral("Same"), false);
    add(QStringLiteral("same"), false);
    const Connection gone = add(QStringLiteral("aardvark"), false);
    s.deleteConnection(gone.id);
    // Favorites come first, then names without regard to case: apple stands before Banana, which a
    // plain comparison of characters would turn round. The deleted aardvark is missing.
    EXPECT_EQ(namesOf(s.connections()),
              (QStringList{QStringLiteral("zeta"), QStringLiteral("apple"), QStringLiteral("Banana"), QStringLiteral("Same"),
                           QStringLiteral("same")}));
    // The full list still counts the tombstone, five live records and one deleted, and keeps it at
    // its place at the end.
    EXPECT_EQ(s.allConnections().size(), 6);
    EXPECT_EQ(s.connection(gone.id), std::nullopt);
    EXPECT_EQ(s.connection(std::nullopt), std::nullopt);
    EXPECT_TRUE(s.allConnections().last().deleted);

    // Purposes are matched with their case: two items share "github", and "GitHub" belongs to the
    // third alone.
    VaultItem b, a, a2;
    b.name = QStringLiteral("beta");
    b.purpose = QStringLiteral("github");
    a.name = QStringLiteral("Alpha");
    a.purpose = QStringLiteral("github");
    a2.name = QStringLiteral("alpha2");
    a2.purpose = QStringLiteral("GitHub");
    for (const VaultItem& v : {b, a, a2})
        s.upsertVaultItem(v);
    ASSERT_EQ(s.vaultItems().size(), 3);
    EXPECT_EQ(s.vaultItems()[0].name, QStringLiteral("Alpha"));
    EXPECT_EQ(s.vaultItem(QStringLiteral("github"))->id, a.id) << "two of one purpose: the name that sorts first";
    EXPECT_EQ(s.vaultItem(QStringLiteral("GitHub"))->id, a2.id);
    EXPECT_EQ(s.vaultItem(QStringLiteral("gitlab")), std::nullopt);
    s.deleteVaultItem(a.id);
    // With Alpha now a tombstone, the lookup by purpose moves on to the next live item.
    EXPECT_EQ(s.vaultItem(QStringLiteral("github"))->id, b.id);
    // The explicit optional picks the lookup by id instead of the one by purpose.
    EXPECT_EQ(s.vaultItem(std::optional<QUuid>(a.id)), std::nullopt);

    // Rules are not sorted: the live ones come back in the order they were added.
    SafetyRule r1, r2, r3;
    for (const SafetyRule& r : {r1, r2, r3})
        s.upsertRule(r);
    s.deleteRule(r2.id);
    ASSERT_EQ(s.rules().size(), 2);
    EXPECT_EQ(s.rules()[0].id, r1.id);
    EXPECT_EQ(s.rules()[1].id, r3.id);

    for (const char* name : {"old", "new", "middle"}) {
        MCPClient client;
        client.name = QLatin1String(name);
        s.recordClient(client);
        // Moves the clock after each visit. With a start of T, old is seen at T, new at T+10 and
        // middle at T+5, so the latest visit first gives new, middle, old, which is neither the
        // order of recording nor that of the names.
        now = now.addSecs(name == QLatin1String("old") ? 10 : name == QLatin1String("new") ? -5 : 1);
    }
    QStringList keys;
    for (const ClientSettings& c : s.clients())
        keys << c.key;
    EXPECT_EQ(keys, (QStringList{QStringLiteral("new"), QStringLiteral("middle"), QStringLiteral("old")}));
}

TEST_F(Store, UpsertStampsReplacesInPlaceAndRevivesATombstone)
{
    tmk::Store& s = open();
    Connection a = Connection::make(QStringLiteral("a"), ConnectionKind::Redis);
    Connection b = Connection::make(QStringLiteral("b"), ConnectionKind::Redis);
    s.upsertConnection(a);
    s.upsertConnection(b);
    // The store puts its own time on the record, whatever date the caller's copy holds.
    EXPECT_EQ(s.allConnections()[0].updatedAt, now);

    now = now.addSecs(60);
    s.deleteConnection(a.id);
    // Deleting marks the record where it stands and stamps it; the entry does not leave the list.
    EXPECT_TRUE(s.allConnections()[0].deleted);
    EXPECT_EQ(s.allConnections()[0].updatedAt, now);

    now = now.addSecs(60);
    // The caller's copy has not been touched by the deletion; it goes in again under the same id,
    // and must replace the tombstone instead of being added as a third record.
    a.name = QStringLiteral("a again");
    a.deleted = false;
    s.upsertConnection(a);
    ASSERT_EQ(s.allConnections().size(), 2);
    EXPECT_EQ(s.allConnections()[0].name, QStringLiteral("a again")) << "replaced in place";
    EXPECT_FALSE(s.allConnections()[0].deleted);
    EXPECT_EQ(s.allConnections()[0].updatedAt, now);
    EXPECT_EQ(s.connection(a.id)->name, QStringLiteral("a again"));

    // The caller's deleted wins too.
    ClientSettings settings;
    // A client is identified by its key. Stored as deleted, it is in the full list but the lookup
    // does not find it.
    settings.key = QStringLiteral("k");
    settings.deleted = true;
    s.upsertClient(settings);
    EXPECT_EQ(s.client(QStringLiteral("k")), std::nullopt);
    EXPECT_EQ(s.allClients().size(), 1);
}

TEST_F(Store, SecretsOfVaultItemsAndConnections)
{
    tmk::Store& s = open();
    VaultItem item;
    // Derived from the item's id, so the steps below all work on one and the same entry.
    const QString account = tmk::Keychain::vaultAccount(item.id);
    struct Step {
        const char* name;
        std::optional<QString> secret;
        std::optional<QByteArray> after;
    };
    // Absent and empty mean different things: std::nullopt leaves the stored secret alone, an
    // empty text removes it. The order matters, as each step starts from the secret the one before
    // left.
    const std::vector<Step> steps = {
        {"a text is stored", QStringLiteral("tok-1"), QByteArray("tok-1")},
        {"no secret leaves it", std::nullopt, QByteArray("tok-1")},
        {"a new text replaces it", QStringLiteral("tok-2"), QByteArray("tok-2")},
        {"an empty secret removes it", QString(), std::nullopt},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        s.upsertVaultItem(item, step.secret);
        // Secrets are handled away from the main thread, so the read is waited for before the
        // store behind it is looked at directly.
        EXPECT_EQ(QCoro::waitFor(tmk::Keychain::read(account)), step.after);
        EXPECT_EQ(secrets->item(account) ? std::optional(secrets->item(account)->data) : std::nullopt, step.after);
    }
    // The secrets stored so far all begin with this prefix, so one search covers them.
    EXPECT_FALSE(readFile(statePath()).contains("tok-")) << "a secret reached the state file";

    // The last step removed the secret; a new one is needed for the delete to have something to
    // take away.
    s.upsertVaultItem(item, QStringLiteral("tok-3"));
    s.deleteVaultItem(item.id);
    EXPECT_EQ(QCoro::waitFor(tmk::Keychain::read(account)), std::nullopt);

    Connection c = Connection::make(QStringLiteral("prod"), ConnectionKind::Postgres);
    s.upsertConnection(c);
    // Written straight to the keychain, not through the store: deleting the connection must still
    // clear the password under its account.
    ASSERT_TRUE(QCoro::waitFor(tmk::Keychain::writeText(QStringLiteral("pw"), tmk::Keychain::connectionAccount(c.id))));
    s.deleteConnection(c.id);
    EXPECT_EQ(QCoro::waitFor(tmk::Keychain::read(tmk::Keychain::connectionAccount(c.id))), std::nullopt);
    EXPECT_FALSE(secrets->item(tmk::Keychain::connectionAccount(c.id)));
    EXPECT_FALSE(secrets->calledOnMainThread());
}

// Without an identity the key comes from the name, "Claude-Code" giving "claude-code" with the
// display name "Claude Code". With one, the identity itself is the key.
TEST_F(Store, RecordClientKeysAndDates)
{
    tmk::Store& s = open();
    MCPClient claude;
    claude.name = QStringLiteral("Claude-Code");
    MCPClient byIdentity;
    byIdentity.name = QStringLiteral("whatever");
    byIdentity.identity = QStringLiteral("/usr/bin/Node /home/u/App.js");

    s.recordClient(claude);
    s.recordClient(byIdentity);
    ASSERT_TRUE(s.client(QStringLiteral("claude-code")));
    EXPECT_EQ(s.client(QStringLiteral("claude-code"))->name, QStringLiteral("Claude Code"));
    ASSERT_TRUE(s.client(QStringLiteral("/usr/bin/Node /home/u/App.js"))) << "the identity as it stands, capitals included";
    const QDateTime first = now;

    struct Step {
        const char* name;
        std::function<void()> act;
        bool updatedAtRenewed;
        bool deletedAfter;
    };
    // A plain visit moves only lastSeen. With the first record at T and 30 seconds per step,
    // updatedAt reads T, T+60 for the tombstone, T+90 for the revival, and still T+90 after the
    // visit at T+120.
    const std::vector<Step> steps = {
        {"a visit leaves updatedAt", [&] { s.recordClient(claude); }, false, false},
        {"forgetting stamps it", [&] { s.deleteClient(QStringLiteral("claude-code")); }, true, true},
        // A revived record must be newer than the tombstone other computers hold.
        {"talking again revives and renews", [&] { s.recordClient(claude); }, true, false},
        {"another visit leaves it", [&] { s.recordClient(claude); }, false, false},
    };
    QDateTime lastUpdate = first;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        now = now.addSecs(30);
        step.act();
        // This client was recorded first and keeps its place through deletion and revival, so
        // index 0 stays right.
        const ClientSettings& entry = s.allClients()[0];
        EXPECT_EQ(entry.deleted, step.deletedAfter);
        EXPECT_EQ(entry.updatedAt, step.updatedAtRenewed ? now : lastUpdate);
        if (!step.deletedAfter) {
            EXPECT_EQ(entry.lastSeen, now);
        }
        // Carried into the next step, which compares with it when the date should not move.
        lastUpdate = entry.updatedAt;
    }
    // A new display name for a known key renews updatedAt.
    MCPClient sameKey;
    // The identity fixes the key, so the second visit changes the name of the same record instead
    // of adding another.
    sameKey.identity = QStringLiteral("x");
    sameKey.name = QStringLiteral("First Name");
    s.recordClient(sameKey);
    now = now.addSecs(30);
    sameKey.name = QStringLiteral("Renamed");
    s.recordClient(sameKey);
    ASSERT_TRUE(s.client(QStringLiteral("x")));
    EXPECT_EQ(s.client(QStringLiteral("x"))->name, QStringLiteral("Renamed"));
    EXPECT_EQ(s.client(QStringLiteral("x"))->updatedAt, now);
}

TEST_F(Store, EveryPublishedFieldSignalsOnTheMainThread)
{
    tmk::Store& s = open();
    struct Field {
        const char* name;
        void (tmk::Store::*signal)();
        std::function<void()> change;
    };
    // Each change sets something other than the current value, such as a timeout of 300 instead of
    // 120. The order is the one the counts below rely on.
    const std::vector<Field> fields = {
        {"allConnections", &tmk::Store::allConnectionsChanged, [&] { s.upsertConnection(Connection{}); }},
        {"allVaultItems", &tmk::Store::allVaultItemsChanged, [&] { s.upsertVaultItem(VaultItem{}); }},
        {"allRules", &tmk::Store::allRulesChanged, [&] { s.upsertRule(SafetyRule{}); }},
        {"allClients", &tmk::Store::allClientsChanged, [&] { s.recordClient(MCPClient{QStringLiteral("n"), {}, {}, {}}); }},
        {"safetyDefaults", &tmk::Store::safetyDefaultsChanged, [&] { s.updateSafetyDefaults([](SafetyDefaults& d) { d.authForProdWrites = true; }); }},
        {"disabledPlugs", &tmk::Store::disabledPlugsChanged, [&] { s.setDisabledPlugs({QStringLiteral("web")}); }},
        {"paused", &tmk::Store::pausedChanged, [&] { s.setPaused(true); }},
        {"gatewayMode", &tmk::Store::gatewayModeChanged, [&] { s.setGatewayMode(tmk::GatewayMode::Gateway); }},
        {"approvalTimeout", &tmk::Store::approvalTimeoutChanged, [&] { s.setApprovalTimeout(300); }},
        {"defaultRowLimit", &tmk::Store::defaultRowLimitChanged, [&] { s.setDefaultRowLimit(5); }},
        {"allowedFolders", &tmk::Store::allowedFoldersChanged, [&] { s.setAllowedFolders({QStringLiteral("/srv")}); }},
        {"proxyServers", &tmk::Store::proxyServersChanged, [&] { s.updateProxyServers([](QList<tmk::ProxyServer>& l) { l.append(tmk::ProxyServer{}); }); }},
        {"syncEnabled", &tmk::Store::syncEnabledChanged, [&] { s.setSyncEnabled(true); }},
    };
    // A spy is a QObject and cannot be copied, so the vector holds pointers.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    // Given its full size before the connections are made: the handlers keep a reference to it and
    // write to their own index.
    std::vector<int> onMain(fields.size(), 0);
    for (size_t i = 0; i < fields.size(); ++i) {
        spies.push_back(std::make_unique<QSignalSpy>(&s, fields[i].signal));
        QObject::connect(&s, fields[i].signal, &s, [&onMain, i] { onMain[i] += tmk::isMainThread() ? 1 : 0; });
    }
    for (size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(fields[i].name);
        fields[i].change();
        // Spies are not cleared between steps, so one pass finds both a missing signal and a stray
        // one. After "paused", index 6, spies 0 to 6 must stand at one and the later ones at zero.
        for (size_t j = 0; j < fields.size(); ++j)
            EXPECT_EQ(spies[j]->count(), j <= i ? 1 : 0) << fields[j].name;
        // The handler adds one only when it runs on the main thread, so 1 means a single signal
        // that arrived there.
        EXPECT_EQ(onMain[i], 1);
    }
    // Opened anew, so these values come from the saved state and not from the memory of the first
    // store.
    tmk::Store& again = open();
    EXPECT_TRUE(again.safetyDefaults().authForProdWrites);
    EXPECT_EQ(again.proxyServers().size(), 1);
    EXPECT_EQ(again.allowedFolders(), QStringList{QStringLiteral("/srv")});
    EXPECT_EQ(again.gatewayMode(), tmk::GatewayMode::Gateway);
}

} // namespace
