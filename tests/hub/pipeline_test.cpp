/*
 * Drives a real hub through tool calls from the first gate to the recorded event, and checks the
 * reply together with the traces a call leaves in the activity log, the undo list, the notifier
 * and the plug's own call log. World supplies the hub's surroundings, and a table of Scenario rows
 * states input and expected outcome for single calls, each run in a fresh World. The tests after
 * it cover several calls at once, a log filled past its limit, undo points held in memory and a
 * socket that closes early. Time stands still and approval timers are merely collected, so a test
 * decides itself when an answer, a time-out or a quit happens.
 */
#include "activity/ActivityDayFiles.h"
#include "activity/ActivityLog.h"
#include "platform/Graphemes.h"
#include "safety/ApprovalCenter.h"
#include "hub/Hub.h"
#include "mcp/SocketClient.h"
#include "mcp/SocketServer.h"
#include "hub/ToolPipeline.h"
#include "state/Store.h"
#include "support/FakeNotifications.h"
#include "support/HubFakes.h"
#include "support/MemoryUndoRecords.h"
#include "support/ScriptedPlug.h"
#include "support/SocketTestClient.h"

#include "platform/Json.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

// g++ 12 warns about every member a designated initializer leaves to its default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tmk {
namespace {

using test::CallLog;
using test::ToolScript;
using Status = ActivityEvent::Status;
using Posted = test::FakeNotifications::Posted;
using namespace std::chrono_literals;

// The clocks handed to the store, the log, the approval center and the hub return this moment, so
// start, end and deadline can be compared exactly: a wait of 120 seconds has to show a deadline of
// 10:02:00 UTC.
const QDateTime kNow(QDate(2026, 3, 4), QTime(10, 0), Qt::UTC);

// The kind is the same for each test connection; the outcomes in the table turn on the tier and
// the read-only flag.
Connection connection(const char* name, Tier tier, bool readOnly = false)
{
    Connection c = Connection::make(QString::fromUtf8(name), ConnectionKind::Postgres);
    c.tier = tier;
    c.readOnly = readOnly;
    return c;
}

// Made once and shared, so the id inside a script and the id in an expectation come from the same
// object.
const Connection devDb = connection("dev-db", Tier::Dev);
const Connection stagingDb = connection("staging-db", Tier::Staging);
const Connection prodDb = connection("prod-db", Tier::Prod);
// Staging rather than prod, so that the refusal of a write here is due to the read-only flag and
// not to the strictest tier.
const Connection readOnlyDb = connection("ro-db", Tier::Staging, true);

// The plug name has to equal the id that World's plug factory checks for, and the one the tests
// expect in events and requests.
ToolSpec spec(const char* name)
{
    return test::tool(QString::fromUtf8(name), QStringLiteral("data"));
}

// One hub over the scripted "data" plug, with the real Store, ActivityLog and ApprovalCenter in a
// temporary folder, the in-memory undo list and the fake notifier. The clock stands still.
struct World {
    // A timer the approval center asked for. Nothing counts it down: a test compares the delay and
    // calls fire when it wants the time-out to happen.
    struct Timer {
        std::chrono::milliseconds delay;
        std::function<void()> fire;
    };

    // Members are initialised in the order they are declared, not in the order written here: the
    // folder has to exist before the store and the log read its path. The lambdas given to the
    // center capture this and look up the store and the timer list when called, so a setting
    // changed after construction still takes effect.
    World()
        : store(Store::Options{folder.path(), [] { return kNow; }, nullptr, [] { return std::optional<bool>(false); }})
        , activity(ActivityLog::Options{folder.path() + QStringLiteral("/Activity"), [] { return kNow; }, QTimeZone::utc()})
        , center(ApprovalCenter::Options{
              .now = [] { return kNow; },
              .startTimer = [this](std::chrono::milliseconds delay,
                                   std::function<void()> fire) { timers.push_back({delay, std::move(fire)}); },
              .timeoutOutcome = [this] { return store.safetyDefaults().timeoutOutcome; },
              .approvalTimeout = [this] { return store.approvalTimeout(); },
              .confirmOwner = [](QString) -> QCoro::Task<OwnerCheck> { co_return OwnerCheck::confirmed(); },
          })
    {
        // Keeps a copy of each event at the moment it ends. The tests use it to count endings, and
        // to show that the log's own event does not change afterwards.
        activity.onFinish = [this](const ActivityEvent& event) { finished.append(event); };
        // A record that is there from the start shows that a new undo point goes in front of older
        // ones instead of replacing them. The undo_change rows still expect no match with this
        // record in the list.
        UndoRecord older;
        older.summary = QStringLiteral("older");
        undo.records.append(older);

        // The options carry plain pointers to members of World, which therefore have to outlive
        // the hub; they are declared before it and so destroyed after it.
        Hub::Options options;
        options.store = &store;
        options.approvalCenter = &center;
        options.activity = &activity;
        options.undoRecords = &undo;
        options.notifier = &notifier;
        options.now = [] { return kNow; };
        options.calendar = Calendar{QTimeZone::utc(), QLocale::c()};
        // Timers of the hub itself are dropped and never fire. They also stay out of the timers
        // list, which is why the tests can expect exactly one entry there per waiting call.
        options.startTimer = [](std::chrono::milliseconds, std::function<void()>) {};
        // The log and the activity are passed on to the scripted plug, so what it writes down can
        // be read from World after the call.
        options.plugFactory = [this](const QString& id, Store&) -> std::unique_ptr<Plug> {
            if (id == QLatin1String("data")) {
                auto made = std::make_unique<test::ScriptedPlug>(
                    id, QList<ToolSpec>{spec("fake_read"), spec("fake_write"), spec("fake_drop")}, log, &activity);
                // The hub receives ownership; World keeps a bare pointer to set scripts later. It
                // has to be taken before the unique_ptr is returned and is good only while the hub
                // holds the plug.
                plug = made.get();
                return made;
            }
            // Any other plug the hub asks for exists but offers no tools, so the three fake tools
            // are the only plug tools a call can reach.
            return std::make_unique<test::FakePlug>(id, QList<ToolSpec>{});
        };
        hub = std::make_unique<Hub>(std::move(options));
        QCoreApplication::processEvents(); // the queued proxy restart
    }

