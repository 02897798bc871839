// Synced data never loosens this computer's safety settings without the user: one table over the
// key-value pull and applySyncPayload, each change applied at once or held; then the questions.
#include "SyncFixture.h"

#include "RecordCheck.h"
#include "support/LogCapture.h"

#include "platform/Json.h"
#include "state/SyncMerge.h"

#include <QAction>
#include <QCoroSignal>
#include <QTest>

using tmk::ClientMode;
using tmk::ClientSettings;
using tmk::Connection;
using tmk::ConnectionKind;
using tmk::RuleAction;
using tmk::SafetyDefaults;
using tmk::SafetyRule;
using tmk::Store;
using tmk::Tier;

// GoogleTest finds PrintTo by the namespace of the argument type, so these overloads must sit
// where Qt declares its classes. Without them a failed comparison would print a list or a byte
// array element by element; with them a list of a and b prints as [a | b].
QT_BEGIN_NAMESPACE
inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}
// The bytes compared here are encoded JSON, which reads best as plain text in a failure message.
inline void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << bytes.toStdString();
}
QT_END_NAMESPACE

namespace {

// The two ways a change can reach the receiving store. Tests loop over both because the choice
// between applying and holding must not depend on the way in.
enum class Path { Pull, Payload };

// Gives two stores a common starting state and moves changes from the first to the second. A test
// calls openPair, edits the first store, calls carry, and then compares canonical forms or reads
// heldSafetyChanges on the second.
class SyncSafety : public tmk::test::SyncFixture {
public:
    // The records both computers hold before the change.
    void base(Store& s)
    {
        Connection c = Connection::make(QStringLiteral("orders"), ConnectionKind::Postgres);
        c.id = connectionID;
        // The middle tier leaves room to raise it to Prod and to lower it to Dev. Read-only starts
        // on, so that switching it off is a real loosening.
        c.tier = Tier::Staging;
        c.readOnly = true;
        s.upsertConnection(c);
        Connection other = Connection::make(QStringLiteral("cache"), ConnectionKind::Redis);
        other.id = otherID;
        s.upsertConnection(other);
        // One rule for each action under a known id, so a case can raise, lower or delete exactly
        // the rule it needs. All three name the same tool, which a case can then change.
        for (const auto& [id, action] : {std::pair{allowID, RuleAction::Allow}, std::pair{askID, RuleAction::Ask},
                                         std::pair{denyID, RuleAction::Deny}}) {
            SafetyRule r;
            r.id = id;
            r.action = action;
            r.tool = QStringLiteral("db_query");
            s.upsertRule(r);
        }
        s.upsertClient(client("app", ClientMode::Standard));
        s.upsertClient(client("trusted-app", ClientMode::Trusted));
        ClientSettings blocked = client("blocked-app", ClientMode::AskAll);
        // This app starts blocked, on ask-all and with a plug switched off, so each of these
        // limits can be taken away by a case of its own.
        blocked.blocked = true;
        blocked.disabledPlugs = {QStringLiteral("web")};
        s.upsertClient(blocked);
        s.setDisabledPlugs({QStringLiteral("files")});
    }
    static ClientSettings client(const char* key, ClientMode mode)
    {
        ClientSettings c;
        c.key = QString::fromUtf8(key);
        c.name = c.key;
        c.mode = mode;
        return c;
    }
    // Looks a record up by the identity that syncing uses. When none matches, it records a failure
    // that does not stop the test and returns a default record, so the caller goes on with an
    // empty value.
    template <typename T, typename Id>
    static T find(const QList<T>& list, const Id& id)
    {
        for (const T& r : list)
            if (tmk::syncIdentity(r) == id)
                return r;
        ADD_FAILURE() << "no such record";
        return T{};
    }
    // Rules are looked up by the text form of their id, so the ids kept below go through here
    // before they are passed to find.
    static QString idText(const QUuid& id) { return tmk::json::uuidText(id); }