    void block() { setClient([](ClientSettings& s) { s.blocked = true; }); }
    // Starts from default settings each time, not from what the store holds, so two changes for
    // one app belong in a single call. The key comes from the client member, which has to be final
    // before this runs.
    void setClient(const std::function<void(ClientSettings&)>& change)
    {
        ClientSettings settings;
        settings.key = client.key();
        settings.name = client.displayName();
        change(settings);
        store.upsertClient(settings);
    }
    // Turns on a schedule that covers the whole day. The optional callback runs after the schedule
    // is set and on the same settings, so a row can widen the tiers or the risk without repeating
    // the schedule.
    void quietHours(const std::function<void(AutoApprove&)>& more = {})
    {
        store.updateSafetyDefaults([&](SafetyDefaults& d) {
            AutoSchedule allDay;
            // The fixed clock stands at 10:00, minute 600 of the day, and that minute has to fall
            // inside the schedule for the auto-approve rows to mean anything.
            allDay.fromMinute = 0;
            allDay.toMinute = 0; // past midnight and back: every minute
            d.autoApprove.schedules = {allDay};
            if (more)
                more(d.autoApprove);
        });
    }

    // Starts the call; it runs until it ends or waits for an answer.
    void start(const QString& tool, const QJsonObject& arguments)
    {
        // A QCoro task starts running at once, so the call has already gone as far as it can
        // without the event loop when this returns. A refusal may have set the result by then.
        task.emplace(callInto(*hub, tool, arguments, client, result));
    }
    bool settled() const { return result.has_value(); }
    // Runs the event loop while it waits, which lets queued work and coroutines go on. It gives
    // false after ten seconds, so callers assert on it before they read the result.
    bool waitSettled() { return QTest::qWaitFor([this] { return settled(); }, 10000); }

    // The name, arguments and client are taken by value because the coroutine goes on after the
    // caller's statement has ended. The hub and the result slot are references, so both have to
    // live until the call is over.
    static QCoro::Task<> callInto(Hub& hub, QString name, QJsonObject arguments, MCPClient client,
                                  std::optional<MCPToolResult>& out)
    {
        auto call = hub.callTool(std::move(name), std::move(arguments), std::move(client));
        // The slot is filled only when the reply is there, so an empty slot means the call is
        // still running or waiting.
        out = co_await call;
    }

    // Declared first so that it is made before the store and the log use its path, and removed
    // after they are gone.
    QTemporaryDir folder;
    CallLog log;
    Store store;
    ActivityLog activity;
    std::vector<Timer> timers;
    ApprovalCenter center;
    test::MemoryUndoRecords undo;
    test::FakeNotifications notifier;
    test::ScriptedPlug* plug = nullptr;
    std::unique_ptr<Hub> hub;
    // The third value is the identity. For this client it also appears as the client key in stored
    // rules and as the verified identity in approval requests.
    MCPClient client{QStringLiteral("Fake App"), QStringLiteral("1.0"), QStringLiteral("/opt/fake/app"),
                     MCPClient::Transport::Stdio};
    QList<ActivityEvent> finished;
    std::optional<MCPToolResult> result;
    // Declared after the hub and the result because the coroutine refers to both, so the handle is
    // released before either of them.
    std::optional<QCoro::Task<>> task;
};

// A script without a snapshot describes a change that cannot be undone: a waiting request made
// from it is expected to say that it is not undoable.
ToolScript script(Risk risk, const Connection& on, ToolScript::Snapshot snapshot = ToolScript::Snapshot::None)
{
    ToolScript s;
    s.risk = risk;
    s.connection = on;
    s.snapshot = snapshot;
    return s;
}

// Works on its own copy, so a script passed in by name keeps its state without a preview.
ToolScript withPreview(ToolScript s)
{
    ApprovalPreview preview;
    preview.summary = QStringLiteral("3 rows");
    preview.affectedCount = 3;
    s.preview = preview;
    return s;
}

// These replies name the app and the plug as World sets them up, Fake App and data; a change there
// has to be repeated here.
const QString blockedText = QStringLiteral("The user has blocked Fake App in Tandemark.");
const QString pausedText =
    QStringLiteral("Tandemark is paused by the user. Nothing was run. Ask the user to resume Tandemark.");
const QString plugOffText = QStringLiteral("The data plug is switched off for this app in Tandemark.");
// Used twice in its row: the client gets it as the reply, and the event keeps it as its detail.
const QString readOnlyReason =
    QStringLiteral("This connection is read-only in Tandemark. Ask the user to change it if a write is really needed.");

// Wraps the reason the way the client sees it. The event's detail is compared with the bare
// reason, so a denial with Not now is checked once inside this sentence and once alone.
QString notApproved(const QString& reason)
{
    return QStringLiteral("The user did not approve this (") + reason
        + QStringLiteral("). Nothing was changed. Don't retry the same action; ask the user what they want instead.");
}

// How the test ends a wait. None also says that the call must come to its end without an answer,
// while Timeout fires the collected timer and Quit shuts the hub down.
enum class Settle { None, Approve, ApproveAlways, Deny, Timeout, Quit };

// One call with its expected outcome. The rows use designated initializers, which C++ accepts only
// in the order of declaration, so moving a field here breaks rows that name it together with its
// neighbours. A field left out takes the default below, and those defaults are checked too.
struct Scenario {
    const char* name;
    std::function<void(World&)> setup;
    QString tool;
    QJsonObject arguments;
    ToolScript script;
    Settle settle = Settle::None;
    // The reply; with changeID the change id line of the call's event follows it.
    QString reply;
    // When true, the test also expects that the result carries no structured content.
    bool replyError = false;
    bool changeID = false;
    std::optional<Status> status; // none: no event at all
    QString detail;
    QString approvedBy;
    // Empty for a call that was decided without an ask, such as an allowed read or a policy
    // denial. It is true for auto-approved calls as well, since the policy had asked and the
    // schedule answered.
    std::optional<bool> asked;
    // An empty string counts as a value, so rows whose call recorded no output have to set it.
    // Left unset, the recorded output must equal the reply, with its change id line if there is
    // one.
    std::optional<QString> output; // none: the reply as sent
    // The complete log of the scripted plug in order. A step missing here is a step that must not
    // happen.
    QStringList plugCalls;
    QList<Posted> notices;
    // True expects one new record in front of the seeded one, saved once and linked with the event
    // in both directions.
    bool keepsUndo = false;
    bool requireAuth = false;   // of the request, for a call that waits
    // Compared with both the request's deadline and the delay of its timer. 120 is what the rows
    // expect when they set no usable time-out.
    qint64 deadlineSeconds = 120;
    // Extra checks that run last, and only for rows with a status: the test leaves a row without
    // an event before it gets here.
    std::function<void(World&, const ActivityEvent&)> more;
    std::optional<MCPClient> client; // none: the socket client of World
    // Compared in the approval request alone, so it has no effect on rows that do not wait.
    QString verifiedIdentity = QStringLiteral("/opt/fake/app");
};

// Three emoji of two UTF-16 units each and two joiners of one unit make eight units. Code that
// counts or cuts by units gives a different answer from code that counts characters.
const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one character

// The rows follow a call through its stages: refusal at the gate, a failed prepare, the policy's
// answer, auto-approve, waiting, snapshot and run, recorded output and the identity of the client.
// Scripts that need more than the helper sets are built just before their row.
std::vector<Scenario> scenarios()
{
    using Snap = ToolScript::Snapshot;
    // No snapshot step, even for rows whose script offers one.
    const QStringList readCalls{"prepare fake_read", "run fake_read snapshot=none"};
    // No preview step: it fits changes that do not wait for the user, and waiting ones whose
    // script has no preview.
    const QStringList writeCalls{"prepare fake_write", "snapshot", "run fake_write snapshot=own"};
    // The preview comes before the answer and the snapshot after it. A denied call therefore ends
    // after its preview and leaves no undo point behind.
    const QStringList waitedWrite{"prepare fake_write", "preview waiting asked=1", "snapshot",
                                  "run fake_write snapshot=own"};
    // 118 letters and two family signs are 120 characters, and the tail goes beyond that. The
    // notice is expected to keep exactly those 120; a cut after 120 UTF-16 units would end inside
    // the first family sign.
    const QString longInput = QString(118, QLatin1Char('x')) + family + family + QStringLiteral("tail");

    std::vector<Scenario> list;
    // Refusals: nothing recorded, no session, the plug never asked.
    list.push_back({.name = "unknown tool", .tool = "no_such_tool",
                    .reply = "Tandemark has no tool named \"no_such_tool\". Call find_tools or tandemark_overview.",
                    .replyError = true});
    list.push_back({.name = "blocked", .setup = [](World& w) { w.block(); }, .tool = "fake_read",
                    .reply = blockedText, .replyError = true});
    list.push_back({.name = "paused", .setup = [](World& w) { w.store.setPaused(true); }, .tool = "fake_read",
                    .reply = pausedText, .replyError = true});
    // Both states are set, and the reply has to be the one for the blocked app, which fixes the
    // order of the two checks.
    list.push_back({.name = "blocked wins over paused",
                    .setup = [](World& w) { w.block(); w.store.setPaused(true); }, .tool = "fake_read",
                    .reply = blockedText, .replyError = true});
    list.push_back({.name = "plug off for all apps",
                    .setup = [](World& w) { w.store.setDisabledPlugs({"data"}); }, .tool = "fake_read",
                    .reply = plugOffText, .replyError = true});
    // The same reply as for a plug that is off for everyone, so the app is not told which of the
    // two settings applies.
    list.push_back({.name = "plug off for this app",
                    .setup = [](World& w) { w.setClient([](ClientSettings& s) { s.disabledPlugs = {"data"}; }); },
                    .tool = "fake_read", .reply = plugOffText, .replyError = true});
    // This tool belongs to no switched-off plug, so the call gets as far as the search for an undo
    // point. Without a change_id it looks for last.
    list.push_back({.name = "undo_change passes a switched-off plug",
                    .setup = [](World& w) { w.store.setDisabledPlugs({"data"}); }, .tool = "undo_change",
                    .reply = "No change with an undo point matches \"last\".", .replyError = true});
    // The blanks around the id are trimmed before the search, as the reply shows.
    list.push_back({.name = "undo_change with an id", .tool = "undo_change",
                    .arguments = {{"change_id", " ab12cd34 "}},
                    .reply = "No change with an undo point matches \"ab12cd34\".", .replyError = true});
    list.push_back({.name = "undo_change blocked", .setup = [](World& w) { w.block(); }, .tool = "undo_change",
                    .reply = blockedText, .replyError = true});
    // Unlike a switched-off plug, a pause does stop this tool, and so does a block in the row
    // above.
    list.push_back({.name = "undo_change paused", .setup = [](World& w) { w.store.setPaused(true); },
                    .tool = "undo_change", .reply = pausedText, .replyError = true});

    // Prepare fails: one failed event with the arguments as its input.
    ToolScript missing;
    // This script names no connection, so the event has nothing to copy a connection or a tier
    // from.
    missing.prepareError = ToolError::missing("sql");
    list.push_back({.name = "prepare throws", .tool = "fake_write",
                    .arguments = {{"path", "a/b"}, {"n", 1}, {"deep", QJsonObject{{"z", true}, {"a", "x"}}}},
                    .script = missing, .reply = "Missing argument \"sql\".", .replyError = true,
                    .status = Status::Failed, .detail = "Missing argument \"sql\".", .output = "",
                    .plugCalls = {"prepare fake_write"},
                    .more = [](World&, const ActivityEvent& e) {
                        // Prepare gave no title, so the event falls back to the tool's name, and
                        // its risk stays at Read although the tool is a write.
                        EXPECT_EQ(e.title, "fake_write");
                        EXPECT_EQ(e.risk, Risk::Read);
                        // The arguments are recorded as compact JSON with the keys sorted on both
                        // levels, and the slash in the path is not escaped.
                        EXPECT_EQ(e.input, R"({"deep":{"a":"x","z":true},"n":1,"path":"a/b"})");
                        EXPECT_FALSE(e.connectionID.has_value());
                        EXPECT_TRUE(e.connectionName.isEmpty());
                        EXPECT_FALSE(e.tier.has_value());
                    }});
    // Infinity has no form in JSON. The input is then recorded as empty, while the call still ends
    // with the same error as the row above.
    list.push_back({.name = "prepare throws on arguments JSON cannot carry", .tool = "fake_write",
                    .arguments = {{"x", std::numeric_limits<double>::infinity()}}, .script = missing,
                    .reply = "Missing argument \"sql\".", .replyError = true, .status = Status::Failed,
                    .detail = "Missing argument \"sql\".", .output = "", .plugCalls = {"prepare fake_write"},
                    .more = [](World&, const ActivityEvent& e) { EXPECT_EQ(e.input, ""); }});

    // The policy's answer.
    list.push_back({.name = "policy deny", .tool = "fake_write", .script = script(Risk::Write, readOnlyDb, Snap::Returns),
                    .reply = readOnlyReason, .replyError = true, .status = Status::Denied, .detail = readOnlyReason,
                    .output = "", .plugCalls = {"prepare fake_write"}});
    // The script offers both a snapshot and a preview, so their absence from the plug's log shows
    // that the pipeline left them out and not that there was nothing to take.
    list.push_back({.name = "allow: a read takes neither its snapshot nor its preview", .tool = "fake_read",
                    .script = withPreview(script(Risk::Read, devDb, Snap::Returns)), .reply = "Done.",
                    .status = Status::Done, .plugCalls = readCalls,
                    .more = [](World&, const ActivityEvent& e) {
                        EXPECT_EQ(e.connectionID, devDb.id);
                        EXPECT_EQ(e.connectionName, "dev-db");
                        EXPECT_EQ(e.tier, Tier::Dev);
                        EXPECT_EQ(e.title, "Change one thing");
                        EXPECT_EQ(e.input, "UPDATE t SET a = 1");
                        EXPECT_EQ(e.startedAt, kNow);
                        EXPECT_EQ(e.endedAt, kNow);
                    }});
    // With no connection, the target name takes the place of the connection name in the event, the
    // tier comes from the script and the connection id stays empty.
    ToolScript targetOnly;
    targetOnly.targetName = QStringLiteral("https://example.test/a");
    targetOnly.tier = Tier::Dev;
    list.push_back({.name = "allow without a connection", .tool = "fake_read", .script = targetOnly,
                    .reply = "Done.", .status = Status::Done, .plugCalls = readCalls,
                    .more = [](World&, const ActivityEvent& e) {
                        EXPECT_EQ(e.connectionName, "https://example.test/a");
                        EXPECT_EQ(e.tier, Tier::Dev);
                        EXPECT_FALSE(e.connectionID.has_value());
                    }});
    ToolScript keeps = script(Risk::Write, devDb, Snap::Returns);
    keeps.returnsUndo = true;
    // What counts is the undo point that the run returns. Rows that take a snapshot but get none
    // back from the run expect no change id line and no new record.
    list.push_back({.name = "allow: a change keeps its undo point", .tool = "fake_write", .script = keeps,
                    .reply = "Done.", .changeID = true, .status = Status::Done, .plugCalls = writeCalls,
                    .keepsUndo = true});

    // Auto-approve.
    list.push_back({.name = "auto-approve, silent", .setup = [](World& w) { w.quietHours(); }, .tool = "fake_write",
                    .script = withPreview(script(Risk::Write, stagingDb, Snap::Returns)), .reply = "Done.",
                    .status = Status::Done, .approvedBy = "Auto-approve (Quiet hours)", .asked = true, .plugCalls = writeCalls});
    // The notice quotes the input after the app's name, so the long input is what tests its cut.
    ToolScript noisy = script(Risk::Write, stagingDb, Snap::Returns);
    noisy.input = longInput;
    list.push_back({.name = "auto-approve with a notice",
                    .setup = [](World& w) { w.quietHours([](AutoApprove& a) { a.silent = false; }); },
                    .tool = "fake_write", .script = noisy, .reply = "Done.", .status = Status::Done,
                    .approvedBy = "Auto-approve (Quiet hours)", .asked = true, .plugCalls = writeCalls,
                    .notices = {{"Auto-approved: Change one thing",
                                 "Fake App \u00B7 " + QString(118, QLatin1Char('x')) + family + family}}});
    // Tiers and risk are opened as far as the row can, so the schedule by itself would cover this
    // call. It has to wait for the user all the same.
    list.push_back({.name = "auto-approve never takes prod destructive",
                    .setup = [](World& w) {
                        w.quietHours([](AutoApprove& a) { a.tiers = {Tier::Dev, Tier::Staging, Tier::Prod}; a.upTo = Risk::Destructive; });
                        // Switches off the owner check for this kind of call, so the wait comes
                        // from the destructive risk on prod and not from the rule tested in the
                        // next row.
                        w.store.updateSafetyDefaults([](SafetyDefaults& d) { d.authForProdDestructive = false; });
                    },
                    .tool = "fake_drop", .script = script(Risk::Destructive, prodDb, Snap::Returns),
                    .settle = Settle::Approve, .reply = "Done.", .status = Status::Done, .approvedBy = "Ana",
                    .asked = true, .plugCalls = {"prepare fake_drop", "snapshot", "run fake_drop snapshot=own"}});
    // The counterpart: the risk is only a write and prod is among the tiers, so the owner check is
    // what keeps the schedule from answering.
    list.push_back({.name = "auto-approve never takes an ask that needs the owner",
                    .setup = [](World& w) {
                        w.quietHours([](AutoApprove& a) { a.tiers = {Tier::Prod}; });
                        w.store.updateSafetyDefaults([](SafetyDefaults& d) { d.authForProdWrites = true; });
                    },
                    .tool = "fake_write", .script = withPreview(script(Risk::Write, prodDb, Snap::Returns)),
                    .settle = Settle::Deny, .reply = notApproved("Not now"), .replyError = true,
                    .status = Status::Denied, .detail = "Not now", .asked = true, .output = "",
                    .plugCalls = {"prepare fake_write", "preview waiting asked=1"}, .requireAuth = true});

    // Waiting for the user.
    list.push_back({.name = "approve", .tool = "fake_write",
                    .script = withPreview(script(Risk::Write, prodDb, Snap::Returns)), .settle = Settle::Approve,
                    .reply = "Done.", .status = Status::Done, .approvedBy = "Ana", .asked = true,
                    .plugCalls = waitedWrite});
    list.push_back({.name = "approve always on a destructive call",
                    .tool = "fake_drop", .script = script(Risk::Destructive, prodDb, Snap::Returns),
                    .settle = Settle::ApproveAlways, .reply = "Done.", .status = Status::Done,
                    .approvedBy = "Ana \u00B7 always", .asked = true,
                    .plugCalls = {"prepare fake_drop", "snapshot", "run fake_drop snapshot=own"}, .requireAuth = true,
                    .more = [](World& w, const ActivityEvent&) {
                        // The rule is tied to the app, the connection and the tool of the approved
                        // call, and it carries no hours.
                        const QList<SafetyRule> rules = w.store.rules();
                        ASSERT_EQ(rules.size(), 1);
                        const SafetyRule& r = rules.first();
                        EXPECT_EQ(r.clientKey, "/opt/fake/app");
                        EXPECT_EQ(r.clientName, "Fake App");
                        EXPECT_EQ(r.connectionID, prodDb.id);
                        EXPECT_EQ(r.tool, "fake_drop");
                        // The approved call was destructive, yet the stored rule ends at Write,
                        // one step below what the user has just allowed.
                        EXPECT_EQ(r.upTo, Risk::Write);
                        EXPECT_EQ(r.action, RuleAction::Allow);
                        EXPECT_FALSE(r.fromHour.has_value());
                        EXPECT_FALSE(r.toHour.has_value());
                        EXPECT_EQ(r.note, "Added from an approval");
                        EXPECT_FALSE(r.deleted);
                    }});
    // The mode that asks for everything is needed here to make a read wait at all.
    list.push_back({.name = "approve always on a read",
                    .setup = [](World& w) { w.setClient([](ClientSettings& s) { s.mode = ClientMode::AskAll; }); },
                    .tool = "fake_read", .script = script(Risk::Read, prodDb, Snap::Returns),
                    .settle = Settle::ApproveAlways, .reply = "Done.", .status = Status::Done,
                    .approvedBy = "Ana \u00B7 always", .asked = true, .plugCalls = readCalls,
                    .more = [](World& w, const ActivityEvent&) {
                        ASSERT_EQ(w.store.rules().size(), 1);
                        // The rule goes no higher than the call it came from: approving a read
                        // does not open the tool for writes.
                        EXPECT_EQ(w.store.rules().first().upTo, Risk::Read);
                    }});
    list.push_back({.name = "deny", .tool = "fake_write",
                    .script = withPreview(script(Risk::Write, prodDb, Snap::Returns)), .settle = Settle::Deny,
                    .reply = notApproved("Not now"), .replyError = true, .status = Status::Denied,
                    .detail = "Not now", .asked = true, .output = "",
                    .plugCalls = {"prepare fake_write", "preview waiting asked=1"}});
    // A time-out that is not a number has to fall back to 120 seconds, the default of
    // deadlineSeconds, instead of reaching the deadline arithmetic.
    list.push_back({.name = "time-out", .setup = [](World& w) { w.store.setApprovalTimeout(std::nan("")); },
                    .tool = "fake_write", .script = script(Risk::Write, prodDb), // no snapshot: not undoable
                    .settle = Settle::Timeout, .reply = notApproved("No answer in time, so it was not run."),
                    .replyError = true, .status = Status::Denied, .detail = "No answer in time, so it was not run.",
                    .asked = true, .output = "", .plugCalls = {"prepare fake_write"}});
    // The timer answers in place of the user, so approvedBy holds the reason and no name. From
    // there the call goes on like an approved one, with snapshot and run.
    list.push_back({.name = "time-out approving by the setting",
                    .setup = [](World& w) {
                        w.store.updateSafetyDefaults([](SafetyDefaults& d) { d.timeoutOutcome = TimeoutOutcome::Approve; });
                        w.store.setApprovalTimeout(30);
                    },
                    .tool = "fake_write", .script = script(Risk::Write, prodDb, Snap::Returns),
                    .settle = Settle::Timeout, .reply = "Done.", .status = Status::Done,
                    .approvedBy = "No answer in time (approved by your setting)", .asked = true,
                    .plugCalls = writeCalls, .deadlineSeconds = 30});
    // The huge time-out is cut to an hour: the request must show 3600 seconds. The quit then
    // denies the call long before that, without running it.
    list.push_back({.name = "quit", .setup = [](World& w) { w.store.setApprovalTimeout(1e12); },
                    .tool = "fake_write", .script = script(Risk::Write, prodDb, Snap::Returns),
                    .settle = Settle::Quit, .reply = notApproved("Tandemark quit."), .replyError = true,
                    .status = Status::Denied, .detail = "Tandemark quit.", .asked = true, .output = "",
                    .plugCalls = {"prepare fake_write"}, .deadlineSeconds = 3600});

    // Snapshot and run.
    list.push_back({.name = "snapshot throws", .tool = "fake_write", .script = script(Risk::Write, devDb, Snap::Throws),
                    .reply = "Done.", .status = Status::Done, .detail = "Undo point not saved: disk full",
                    .plugCalls = {"prepare fake_write", "snapshot", "run fake_write snapshot=none"}});
    // The failed snapshot and the undo point returned by the run are independent. The first is
    // noted in the event's detail, the second is still stored and named in the reply.
    ToolScript throwsKeeping = script(Risk::Write, devDb, Snap::Throws);
    throwsKeeping.returnsUndo = true;
    list.push_back({.name = "snapshot throws, the run still keeps its undo point", .tool = "fake_write",
                    .script = throwsKeeping, .reply = "Done.", .changeID = true, .status = Status::Done,
                    .detail = "Undo point not saved: disk full",
                    .plugCalls = {"prepare fake_write", "snapshot", "run fake_write snapshot=none"}, .keepsUndo = true});
    // The script would return an undo point, but a run that throws returns nothing, so the row
    // expects none to be kept although the snapshot had worked.
    ToolScript runThrows = script(Risk::Write, devDb, Snap::Returns);
    runThrows.run = ToolScript::Run::Throws;
    runThrows.returnsUndo = true;
    list.push_back({.name = "run throws after a snapshot", .tool = "fake_write", .script = runThrows,
                    .reply = "connection lost", .replyError = true, .status = Status::Failed,
                    .detail = "connection lost", .output = "", .plugCalls = writeCalls});
    // Here the run does return, with a reply marked as an error. Part of the change has happened,
    // so its undo point has to survive even though the event counts as failed.
    ToolScript errorWithUndo = script(Risk::Write, devDb, Snap::Returns);
    errorWithUndo.replyIsError = true;
    errorWithUndo.returnsUndo = true;
    errorWithUndo.reply = QStringLiteral("2 of 3 statements ran.");
    list.push_back({.name = "an error result keeps its undo point", .tool = "fake_write", .script = errorWithUndo,
                    .reply = "2 of 3 statements ran.", .replyError = true, .changeID = true, .status = Status::Failed,
                    .plugCalls = writeCalls, .keepsUndo = true});

    // Recorded output, counted in characters.
    ToolScript longer = script(Risk::Read, devDb);
    // Fifteen characters against five in the reply: the longer text is recorded, while the client
    // still gets the reply.
    longer.streamed = QStringLiteral("streamed lines\n");
    longer.reply = QStringLiteral("short");
    list.push_back({.name = "longer streamed output is kept", .tool = "fake_read", .script = longer, .reply = "short",
                    .status = Status::Done, .output = "streamed lines\n", .plugCalls = readCalls});
    // Three characters on each side. On a tie the streamed text stays.
    ToolScript same = script(Risk::Read, devDb);
    same.streamed = QStringLiteral("xyz");
    same.reply = QStringLiteral("abc");
    list.push_back({.name = "streamed output as long as the reply is kept", .tool = "fake_read", .script = same,
                    .reply = "abc", .status = Status::Done, .output = "xyz", .plugCalls = readCalls});
    // Two characters against three, so the reply wins. Counted in UTF-16 units it would be sixteen
    // against three and the streamed text would stay.
    ToolScript wide = script(Risk::Read, devDb);
    wide.streamed = family + family; // two characters in sixteen UTF-16 units
    wide.reply = QStringLiteral("abc");
    list.push_back({.name = "a reply of more characters replaces it", .tool = "fake_read", .script = wide,
                    .reply = "abc", .status = Status::Done, .output = "abc", .plugCalls = readCalls});

    // Who asks: only the peer check's identity is verified.
    list.push_back({.name = "an HTTP client's identity is its own claim", .tool = "fake_write",
                    .script = script(Risk::Write, prodDb, Snap::Returns), .settle = Settle::Approve, .reply = "Done.",
                    .status = Status::Done, .approvedBy = "Ana", .asked = true, .plugCalls = writeCalls,
                    .client = MCPClient{QStringLiteral("Fake App"), QStringLiteral("1.0"),
                                        QStringLiteral("http: fake-agent/1.0"), MCPClient::Transport::Http},
                    .verifiedIdentity = QString()});
    // The transport is the same as for World's own client, but with no identity there is nothing
    // to show as verified.
    list.push_back({.name = "a socket client without an identity", .tool = "fake_write",
                    .script = script(Risk::Write, prodDb, Snap::Returns), .settle = Settle::Approve, .reply = "Done.",
                    .status = Status::Done, .approvedBy = "Ana", .asked = true, .plugCalls = writeCalls,
                    .client = MCPClient{QStringLiteral("Fake App"), QStringLiteral("1.0"), QString(),
                                        MCPClient::Transport::Stdio},
                    .verifiedIdentity = QString()});
    return list;
}

// Runs each row in the same order: prepare World, start the call, check and answer the request if
// the row waits, then compare the outcome. Assertions on which later lines depend are fatal, so a
// failure there ends the whole table and not just its row.
TEST(Pipeline, Scenarios)
{
    for (const Scenario& row : scenarios()) {
        SCOPED_TRACE(row.name);
        // New for each row, so settings, rules and records from one row cannot reach the next.
        World w;
        // Has to come before the setup, because settings made there are stored under this client's
        // key.
        if (row.client)
            w.client = *row.client;
        const QString key = w.client.key();
        // The three tools share the row's script, so a row only names the tool it calls. The tool
        // that really ran is told by the plug's log.
        for (const char* name : {"fake_read", "fake_write", "fake_drop"})
            w.plug->scripts.insert(QString::fromUtf8(name), row.script);
        if (row.setup)
            row.setup(w);
        // Drops what the setup may have posted, so that the comparison below is about the call
        // alone.
        w.notifier.clear();

        w.start(row.tool, row.arguments);
        if (row.settle != Settle::None) {
            // Also ends when the call has settled, so a call that wrongly does not wait fails on
            // the next line instead of after ten seconds.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !w.center.pending().isEmpty() || w.settled(); }, 10000));
            ASSERT_FALSE(w.settled()) << "the call should wait";
            ASSERT_EQ(w.center.pending().size(), 1);
            // A copy, because answering takes the request out of the pending list while its id is
            // still in use.
            const ApprovalRequest request = w.center.pending().first();
            ASSERT_FALSE(w.activity.events().isEmpty());
            const ActivityEvent waiting = w.activity.events().first();
            EXPECT_EQ(waiting.status, Status::Waiting);
            EXPECT_EQ(waiting.asked, true);
            // Request and event share one id. The tests below rely on this when they look up an
            // event by the id of its request.
            EXPECT_EQ(request.id, waiting.id);
            EXPECT_EQ(request.clientName, "Fake App");
            EXPECT_EQ(request.clientKey, key);
            EXPECT_EQ(request.verifiedIdentity, row.verifiedIdentity);
            EXPECT_EQ(request.tool, row.tool);
            EXPECT_EQ(request.plug, "data");
            EXPECT_EQ(request.title, row.script.title);
            EXPECT_EQ(request.input, row.script.input);
            // Rows that wait need a script with a connection, since it is dereferenced here
            // without a check.
            EXPECT_EQ(request.connectionID, row.script.connection->id);
            EXPECT_EQ(request.connectionName, row.script.connection->name);
            EXPECT_EQ(request.tier, row.script.connection->tier);
            EXPECT_EQ(request.risk, row.script.risk);
            EXPECT_EQ(request.reason, row.script.reason);
            EXPECT_EQ(request.requireAuth, row.requireAuth);
            // The request has to tell whether the change can be undone before a snapshot exists,
            // so it goes by whether the script offers one.
            EXPECT_EQ(request.undoable, row.script.snapshot != ToolScript::Snapshot::None);
            EXPECT_EQ(request.preview, row.script.preview);
            EXPECT_EQ(request.createdAt, kNow);
            EXPECT_EQ(request.deadline, kNow.addSecs(row.deadlineSeconds));
            // One waiting call sets one timer, whose delay has to match the deadline shown to the
            // user.
            ASSERT_EQ(w.timers.size(), 1u);
            EXPECT_EQ(w.timers.front().delay, std::chrono::seconds(row.deadlineSeconds));

            switch (row.settle) {
            case Settle::Approve:
                w.center.resolve(request.id, ApprovalAnswer::approve("Ana"));
                break;
            case Settle::ApproveAlways:
                w.center.resolve(request.id, ApprovalAnswer::approveAlways("Ana"));
                break;
            case Settle::Deny:
                w.center.resolve(request.id, ApprovalAnswer::deny("Not now"));
                break;
            case Settle::Timeout:
                w.timers.front().fire();
                break;
            case Settle::Quit: {
                // Shutdown is a coroutine too. Waiting for it runs the event loop, which the
                // denied call needs to reach its end.
                auto quit = w.hub->shutdown();
                QCoro::waitFor(std::move(quit));
                break;
            }
            case Settle::None:
                break;
            }
        }
        ASSERT_TRUE(w.waitSettled());

        // Points into the finished list, which is no longer changed from here on. It stays null
        // for rows that record nothing.
        const ActivityEvent* event = w.finished.isEmpty() ? nullptr : &w.finished.first();
        // The event id is made during the call and cannot stand in the table, so the line with its
        // first eight digits is added here, without the pipeline's own helper.
        QString reply = row.reply;
        if (row.changeID && event)
            reply += QStringLiteral("\n(change id: ") + event->id.toString(QUuid::WithoutBraces).left(8).toLower()
                + QStringLiteral(")");
        EXPECT_EQ(w.result->text, reply);
        EXPECT_EQ(w.result->isError, row.replyError);
        if (row.replyError) {
            EXPECT_FALSE(w.result->structured.has_value());
        }
        EXPECT_EQ(w.log.texts(), row.plugCalls);
        EXPECT_EQ(w.notifier.posted(), row.notices);
        EXPECT_EQ(w.center.pending().size(), 0);

        // Exactly one event, ended once, or none at all; a session only for a call that got past the gate.
        EXPECT_EQ(w.finished.size(), row.status ? 1 : 0);
        EXPECT_EQ(w.activity.events().size(), row.status ? 1 : 0);
        EXPECT_EQ(w.activity.sessions().isEmpty(), !row.status);
        // A call refused at the gate has no event to compare, so the row ends here.
        if (!row.status || !event)
            continue;
        EXPECT_EQ(w.activity.events().first(), *event) << "nothing changes the event after finish";
        EXPECT_EQ(event->status, *row.status);
        EXPECT_EQ(event->tool, row.tool);
        EXPECT_EQ(event->plug, "data");
        EXPECT_EQ(event->clientKey, key);
        EXPECT_EQ(event->clientName, "Fake App");
        EXPECT_EQ(event->sessionID, w.activity.sessions().first().id);
        EXPECT_EQ(event->detail, row.detail);
        EXPECT_EQ(event->approvedBy, row.approvedBy);
        EXPECT_EQ(event->asked, row.asked);
        EXPECT_EQ(event->output, row.output.value_or(reply));
        EXPECT_FALSE(event->outputTruncated);

        if (row.keepsUndo) {
            // The new record is first and the seeded one last.
            ASSERT_EQ(w.undo.records.size(), 2);
            const UndoRecord& kept = w.undo.records.first();
            EXPECT_EQ(kept.summary, "after");
            EXPECT_EQ(kept.eventID, event->id);
            EXPECT_EQ(w.undo.records.last().summary, "older");
            ASSERT_EQ(w.undo.saved.size(), 1);
            // The record that was saved must be the same as the one in the list, and the event has
            // to carry its id so that the two can be found from each other.
            EXPECT_EQ(w.undo.saved.first(), kept);
            EXPECT_EQ(event->undoID, kept.id);
        } else {
            // Just the seeded record is left, even where a snapshot was taken.
            EXPECT_EQ(w.undo.records.size(), 1);
            EXPECT_TRUE(w.undo.saved.isEmpty());
            EXPECT_FALSE(event->undoID.has_value());
        }
        if (row.more)
            row.more(w, *event);
    }
}

// The change id is the event id's first group, in lower case.
TEST(Pipeline, ChangeIdIsTheEventIdsFirstEightHexDigitsInLowerCase)
{
    // Capital letters go in, so the test would notice if they were passed through unchanged.
    const QUuid id = QUuid::fromString(QStringLiteral("{ABCDEF12-3456-7890-ABCD-EF1234567890}"));
    EXPECT_EQ(pipeline::changeID(id), "abcdef12");
    EXPECT_EQ(pipeline::changeIDLine(id), "\n(change id: abcdef12)");
}

TEST(Pipeline, TwoWaitingCallsSettleIndependently)
{
    World w;
    w.plug->scripts.insert("fake_write", script(Risk::Write, prodDb));
    w.plug->scripts.insert("fake_drop", script(Risk::Destructive, prodDb));

    // Declared before the tasks that write into them, so they are destroyed after them.
    std::optional<MCPToolResult> first;
    std::optional<MCPToolResult> second;
    QCoro::Task<> a = World::callInto(*w.hub, "fake_write", {}, w.client, first);
    QCoro::Task<> b = World::callInto(*w.hub, "fake_drop", {}, w.client, second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.center.pending().size() == 2; }, 10000));
    // The requests are listed in the order the calls were started: the first is fake_write, the
    // second fake_drop.
    const QUuid firstID = w.center.pending()[0].id;
    const QUuid secondID = w.center.pending()[1].id;
    EXPECT_NE(firstID, secondID);

    // The later one first; the earlier keeps waiting.
    w.center.resolve(secondID, ApprovalAnswer::approve("Ana"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.has_value(); }, 10000));
    EXPECT_EQ(second->text, "Done.");
    // The answer to the second call must not wake the first, whose event still has to say that it
    // waits.
    EXPECT_FALSE(first.has_value());
    EXPECT_EQ(w.activity.event(firstID)->status, Status::Waiting);
    EXPECT_EQ(w.center.pending().size(), 1);

    w.center.resolve(firstID, ApprovalAnswer::deny("No"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.has_value(); }, 10000));
    EXPECT_EQ(first->text, notApproved("No"));
    EXPECT_EQ(w.activity.event(firstID)->status, Status::Denied);
    EXPECT_EQ(w.activity.event(secondID)->status, Status::Done);
    EXPECT_EQ(w.activity.event(secondID)->approvedBy, "Ana");
    // Two calls were prepared, but only the approved one may have run.
    EXPECT_EQ(w.log.texts().filter("run ").size(), 1);
    EXPECT_EQ(w.finished.size(), 2);
}