    // Opens both computers over one memory cloud; A holds the base and B took all of it.
    void openPair(Path path, const std::function<void(Store&)>& prepare = {})
    {
        // Fresh data folders each time: a state file left by the last case would load.
        ++pairs;
        a.folder = root.filePath(QStringLiteral("a%1/Tandemark").arg(pairs));
        b.folder = root.filePath(QStringLiteral("b%1/Tandemark").arg(pairs));
        // Both key-value stores sit on one cloud, so what the first store saves is there for the
        // second to pull.
        auto [kvsA, kvsB] = tmk::test::MemoryKeyValueStore::makePair();
        a.open(kvsA);
        b.open(kvsB);
        // The base and the case's own preparation both go in before the first carry, so they
        // belong to the state the two sides agree on and not to the change under test.
        base(*a.store);
        if (prepare)
            prepare(*a.store);
        // The base itself holds things that loosen safety for an empty store, such as an allow
        // rule and a trusted app. Without a hook that says yes they would be held, and the two
        // stores would not become equal.
        b.store->setSafetyChangeConfirmation([](QStringList) -> QCoro::Task<bool> { co_return true; });
        carry(path);
        // The hook is taken away again, so a later loosening stays held where the test can see it
        // instead of being approved.
        b.store->setSafetyChangeConfirmation({});
        // Each test builds on equal stores. A failure here leaves only this function, which is why
        // a caller has to look for it.
        ASSERT_EQ(canonical(*b.store), canonical(*a.store));
        a.tick(5);
    }
    // The synced state with every list in identity order: merges may append in another order.
    static QByteArray canonical(const Store& s)
    {
        // Sorts the lists of a local payload, not those of the store. Two stores with the same
        // rules in the orders x, y and y, x then give the same bytes, while a difference in any
        // synced value still shows.
        tmk::SyncPayload p = s.syncPayload();
        const auto byIdentity = [](const auto& x, const auto& y) { return tmk::syncIdentity(x) < tmk::syncIdentity(y); };
        std::sort(p.connections.begin(), p.connections.end(), byIdentity);
        std::sort(p.vault.begin(), p.vault.end(), byIdentity);
        std::sort(p.rules.begin(), p.rules.end(), byIdentity);
        std::sort(p.clients.begin(), p.clients.end(), byIdentity);
        return tmk::sharedJSON::encode(p.toJson()).value();
    }
    // Moves the state one way only, from the first store to the second. The payload path hands
    // over the whole encoded state directly, without the cloud.
    void carry(Path path)
    {
        if (path == Path::Pull)
            b.store->pullFromCloud();
        else
            b.store->applySyncPayload(encoded(a.store->syncPayload().toJson()));
    }