// Without the keyring an undo point lives only in memory: the reply says so after its change id,
// and a change that keeps no undo point says nothing of it.
TEST(Pipeline, UndoPointsOnlyInMemorySayTheyLastUntilQuit)
{
    const QString problem =
        QStringLiteral("Undo points can't be opened or saved: the keyring can't be read (The name is not activatable).");
    for (const bool keeps : {true, false}) {
        SCOPED_TRACE(keeps ? "keeps an undo point" : "keeps none");
        World w;
        // A problem text makes the undo list report that it cannot save, which is where the added
        // sentence in the reply comes from.
        w.undo.problemText = problem;
        ToolScript change = script(Risk::Write, devDb, ToolScript::Snapshot::Returns);
        change.returnsUndo = keeps;
        w.plug->scripts.insert("fake_write", change);
        w.start("fake_write", {});
        ASSERT_TRUE(w.waitSettled());
        ASSERT_EQ(w.finished.size(), 1);
        const ActivityEvent& event = w.finished.first();
        const QString expected = keeps ? QStringLiteral("Done.") + pipeline::changeIDLine(event.id)
                + QStringLiteral("\nThe undo point is kept only until Tandemark quits: ") + problem
                                       : QStringLiteral("Done.");
        EXPECT_EQ(w.result->text, expected);
        EXPECT_FALSE(w.result->isError);
        // The sentence is part of the recorded output too, not just of what the client sees.
        EXPECT_EQ(event.output, expected);
        // The undo point is still handed over for saving once, in spite of the reported problem.
        EXPECT_EQ(w.undo.saved.size(), keeps ? 1 : 0);
    }
}

// Calls that wait while thousands of others finish are never trimmed from the log: each one
// ends in the day file, denied by the time-out or done once approved.
TEST(Pipeline, WaitingCallsOutliveThousandsOfFinishedOnes)
{
    // Has to be above the log's limit for finished events in memory, or nothing would be trimmed
    // and the size check after the loop would fail.
    constexpr int reads = 2500;
    for (const bool approve : {false, true}) {
        SCOPED_TRACE(approve ? "one approved change" : "three denied by the time-out");
        World w;
        ToolScript change = script(Risk::Write, prodDb, ToolScript::Snapshot::Returns);
        change.returnsUndo = true;
        w.plug->scripts.insert("fake_write", change);
        w.plug->scripts.insert("fake_read", script(Risk::Read, devDb));

        const int writes = approve ? 1 : 3;
        // Sized once and never grown, because each coroutine keeps a reference to its element and
        // a reallocation would leave that dangling.
        std::vector<std::optional<MCPToolResult>> results(writes);
        std::vector<QCoro::Task<>> calls;
        for (int i = 0; i < writes; ++i)
            calls.push_back(World::callInto(*w.hub, "fake_write", {}, w.client, results[i]));
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.center.pending().size() == writes; }, 10000));
        // The ids are noted while the calls wait, since the pending list is empty once they are
        // answered.
        QList<QUuid> waiting;
        for (const ApprovalRequest& request : w.center.pending())
            waiting.append(request.id);

        // Reads on the dev connection run without an ask, so they finish one after another while
        // the writes stay open.
        for (int i = 0; i < reads; ++i) {
            std::optional<MCPToolResult> read;
            QCoro::Task<> call = World::callInto(*w.hub, "fake_read", {}, w.client, read);
            // A call that finished without needing the event loop is accepted directly, which
            // spares a wait in most rounds of a long loop.
            ASSERT_TRUE(read.has_value() || QTest::qWaitFor([&] { return read.has_value(); }, 10000)) << i;
            // The limit applies to finished events only, so waiting ones are left out of the
            // count.
            qsizetype finished = 0;
            for (const ActivityEvent& e : w.activity.events())
                finished += isEventInProgress(e) ? 0 : 1;
            ASSERT_LE(finished, ActivityLog::maxInMemory) << i;
            for (const QUuid& id : waiting) {
                const std::optional<ActivityEvent> held = w.activity.event(id);
                ASSERT_TRUE(held.has_value()) << "a waiting call was trimmed after read " << i;
                ASSERT_EQ(held->status, Status::Waiting);
            }
        }
        // The finished events fill the limit exactly, and the waiting ones come on top of it.
        EXPECT_EQ(w.activity.events().size(), ActivityLog::maxInMemory + writes);

        if (approve) {
            w.center.resolve(waiting.first(), ApprovalAnswer::approve("Ana"));
        } else {
            // One timer for each waiting write; firing them denies the calls one by one.
            ASSERT_EQ(w.timers.size(), 3u);
            for (World::Timer& timer : w.timers)
                timer.fire();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return std::all_of(results.begin(), results.end(), [](const auto& r) { return r.has_value(); });
        }, 10000));

        // Has to come before the files are read, since events may still be on their way to the
        // disk.
        QCoro::waitFor(w.activity.flush());
        // Keyed by event id, so an event that appears more than once counts once, with the last
        // version read. The total is then 2500 reads plus one or three writes.
        QHash<QUuid, ActivityEvent> onDisk;
        const QString folder = w.folder.path() + QStringLiteral("/Activity");
        for (const QString& name : ActivityDayFiles::dayFiles(folder)) {
            for (const ActivityEvent& e : ActivityDayFiles::readDayFile(QDir(folder).filePath(name)).events)
                onDisk.insert(e.id, e);
        }
        EXPECT_EQ(onDisk.size(), reads + writes);
        for (const QUuid& id : waiting) {
            ASSERT_TRUE(onDisk.contains(id));
            const ActivityEvent& e = onDisk[id];
            if (approve) {
                EXPECT_EQ(e.status, Status::Done);
                EXPECT_EQ(e.approvedBy, "Ana");
                // This branch has a single write, so its undo point is the only one saved.
                ASSERT_EQ(w.undo.saved.size(), 1);
                EXPECT_EQ(w.undo.saved.first().eventID, id);
                EXPECT_EQ(e.undoID, w.undo.saved.first().id);
            } else {
                EXPECT_EQ(e.status, Status::Denied);
                EXPECT_EQ(e.detail, "No answer in time, so it was not run.");
            }
        }
        EXPECT_EQ(w.finished.size(), reads + writes);
    }
}