    // Counts the calls of openPair within one test, since GoogleTest builds a new fixture object
    // for each test.
    int pairs = 0;
    // Made once for the fixture, so every pair opened in a test uses the same ids and the cases
    // can refer to them.
    const QUuid connectionID = QUuid::createUuid();
    const QUuid otherID = QUuid::createUuid();
    const QUuid allowID = QUuid::createUuid();
    const QUuid askID = QUuid::createUuid();
    const QUuid denyID = QUuid::createUuid();
};

// Each row makes one edit on the first store and names the expected result: either the second
// store becomes equal to the first, or it stays as it was and reports the named area as held.
TEST_F(SyncSafety, EachChangeAppliesAtOnceOrIsHeld)
{
    using Change = std::function<void(SyncSafety&, Store&)>;
    // These must match the names that heldSafetyChanges returns letter for letter, as they are
    // compared directly.
    const QString defaults = QStringLiteral("safety defaults");
    const QString rules = QStringLiteral("safety rules");
    const QString apps = QStringLiteral("AI app modes");
    const QString pause = QStringLiteral("the pause switch");
    const QString plugs = QStringLiteral("plugs");
    const QString connections = QStringLiteral("connection environments and read-only flags");
    // Left empty on purpose: an empty area is how a row says that its change applies at once.
    const QString atOnce;

    // The helpers edit a copy and put it back through upsert, so the change goes through the store
    // as a normal edit would.
    auto rule = [](SyncSafety& t, Store& s, const QUuid& id, const std::function<void(SafetyRule&)>& edit) {
        SafetyRule r = t.find(s.allRules(), t.idText(id));
        edit(r);
        s.upsertRule(r);
    };
    auto app = [](SyncSafety& t, Store& s, const char* key, const std::function<void(ClientSettings&)>& edit) {
        ClientSettings c = t.find(s.allClients(), QString::fromUtf8(key));
        edit(c);
        s.upsertClient(c);
    };
    // Dereferences the optional without a check; this relies on base having stored the connection
    // in the first store.
    auto connection = [](SyncSafety& t, Store& s, const std::function<void(Connection&)>& edit) {
        Connection c = *s.connection(t.connectionID);
        edit(c);
        s.upsertConnection(c);
    };
    // Sets the action and leaves the other fields at their defaults, so rows for new rules differ
    // in the action alone.
    auto newRule = [](Store& s, RuleAction action) {
        SafetyRule r;
        r.action = action;
        s.upsertRule(r);
    };

    struct Case {
        const char* name;
        Change change;
        QString held; // empty: applied at once
        // Extra setup before the stores are brought into step. Lifting the pause needs it, because
        // the base never sets the pause and there would be nothing to lift.
        std::function<void(Store&)> prepare = {};
    };
    // Many rows come in pairs that move one setting both ways: Staging to Prod applies at once,
    // Staging to Dev is held. The result also depends on the starting value: read-only applies at
    // once for a standard app but is held for one on ask-all. A deny rule moved to another tool is
    // held because it no longer denies db_query. When a setting is added to syncing, add a row for
    // each direction.
    const std::vector<Case> cases = {
        {"a default made stricter", [](SyncSafety&, Store& s) { s.updateSafetyDefaults([](SafetyDefaults& d) { d.dev[tmk::Risk::Write] = RuleAction::Deny; }); }, atOnce},
        {"a default made looser", [](SyncSafety&, Store& s) { s.updateSafetyDefaults([](SafetyDefaults& d) { d.prod[tmk::Risk::Write] = RuleAction::Allow; }); }, defaults},
        {"a local default emptied (asks stay asks)", [](SyncSafety&, Store& s) { s.updateSafetyDefaults([](SafetyDefaults& d) { d.local.remove(tmk::Risk::Read); }); }, atOnce},
        {"the owner check switched off", [](SyncSafety&, Store& s) { s.updateSafetyDefaults([](SafetyDefaults& d) { d.authForProdDestructive = false; }); }, defaults},
        {"the owner check switched on", [](SyncSafety&, Store& s) { s.updateSafetyDefaults([](SafetyDefaults& d) { d.authForProdWrites = true; }); }, atOnce},
        {"time-outs approve", [](SyncSafety&, Store& s) { s.updateSafetyDefaults([](SafetyDefaults& d) { d.timeoutOutcome = tmk::TimeoutOutcome::Approve; }); }, defaults},
        {"auto-approve changed", [](SyncSafety&, Store& s) { s.updateSafetyDefaults([](SafetyDefaults& d) { d.autoApprove.manualForever = true; }); }, defaults},
        {"a new deny rule", [=](SyncSafety&, Store& s) { newRule(s, RuleAction::Deny); }, atOnce},
        {"a new ask rule", [=](SyncSafety&, Store& s) { newRule(s, RuleAction::Ask); }, rules},
        {"a new allow rule", [=](SyncSafety&, Store& s) { newRule(s, RuleAction::Allow); }, rules},
        {"an ask rule raised to deny", [=](SyncSafety& t, Store& s) { rule(t, s, t.askID, [](SafetyRule& r) { r.action = RuleAction::Deny; }); }, atOnce},
        {"a rule's note", [=](SyncSafety& t, Store& s) { rule(t, s, t.denyID, [](SafetyRule& r) { r.note = QStringLiteral("no"); }); }, atOnce},
        {"a deny rule lowered to allow", [=](SyncSafety& t, Store& s) { rule(t, s, t.denyID, [](SafetyRule& r) { r.action = RuleAction::Allow; }); }, rules},
        {"a deny rule's tool changed", [=](SyncSafety& t, Store& s) { rule(t, s, t.denyID, [](SafetyRule& r) { r.tool = QStringLiteral("ssh_exec"); }); }, rules},
        {"an allow rule deleted", [](SyncSafety& t, Store& s) { s.deleteRule(t.allowID); }, atOnce},
        {"a deny rule deleted", [](SyncSafety& t, Store& s) { s.deleteRule(t.denyID); }, rules},
        {"an ask rule deleted", [](SyncSafety& t, Store& s) { s.deleteRule(t.askID); }, rules},
        {"an app made read-only", [=](SyncSafety& t, Store& s) { app(t, s, "app", [](ClientSettings& c) { c.mode = ClientMode::ReadOnly; }); }, atOnce},
        {"an app made ask-all", [=](SyncSafety& t, Store& s) { app(t, s, "app", [](ClientSettings& c) { c.mode = ClientMode::AskAll; }); }, atOnce},
        {"an app trusted", [=](SyncSafety& t, Store& s) { app(t, s, "app", [](ClientSettings& c) { c.mode = ClientMode::Trusted; }); }, apps},
        {"a trusted app made standard", [=](SyncSafety& t, Store& s) { app(t, s, "trusted-app", [](ClientSettings& c) { c.mode = ClientMode::Standard; }); }, atOnce},
        {"an ask-all app made read-only", [=](SyncSafety& t, Store& s) { app(t, s, "blocked-app", [](ClientSettings& c) { c.mode = ClientMode::ReadOnly; }); }, apps},
        {"an app blocked", [=](SyncSafety& t, Store& s) { app(t, s, "app", [](ClientSettings& c) { c.blocked = true; }); }, atOnce},
        {"an app unblocked", [=](SyncSafety& t, Store& s) { app(t, s, "blocked-app", [](ClientSettings& c) { c.blocked = false; }); }, apps},
        {"a plug switched off for an app", [=](SyncSafety& t, Store& s) { app(t, s, "app", [](ClientSettings& c) { c.disabledPlugs << QStringLiteral("files"); }); }, atOnce},
        {"a plug switched on for an app", [=](SyncSafety& t, Store& s) { app(t, s, "blocked-app", [](ClientSettings& c) { c.disabledPlugs.clear(); }); }, apps},
        {"a blocked app forgotten", [](SyncSafety&, Store& s) { s.deleteClient(QStringLiteral("blocked-app")); }, apps},
        {"an app renamed", [=](SyncSafety& t, Store& s) { app(t, s, "blocked-app", [](ClientSettings& c) { c.name = QStringLiteral("Blocked"); }); }, atOnce},
        {"a new app, trusted (an unknown app counts as standard)", [](SyncSafety& t, Store& s) { s.upsertClient(t.client("new-app", ClientMode::Trusted)); }, apps},
        {"a new app, read-only", [](SyncSafety& t, Store& s) { s.upsertClient(t.client("new-app", ClientMode::ReadOnly)); }, atOnce},
        {"the pause switched on", [](SyncSafety&, Store& s) { s.setPaused(true); }, atOnce},
        {"the pause lifted", [](SyncSafety&, Store& s) { s.setPaused(false); }, pause, [](Store& s) { s.setPaused(true); }},
        {"a plug switched off", [](SyncSafety&, Store& s) { s.setDisabledPlugs({QStringLiteral("files"), QStringLiteral("web")}); }, atOnce},
        {"a plug switched on", [](SyncSafety&, Store& s) { s.setDisabledPlugs({}); }, plugs},
        {"a tier raised", [=](SyncSafety& t, Store& s) { connection(t, s, [](Connection& c) { c.tier = Tier::Prod; }); }, atOnce},
        {"a tier lowered", [=](SyncSafety& t, Store& s) { connection(t, s, [](Connection& c) { c.tier = Tier::Dev; }); }, connections},
        {"read-only switched off", [=](SyncSafety& t, Store& s) { connection(t, s, [](Connection& c) { c.readOnly = false; }); }, connections},
        {"a connection renamed", [=](SyncSafety& t, Store& s) { connection(t, s, [](Connection& c) { c.name = QStringLiteral("orders-eu"); }); }, atOnce},
        {"a connection new here", [](SyncSafety&, Store& s) { s.upsertConnection(Connection::make(QStringLiteral("new"), ConnectionKind::Ssh)); }, atOnce},
        {"a connection deleted", [](SyncSafety& t, Store& s) { s.deleteConnection(t.connectionID); }, atOnce},
    };

    for (Path path : {Path::Pull, Path::Payload}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (path == Path::Pull ? " (pull)" : " (payload)"));
            // A new pair for each row, so no edit or held change from one row can affect the next.
            openPair(path, c.prepare);
            // A fatal failure inside openPair returns only from there. Without this check the row
            // would go on with stores that never agreed.
            if (HasFatalFailure())
                return;
            // Taken after the first sync and before the edit, as the state a held change must
            // leave in place.
            const QByteArray before = canonical(*b.store);
            c.change(*this, *a.store);
            carry(path);
            const QByteArray after = canonical(*b.store);
            if (c.held.isEmpty()) {
                // Comparing the whole synced state shows that the edit arrived and that nothing
                // else moved with it.
                EXPECT_EQ(after, canonical(*a.store)) << "applied at once";
                EXPECT_TRUE(b.store->heldSafetyChanges().isEmpty());
            } else {
                EXPECT_EQ(after, before) << "held, nothing changed";
                // The outer list has one entry for the held change and the inner one names its
                // areas, so this also fails if a second area is reported.
                EXPECT_EQ(b.store->heldSafetyChanges(), QList<QStringList>{QStringList{c.held}});
            }
        }
    }
}

// Holding one loosening must not delay the harmless changes that arrive with it, on either path.
TEST_F(SyncSafety, AMixedChangeMergesTheRestAtOnce)
{
    for (Path path : {Path::Pull, Path::Payload}) {
        SCOPED_TRACE(path == Path::Pull ? "pull" : "payload");
        openPair(path);
        Connection lowered = *a.store->connection(connectionID);
        // Staging to Dev loosens safety. The rename in the same record would apply at once by
        // itself, so it shows whether a record is split or held whole.
        lowered.tier = Tier::Dev;
        lowered.name = QStringLiteral("renamed too");
        a.store->upsertConnection(lowered);
        Connection other = *a.store->connection(otherID);
        other.name = QStringLiteral("cache-eu");
        a.store->upsertConnection(other);
        a.store->upsertVaultItem(tmk::VaultItem{});
        // Switching this check on is stricter, so it belongs to the changes that apply at once.
        a.store->updateSafetyDefaults([](SafetyDefaults& d) { d.authForProdWrites = true; });
        carry(path);
        EXPECT_EQ(b.store->connection(otherID)->name, QStringLiteral("cache-eu"));
        // The base has no vault items, so the single one must have come with this carry.
        EXPECT_EQ(b.store->vaultItems().size(), 1);
        EXPECT_TRUE(b.store->safetyDefaults().authForProdWrites);
        // The lowered connection is held whole, its new name too.
        EXPECT_EQ(b.store->connection(connectionID)->name, QStringLiteral("orders"));
        EXPECT_EQ(b.store->connection(connectionID)->tier, Tier::Staging);
        // Only the lowered connection waits; the changed defaults must not appear among the held
        // areas.
        EXPECT_EQ(b.store->heldSafetyChanges(),
                  QList<QStringList>{QStringList{QStringLiteral("connection environments and read-only flags")}});
    }
}