// An app that gives up and closes its connection while its call waits: the call goes on, runs
// once approved and is recorded; the connection closes when that call has ended.
// A client that went away stopped waiting: its call is denied at once, and a late answer of
// either kind finds nothing to settle.
TEST(Pipeline, SocketClientGoneWhileItsCallWaits)
{
    // The answer comes after the call has already been denied, so both passes expect exactly the
    // same outcome.
    for (bool approve : {true, false}) {
        SCOPED_TRACE(approve ? "approved late" : "declined late");
        World w;
        w.plug->scripts.insert("fake_write", script(Risk::Write, prodDb));
        // The server gets its host through a callback into World, so World is declared first and
        // outlives it.
        SocketServer server([&]() -> MCPServerHost& { return *w.hub; });
        std::vector<int> counts;
        // Notes each reported number of connections. The last entry tells whether the client's
        // connection is gone.
        server.setOnConnections([&](int count) { counts.push_back(count); });
        ASSERT_TRUE(server.start());

        QUuid id;
        {
            // The inner block exists for its end: the client is destroyed there, which closes the
            // connection while the call is still waiting.
            test::SocketTestClient client(SocketClient::connectToApp());
            ASSERT_TRUE(client.connected());
            const QJsonObject call{{"jsonrpc", "2.0"}, {"id", 7}, {"method", "tools/call"},
                                   {"params", QJsonObject{{"name", "fake_write"}, {"arguments", QJsonObject{}}}}};
            // One JSON-RPC message in compact form, ended by a line break.
            ASSERT_TRUE(client.send(*json::writeCompact(call) + "\n"));
            ASSERT_TRUE(test::pumpUntil([&] { return !w.center.pending().isEmpty(); }));
            // Has to be read inside the block, because the request leaves the pending list once
            // the client is gone.
            id = w.center.pending().first().id;
        } // closed while the call waits

        // Waits for both signs, the empty pending list and the finished event, since one may show
        // before the other.
        ASSERT_TRUE(test::pumpUntil([&] { return w.center.pending().isEmpty() && !w.finished.isEmpty(); }, 5s));
        // The check for an empty list comes first because back may not be called on one. A last
        // count of zero means the server has let go of the connection.
        ASSERT_TRUE(test::pumpUntil([&] { return !counts.empty() && counts.back() == 0; }, 5s));
        // The id no longer belongs to a pending request. Even an approval must neither run the
        // tool nor change the event.
        w.center.resolve(id, approve ? ApprovalAnswer::approve("Ana") : ApprovalAnswer::deny("No"));

        // Still one event after the late answer, and the reason it holds is that the client
        // stopped waiting, not the reason given in that answer.
        ASSERT_EQ(w.finished.size(), 1);
        EXPECT_EQ(w.finished.first().id, id);
        EXPECT_EQ(w.finished.first().status, Status::Denied);
        EXPECT_EQ(w.finished.first().detail, pipeline::stoppedWaitingText);
        EXPECT_EQ(w.log.texts().filter("run ").size(), 0);
        // Stopped while the hub that its callback returns is still alive.
        server.stop();
    }
}

} // namespace
} // namespace tmk