// Puts three loosenings and one harmless deletion into a single pull and answers once with yes and
// once with no. Either answer settles the question, so the same state arriving again must not
// bring it back.
TEST_F(SyncSafety, TheUserAnswersOnceForEachHeldChange)
{
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        openPair(Path::Pull);
        QList<QStringList> asked;
        // Answers without waiting for anything, so the results can be checked straight after the
        // pull.
        b.store->setSafetyChangeConfirmation([&](QStringList areas) -> QCoro::Task<bool> {
            asked << areas;
            co_return yes;
        });
        a.store->setDisabledPlugs({});
        a.store->updateSafetyDefaults([](SafetyDefaults& d) { d.prod[tmk::Risk::Destructive] = RuleAction::Allow; });
        SafetyRule allow;
        allow.action = RuleAction::Allow;
        a.store->upsertRule(allow);
        a.store->deleteConnection(otherID); // no safety matter: merges at once
        b.store->pullFromCloud();

        // One question covers all three areas. Their order is not the order of the edits above,
        // where the plugs were changed first.
        EXPECT_EQ(asked, (QList<QStringList>{{QStringLiteral("safety defaults"), QStringLiteral("safety rules"),
                                              QStringLiteral("plugs")}}));
        // Holds for both answers, as the deletion does not wait for the question.
        EXPECT_EQ(b.store->connection(otherID), std::nullopt);
        if (yes) {
            EXPECT_EQ(canonical(*b.store), canonical(*a.store));
        } else {
            // After a no, each area keeps its value from the base: the files plug off, the
            // defaults untouched, and three rules without the new allow rule.
            EXPECT_EQ(b.store->disabledPlugs(), QSet<QString>{QStringLiteral("files")});
            EXPECT_EQ(b.store->safetyDefaults(), SafetyDefaults{});
            EXPECT_EQ(b.store->rules().size(), 3);
        }
        EXPECT_TRUE(b.store->heldSafetyChanges().isEmpty());
        // The same change pulled again is not asked again.
        b.store->pullFromCloud();
        // The same state by the other path: an answer given after a pull also counts for a
        // payload, so the number of questions stays at one.
        b.store->applySyncPayload(encoded(a.store->syncPayload().toJson()));
        EXPECT_EQ(asked.size(), 1);
        EXPECT_TRUE(b.store->heldSafetyChanges().isEmpty());
    }
}

// Checks that a loosening found while the store starts is held and logged, is asked as soon as a
// hook is set, and applies only after the answer has come.
TEST_F(SyncSafety, AChangeHeldAtStartWaitsForTheHook)
{
    // The pause is on in both stores from the beginning, so lifting it on the first one is a
    // loosening for the second.
    openPair(Path::Pull, [](Store& s) { s.setPaused(true); });
    ASSERT_TRUE(b.store->paused());
    a.store->setPaused(false);
    a.store->updateSafetyDefaults([](SafetyDefaults& d) { d.timeoutOutcome = tmk::TimeoutOutcome::Approve; });

    // B starts again: its constructor pulls, and nobody can be asked yet.
    tmk::test::LogCapture log("tmk.sync");
    // Gives the restarted store a new key-value store on the same cloud, where the first store's
    // changes already are. The cast relies on openPair having created the first one as a
    // MemoryKeyValueStore.
    b.open(new tmk::test::MemoryKeyValueStore(static_cast<tmk::test::MemoryKeyValueStore*>(a.kvs)->cloud()));
    EXPECT_TRUE(b.store->paused());
    // Two loosenings found in one pull form one held entry with two areas.
    EXPECT_EQ(b.store->heldSafetyChanges(),
              QList<QStringList>{(QStringList{QStringLiteral("safety defaults"), QStringLiteral("the pause switch")})});
    const QString logged = log.lines().join(QLatin1Char('\n'));
    EXPECT_TRUE(logged.contains(QLatin1String("safety defaults, the pause switch"))) << logged.toStdString();
    // The log may name the areas, but not the new values, approve for the time-outs and false for
    // the pause.
    EXPECT_FALSE(logged.contains(QLatin1String("approve")) || logged.contains(QLatin1String("false"))) << logged.toStdString();

    // The hook answers later, through a signal, as the alert does.
    QAction answer; // a public signal with an argument, as QDialog::finished is
    QList<QStringList> asked;
    // Captured by reference and read only when the coroutine resumes, so the value that counts is
    // the one set just before the trigger.
    bool reply = false;
    // The areas come in by value, so the coroutine owns its copy while it is suspended; a
    // reference could outlive the caller's list.
    b.store->setSafetyChangeConfirmation([&](QStringList areas) -> QCoro::Task<bool> {
        asked << areas;
        co_await qCoro(&answer, &QAction::triggered);
        co_return reply;
    });
    // Setting the hook is enough to ask about the change that was held, with no further pull.
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(b.store->paused()) << "nothing applies before the answer";
    // Must come before the trigger: once the signal resumes the hook, it returns whatever reply
    // holds at that moment.
    reply = true;
    answer.trigger();
    // Polls with the event loop running, because the answer need not be applied by the time
    // trigger() returns.
    QTRY_VERIFY_WITH_TIMEOUT(!b.store->paused(), 10000);
    EXPECT_EQ(b.store->safetyDefaults().timeoutOutcome, tmk::TimeoutOutcome::Approve);
    EXPECT_TRUE(b.store->heldSafetyChanges().isEmpty());
}

} // namespace
