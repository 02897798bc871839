// Putting changes back: undo_change's choice of change, its approval request and answers, the
// undo event, plug failures, overlapping undos and a restart, over the real activity log,
// approval center and undo store (in-memory keyring) in a temporary folder.
#include "activity/ActivityLog.h"
#include "activity/UndoStore.h"
#include "platform/MemorySecretBackend.h"
#include "platform/Threads.h"
#include "safety/ApprovalCenter.h"
#include "hub/Hub.h"
#include "hub/HubUndo.h"
#include "hub/UndoRecords.h"
#include "state/Keychain.h"
#include "state/Store.h"
#include "support/UndoPlug.h"

#include <QCoreApplication>
#include <QJsonValue>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// g++ 12 warns about every member a designated initializer leaves to its default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tmk {
namespace {

using Status = ActivityEvent::Status;
using Kind = UndoRecord::Kind;

// One fixed moment feeds the keychain, approval center, activity log, undo store and undo code, so
// times can be compared exactly. It also gives all changes the same start time, so "newest" in
// these tests follows from the order in which events were appended, not from their timestamps.
const QDateTime kNow(QDate(2026, 3, 4), QTime(10, 0), Qt::UTC);
const QString kNothing = QStringLiteral("Nothing to undo for this change.");

QString noMatch(const QString& changeID)
{
    return QStringLiteral("No change with an undo point matches \"") + changeID + QStringLiteral("\".");
}

// Without braces, the first eight characters of a UUID are its first hex group, so the cut never
// includes a dash: an id starting 1A2B3C4D-5E6F gives "1a2b3c4d".
QString changeIdOf(const QUuid& eventID)
{
    return eventID.toString(QUuid::WithoutBraces).left(8).toLower();
}

// How the scripted presenter answers the next request.
enum class Answer { Hold, Approve, ApproveAlways, Deny, Timeout };

// The undo store and activity log over one data folder; made again to stand for a restart.
struct Folders {
    // QTemporaryDir deletes the folder when it is destroyed, so whatever still writes here has to
    // be gone or flushed by then.
    QTemporaryDir temp;
    QString undo() const { return temp.filePath(QStringLiteral("Undo")); }
    QString activity() const { return temp.filePath(QStringLiteral("Activity")); }
};

class UndoChange : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here leaves SetUp early with `store` still null, yet googletest runs
        // TearDown all the same; that is why TearDown checks the pointer.
        ASSERT_TRUE(folders.temp.isValid());
        backend = std::make_shared<MemorySecretBackend>();
        // The backend and clock are static, shared by the whole process. They outlive this fixture
        // unless TearDown puts them back to null.
        Keychain::setBackend(backend);
        Keychain::setClock([] { return kNow; });
        // No real time passes: the timer callback is only stored in `timers`, and the Timeout
        // answer calls it by hand. `timeoutOutcome` is read when the center asks for it, so a test
        // can change it between requests.
        center = std::make_unique<ApprovalCenter>(ApprovalCenter::Options{
            .now = [] { return kNow; },
            .startTimer = [this](std::chrono::milliseconds, std::function<void()> fire) { timers.push_back(std::move(fire)); },
            .timeoutOutcome = [this] { return timeoutOutcome; },
            .approvalTimeout = [] { return 90.0; },
        });
        // `answer` and the id are copied now, so a later change of `answer` does not affect a
        // request already shown, and no reference to `request` is kept. The queued call runs on a
        // later event loop turn, after the presenter has returned. With the center as its context
        // object, Qt drops the call if the center is gone by then.
        center->presenter = [this](const ApprovalRequest& request) {
            requests.append(request);
            const Answer now = answer;
            const QUuid id = request.id;
            QMetaObject::invokeMethod(
                center.get(), [this, now, id] { settle(now, id); }, Qt::QueuedConnection);
        };
        plugs.emplace(QStringLiteral("data"), std::make_unique<test::UndoPlug>(QStringLiteral("data"), calls));
        plugs.emplace(QStringLiteral("cache"), std::make_unique<test::UndoPlug>(QStringLiteral("cache"), calls));
        open();
    }

    void TearDown() override
    {
        // Pending writes finish while the keychain backend is still set and the temporary folder
        // still exists.
        if (store)
            QCoro::waitFor(store->flush());
        Keychain::setBackend(nullptr);
        Keychain::setClock(nullptr);
    }

    // Runs from the event loop for each request. Hold returns without resolving, so the request
    // stays pending until something else ends it.
    void settle(Answer how, const QUuid& id)
    {
        switch (how) {
        case Answer::Hold:
            return;
        case Answer::Approve:
            center->resolve(id, ApprovalAnswer::approve(QStringLiteral("You")));
            return;
        case Answer::ApproveAlways:
            center->resolve(id, ApprovalAnswer::approveAlways(QStringLiteral("You")));
            return;
        case Answer::Deny:
            center->resolve(id, ApprovalAnswer::deny(QStringLiteral("Not now")));
            return;
        case Answer::Timeout:
            // Fires the timer stored last, which belongs to this request as long as one request is
            // waiting at a time. The vector is never cleared, so older callbacks stay in front of
            // it.
            timers.back()();
            return;
        }
    }

    // A new activity log, undo store and undo over the same folders, as after a restart.
    // `waitForLoad` false: the log is used while its day files are still loading, as right after a start.
    void open(bool waitForLoad = true)
    {
        // Both flushes come before anything is torn down, so the new objects find on disk all that
        // the old ones had accepted. On the first call, from SetUp, both pointers are null and
        // nothing is flushed.
        if (store)
            QCoro::waitFor(store->flush());
        if (activity)
            QCoro::waitFor(activity->flush());
        // The undo object holds raw pointers to the log and the store, so it goes first here and
        // is made last below. The approval center, the plugs and the lists in `requests` and
        // `records` are kept across a reopen.
        undo.reset();
        store.reset();
        activity.reset();
        activity = std::make_unique<ActivityLog>(ActivityLog::Options{folders.activity(), [] { return kNow; }, QTimeZone::utc()});
        if (waitForLoad)
            QCoro::waitFor(activity->loaded());
        // Collects each event the log reports as finished. Tests use the list to tell which events
        // were finished, apart from what `events()` holds in memory.
        activity->onFinish = [this](const ActivityEvent& event) { finished.append(event); };
        store = std::make_unique<UndoStore>(UndoStore::Options{folders.undo(), [] { return kNow; }});
        QCoro::waitFor(store->load());
        undo = std::make_unique<HubUndo>(HubUndo::Options{
            .activity = activity.get(),
            .approvals = center.get(),
            .undoStore = store.get(),
            .plug = [this](const QString& id) -> Plug* {
                // Looks up with `find` rather than `operator[]`, which would insert a null plug
                // under an unknown id; such an id gives null instead.
                const auto found = plugs.find(id);
                return found == plugs.end() ? nullptr : found->second.get();
            },
            .now = [] { return kNow; },
        });
        finished.clear();
    }

    // `at` throws for an id that SetUp did not add, so a misspelled name fails the test instead of
    // handing back a null plug.
    test::UndoPlug& plug(const char* id) { return *plugs.at(QString::fromUtf8(id)); }

    // A change as the pipeline leaves it: its event (finished with `status`) and its undo record.
    QUuid change(const MCPClient& who, const QString& summary, Kind kind = Kind::sql, Status status = Status::Done,
                 QStringList statements = {QStringLiteral("UPDATE t SET a = 1 WHERE id = 7")})
    {
        // The event and its record point at each other, which sets the order: append the event to
        // get its id, build the record with that id, then write the record's id into the event.
        // Each change gets a record whatever its status, so a Failed change is passed over for its
        // status and not for lack of a record.
        ActivityEvent event;
        event.sessionID = activity->touchSession(who);
        event.clientKey = who.key();
        event.clientName = who.displayName();
        event.tool = QStringLiteral("fake_write");
        event.plug = HubUndo::plugFor(kind);
        event.connectionName = QStringLiteral("prod-db");
        event.tier = Tier::Prod;
        event.risk = Risk::Write;
        event.title = summary;
        event.startedAt = kNow;
        const QUuid id = activity->append(event);

        UndoRecord record;
        record.eventID = id;
        record.kind = kind;
        record.connectionID = QUuid::createUuid();
        record.connectionName = QStringLiteral("prod-db");
        record.summary = summary;
        record.createdAt = kNow;
        record.statements = statements;
        store->insert(record);
        store->save(record);
        activity->update(id, [&](ActivityEvent& e) { e.undoID = record.id; });
        // Finishing comes last, once the event already carries its undo id. Tests that inspect
        // `finished` clear it after calling change(), so that only the events of the undo are left
        // in it.
        activity->finish(id, status, QStringLiteral("Done."), std::nullopt);
        // Keyed by the event's id, not the record's. This copy is not touched when the store marks
        // the record used, so it shows the record as it was before the undo.
        records[id] = record;
        return id;
    }

    MCPToolResult undoChange(const QString& changeID, const MCPClient& who)
    {
        // waitFor runs an event loop until the task ends, and that loop is what delivers the
        // queued answer. With Answer::Hold nothing would end the wait, so tests that need a
        // suspended undo start it another way.
        return QCoro::waitFor(undo->undoChange(changeID, who));
    }

    // Starts an undo_change that may stay suspended; its result lands in `out`.
    static QCoro::Task<> startUndoChange(HubUndo& undo, QString changeID, MCPClient who, std::optional<MCPToolResult>& out)
    {
        // The id and client are taken by value and live in the coroutine's frame across the
        // suspension. `undo` and `out` are references, so the caller's objects have to outlive the
        // coroutine.
        auto undoing = undo.undoChange(std::move(changeID), std::move(who));
        out = co_await undoing;
    }

    // The nested optional keeps three states apart: an empty outer value means still running, an
    // outer value holding nullopt means the change was put back, and an inner text is the reason
    // it was not.
    static QCoro::Task<> startUndoEvent(HubUndo& undo, QUuid eventID, std::optional<std::optional<QString>>& out)
    {
        auto undoing = undo.undoEvent(eventID);
        out = co_await undoing;
    }

    std::optional<ActivityEvent> eventOf(const QUuid& id) const { return activity->event(id); }
    // True whenever the store offers no unused record for the event, so it says something only
    // about events that were given a record first.
    bool used(const QUuid& eventID) const { return !store->unusedRecord(eventID).has_value(); }

    // Members are destroyed in reverse order, so the folder, declared first, is removed only after
    // the store and log that write into it.
    Folders folders;
    std::shared_ptr<MemorySecretBackend> backend;
    test::CallLog calls;
    std::vector<std::function<void()>> timers;
    TimeoutOutcome timeoutOutcome = TimeoutOutcome::Decline;
    std::unique_ptr<ApprovalCenter> center;
    // Read each time a request is presented, so setting it affects the next request and not one
    // already waiting.
    Answer answer = Answer::Approve;
    QList<ApprovalRequest> requests;
    std::map<QString, std::unique_ptr<test::UndoPlug>> plugs;
    std::unique_ptr<ActivityLog> activity;
    std::unique_ptr<UndoStore> store;
    std::unique_ptr<HubUndo> undo;
    std::map<QUuid, UndoRecord> records;
    QList<ActivityEvent> finished;

    // The two clients differ in name, version and path. change() stores the client's key in the
    // event, which is how the tests have changes that belong to one app and not the other.
    const MCPClient app{QStringLiteral("Fake App"), QStringLiteral("1.0"), QStringLiteral("/opt/fake/app"),
                        MCPClient::Transport::Stdio};
    const MCPClient other{QStringLiteral("Other App"), QStringLiteral("2.0"), QStringLiteral("/opt/other/app"),
                          MCPClient::Transport::Stdio};
};

// Which change a change id picks, and what a successful undo leaves behind.
TEST_F(UndoChange, ChangeIdPicksTheAppsOwnDoneChange)
{
    struct Case {
        const char* name;
        // Takes the ids as arguments because the changes are made anew in each round, after this
        // table has been built.
        std::function<QString(const QUuid& older, const QUuid& newer, const QUuid& others)> changeID;
        enum { Older, Newer, None } undoes;
    };
    const std::vector<Case> cases = {
        {"last", [](auto&, auto&, auto&) { return QStringLiteral("last"); }, Case::Newer},
        {"LAST", [](auto&, auto&, auto&) { return QStringLiteral("LAST"); }, Case::Newer},
        {"empty (blanks trimmed)", [](auto&, auto&, auto&) { return QString(); }, Case::Newer},
        {"change id", [](const QUuid& older, auto&, auto&) { return changeIdOf(older); }, Case::Older},
        {"change id in upper case", [](const QUuid& older, auto&, auto&) { return changeIdOf(older).toUpper(); }, Case::Older},
        {"whole id in upper case",
         [](const QUuid& older, auto&, auto&) { return older.toString(QUuid::WithoutBraces).toUpper(); }, Case::Older},
        {"another app's change", [](auto&, auto&, const QUuid& others) { return changeIdOf(others); }, Case::None},
        {"unknown id", [](auto&, auto&, auto&) { return QStringLiteral("zzzzzzzz"); }, Case::None},
        {"a word", [](auto&, auto&, auto&) { return QStringLiteral("newest"); }, Case::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the plugs' lists and the requests are cleared; changes left undoable by earlier
        // rounds stay in the log. They do no harm, because "last" has to pick the newest one and
        // each round appends its own changes after them.
        for (auto& [id, p] : plugs)
            p->given.clear();
        requests.clear();
        const QUuid older = change(app, QStringLiteral("older"), Kind::sql);
        // The two kinds go to different plugs, sql to "data" and redis to "cache", so the plug
        // that was called shows which change was picked.
        const QUuid newer = change(app, QStringLiteral("newer"), Kind::redis);
        // Newest of all: an other app's change, and one of ours that ended failed.
        const QUuid others = change(other, QStringLiteral("theirs"));
        // Appended last and backed by a record, so a choice by position alone would take it for
        // "last". The change before it belongs to the other app, so the right answer is the third
        // from the end.
        change(app, QStringLiteral("failed one"), Kind::sql, Status::Failed);
        const qsizetype eventsBefore = activity->events().size();
        finished.clear();

        const QString asked = c.changeID(older, newer, others);
        const MCPToolResult result = undoChange(asked, app);

        if (c.undoes == Case::None) {
            // Another app's change gets the same reply as an id that does not exist, and the
            // refusal comes before any approval is requested. The reply quotes the id just as it
            // was asked for.
            EXPECT_EQ(result, MCPToolResult::error(noMatch(asked)));
            EXPECT_TRUE(requests.isEmpty());
            EXPECT_EQ(activity->events().size(), eventsBefore);
            EXPECT_TRUE(finished.isEmpty());
            EXPECT_TRUE(plug("data").given.isEmpty());
            EXPECT_FALSE(used(others));
            continue;
        }
        const QUuid target = c.undoes == Case::Older ? older : newer;
        const QUuid untouched = c.undoes == Case::Older ? newer : older;
        const UndoRecord& record = records[target];
        EXPECT_EQ(result, MCPToolResult::ok(QStringLiteral("Undone: ") + record.summary + QStringLiteral(".")));
        test::UndoPlug& expectedPlug = plug(c.undoes == Case::Older ? "data" : "cache");
        // An ASSERT, because the next line reads element 0 of the list.
        ASSERT_EQ(expectedPlug.given.size(), 1);
        EXPECT_EQ(expectedPlug.given[0], record);
        EXPECT_TRUE(used(target));
        EXPECT_FALSE(used(untouched));
        EXPECT_EQ(eventOf(target)->status, Status::Undone);
        EXPECT_EQ(eventOf(untouched)->status, Status::Done);
        // The one extra entry is the undo event. The original change keeps its place in the log
        // and only its status moves to Undone.
        EXPECT_EQ(activity->events().size(), eventsBefore + 1);
        // Only the undo event reaches the day file; the change's line is not written again.
        ASSERT_EQ(finished.size(), 1);
        EXPECT_EQ(finished[0].tool, QStringLiteral("undo"));
        EXPECT_EQ(finished[0].title, QStringLiteral("Undo: ") + record.summary);
    }
}

// The request undo_change waits on, and the undo event of an approved undo.
TEST_F(UndoChange, RequestAndUndoEventCarryTheChange)
{
    // 25 statements exceed the 20 that the request shows, so the two lengths can be told apart:
    // the request's input holds statements 1 to 20, while the undo event's input holds all 25.
    QStringList statements;
    for (int i = 1; i <= 25; ++i)
        statements.append(QStringLiteral("UPDATE t SET a = %1 WHERE id = %1").arg(i));
    const QUuid id = change(app, QStringLiteral("Changed 25 rows"), Kind::sql, Status::Done, statements);
    const UndoRecord record = records[id];
    // A copy taken before the undo, since the event in the log changes status while the undo runs.
    const ActivityEvent changeEvent = *eventOf(id);
    finished.clear();

    ASSERT_EQ(undoChange(changeIdOf(id), app).text, QStringLiteral("Undone: Changed 25 rows."));

    ASSERT_EQ(requests.size(), 1);
    const ApprovalRequest& r = requests[0];
    EXPECT_FALSE(r.id.isNull());
    // The request has an id of its own; answers are matched to it and not to the event of the
    // change.
    EXPECT_NE(r.id, id);
    EXPECT_EQ(r.clientName, app.displayName());
    EXPECT_EQ(r.clientKey, app.key());
    // The request names the tool the app called, "undo_change", under the plug "tandemark". The
    // event recorded later has the tool "undo" and the plug that did the work, here "data".
    EXPECT_EQ(r.tool, QStringLiteral("undo_change"));
    EXPECT_EQ(r.plug, QStringLiteral("tandemark"));
    EXPECT_EQ(r.title, QStringLiteral("Undo: Changed 25 rows"));
    EXPECT_EQ(r.input, statements.mid(0, 20).join(QStringLiteral(";\n")));
    EXPECT_EQ(r.connectionID, std::optional<QUuid>(record.connectionID));
    EXPECT_EQ(r.connectionName, QStringLiteral("prod-db"));
    EXPECT_EQ(r.tier, std::optional<Tier>(Tier::Prod));
    EXPECT_EQ(r.risk, Risk::Write);
    EXPECT_EQ(r.reason, QStringLiteral("Puts back an earlier change"));
    EXPECT_FALSE(r.requireAuth);
    // Putting a change back cannot itself be undone, which agrees with the undo event having no
    // undo id further down.
    EXPECT_FALSE(r.undoable);
    ApprovalPreview preview;
    preview.summary = QStringLiteral("Changed 25 rows");
    EXPECT_EQ(r.preview, std::optional<ApprovalPreview>(preview));
    EXPECT_EQ(r.createdAt, kNow);
    // The fixture's approval timeout is 90.0 seconds, so a request made at 10:00:00 has its
    // deadline at 10:01:30.
    EXPECT_EQ(r.deadline, kNow.addSecs(90));

    ASSERT_EQ(finished.size(), 1);
    const ActivityEvent& u = finished[0];
    EXPECT_NE(u.id, id);
    // The undo event joins the session of the change it puts back. It also keeps the app's key,
    // although its client name is "You".
    EXPECT_EQ(u.sessionID, changeEvent.sessionID);
    EXPECT_EQ(u.clientKey, app.key());
    EXPECT_EQ(u.clientName, QStringLiteral("You"));
    EXPECT_EQ(u.tool, QStringLiteral("undo"));
    EXPECT_EQ(u.plug, QStringLiteral("data"));
    EXPECT_EQ(u.connectionID, std::optional<QUuid>(record.connectionID));
    EXPECT_EQ(u.connectionName, QStringLiteral("prod-db"));
    EXPECT_EQ(u.tier, std::optional<Tier>(Tier::Prod));
    EXPECT_EQ(u.risk, Risk::Write);
    EXPECT_EQ(u.title, QStringLiteral("Undo: Changed 25 rows"));
    EXPECT_EQ(u.input, statements.join(QStringLiteral(";\n")));
    EXPECT_EQ(u.status, Status::Done);
    EXPECT_EQ(u.startedAt, kNow);
    EXPECT_EQ(u.output, QStringLiteral("Done: restored 1 row"));
    EXPECT_TRUE(u.detail.isEmpty());
    EXPECT_TRUE(u.approvedBy.isEmpty());
    EXPECT_FALSE(u.asked.has_value());
    EXPECT_FALSE(u.undoID.has_value());
    // `events()` lists the newest event first, so the undo event stands ahead of the older change.
    EXPECT_EQ(activity->events().first().id, u.id);
}

// Every answer to the request: only an approval puts the change back, and a decline records nothing.
TEST_F(UndoChange, AnswersToTheRequest)
{
    struct Case {
        const char* name;
        Answer answer;
        TimeoutOutcome onTimeout;
        // Doubles as the switch between the two sets of checks: a value means the undo was
        // declined and is the text expected in brackets, as in "The user did not approve the undo
        // (Not now)."
        std::optional<QString> declined; // the reason in the reply; none: undone
    };
    const std::vector<Case> cases = {
        {"approve", Answer::Approve, TimeoutOutcome::Decline, std::nullopt},
        {"approve always", Answer::ApproveAlways, TimeoutOutcome::Decline, std::nullopt},
        {"deny", Answer::Deny, TimeoutOutcome::Decline, QStringLiteral("Not now")},
        {"time-out that declines", Answer::Timeout, TimeoutOutcome::Decline,
         QStringLiteral("No answer in time, so it was not run.")},
        {"time-out that approves", Answer::Timeout, TimeoutOutcome::Approve, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer = c.answer;
        timeoutOutcome = c.onTimeout;
        plug("data").given.clear();
        const QUuid id = change(app, QStringLiteral("Deleted 1 row"));
        const qsizetype eventsBefore = activity->events().size();
        finished.clear();

        const MCPToolResult result = undoChange(QStringLiteral("last"), app);

        EXPECT_TRUE(center->pending().isEmpty());
        if (c.declined) {
            EXPECT_EQ(result, MCPToolResult::error(QStringLiteral("The user did not approve the undo (") + *c.declined
                                                   + QStringLiteral(").")));
            EXPECT_TRUE(plug("data").given.isEmpty());
            // A declined undo leaves no event at all, unlike one whose plug fails, which is
            // recorded as Failed.
            EXPECT_EQ(activity->events().size(), eventsBefore);
            EXPECT_TRUE(finished.isEmpty());
            EXPECT_FALSE(used(id));
            EXPECT_EQ(eventOf(id)->status, Status::Done);
            // Declined changes stay undoable; clear it for the next row.
            answer = Answer::Approve;
            // Also shows that being declined does not use up the record: the same change goes
            // through on the second try.
            EXPECT_FALSE(undoChange(QStringLiteral("last"), app).isError);
        } else {
            EXPECT_EQ(result, MCPToolResult::ok(QStringLiteral("Undone: Deleted 1 row.")));
            EXPECT_EQ(plug("data").given.size(), 1);
            EXPECT_TRUE(used(id));
            EXPECT_EQ(eventOf(id)->status, Status::Undone);
        }
    }
}

// An app that stopped waiting for its undo_change gets it declined, and nothing is put back.
TEST_F(UndoChange, AStoppedWaitDeclinesAndALateAnswerChangesNothing)
{
    // With no answer coming, the request stays pending until the stop below ends it.
    answer = Answer::Hold;
    const QUuid id = change(app, QStringLiteral("Deleted 1 row"));
    // The copy passed into the coroutine and this one share their state, so calling stop() here
    // reaches the waiting undo.
    const CallStop stop = CallStop::make();
    std::optional<MCPToolResult> result;
    // The lambda captures nothing on purpose: it is a temporary that is destroyed at the end of
    // this statement, while its coroutine goes on. Captures would dangle after the first
    // suspension, whereas parameters are kept in the coroutine's frame.
    [](HubUndo& u, MCPClient who, CallStop s, std::optional<MCPToolResult>& out) -> Detached {
        auto undoing = u.undoChange(QStringLiteral("last"), std::move(who), std::move(s));
        out = co_await undoing;
    }(*undo, app, stop, result);
    // Checked without running the event loop in between, so undo_change has to place its request
    // before it first suspends.
    ASSERT_EQ(center->pending().size(), 1);
    const QUuid requestID = center->pending().first().id;
    EXPECT_EQ(center->pending().first().verifiedIdentity, "/opt/fake/app");

    stop.stop();
    // The number of turns is limited, so if the stop never reaches the undo, the test fails at the
    // next check instead of hanging.
    for (int turn = 0; turn < 1000 && !result; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(result.has_value());
    // The reason ends with its own full stop and the reply adds another after the bracket, hence
    // the ".)." at the end.
    EXPECT_EQ(*result, MCPToolResult::error(QStringLiteral("The user did not approve the undo (The AI app stopped waiting.).")));
    EXPECT_TRUE(center->pending().isEmpty());
    // The request has already been settled, so this approval finds nothing waiting and must not
    // start the undo.
    center->resolve(requestID, ApprovalAnswer::approve(QStringLiteral("You")));
    EXPECT_TRUE(plug("data").given.isEmpty());
    EXPECT_FALSE(used(id));
    EXPECT_EQ(eventOf(id)->status, Status::Done);
}

// The plug's undo fails: the undo event fails with the error, and the change can be tried again.
TEST_F(UndoChange, FailingPlugUndoLeavesTheChangeUndoable)
{
    const QUuid id = change(app, QStringLiteral("Set a key"), Kind::memcached);
    plug("cache").failure = QStringLiteral("The cache server refused the connection.");
    finished.clear();

    EXPECT_EQ(undoChange(changeIdOf(id), app),
              MCPToolResult::error(QStringLiteral("The cache server refused the connection.")));
    // The undo event is recorded even though nothing was put back; the error goes into its detail
    // and its output stays empty.
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0].status, Status::Failed);
    EXPECT_EQ(finished[0].detail, QStringLiteral("The cache server refused the connection."));
    EXPECT_TRUE(finished[0].output.isEmpty());
    EXPECT_FALSE(used(id));
    EXPECT_EQ(eventOf(id)->status, Status::Done);

    plug("cache").failure.reset();
    EXPECT_EQ(undoChange(changeIdOf(id), app), MCPToolResult::ok(QStringLiteral("Undone: Set a key.")));
    // One call for the failed attempt and one for the successful one. The record is marked used
    // only after the second.
    EXPECT_EQ(plug("cache").given.size(), 2);
    EXPECT_TRUE(used(id));
}

// Nothing left to put back by the time the undo runs.
TEST_F(UndoChange, NothingToUndo)
{
    struct Case {
        const char* name;
        std::function<QUuid()> setup; // the event to undo
    };
    const std::vector<Case> cases = {
        {"no plug for the kind", [this] { return change(app, QStringLiteral("Put an object"), Kind::s3); }},
        {"record used already",
         [this] {
             const QUuid id = change(app, QStringLiteral("Changed"));
             // The store is given the record's own id here, while `used` and undoEvent go by the
             // event's id.
             store->markUsed(records[id].id);
             return id;
         }},
        {"no record", [] { return QUuid::createUuid(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid id = c.setup();
        const qsizetype eventsBefore = activity->events().size();
        finished.clear();
        // undoEvent returns nullopt on success and a message otherwise, so a text is the refusal.
        // No event may be recorded for it either.
        EXPECT_EQ(QCoro::waitFor(undo->undoEvent(id)), std::optional<QString>(kNothing));
        EXPECT_EQ(activity->events().size(), eventsBefore);
        EXPECT_TRUE(finished.isEmpty());
    }
    // Through undo_change the refusal is an error result after the approval.
    change(app, QStringLiteral("Put an object"), Kind::s3);
    EXPECT_EQ(undoChange(QStringLiteral("last"), app), MCPToolResult::error(kNothing));
    // The three undoEvent calls above asked for no approval; the single request comes from
    // undo_change. That path asks first and finds out only afterwards that there is nothing to
    // run.
    EXPECT_EQ(requests.size(), 1);
}

// The detail screen's undo of a change whose event the log no longer holds.
TEST_F(UndoChange, UndoEventOfADroppedEvent)
{
    // This id is never appended to the log, so the undo has only the record to work from.
    const QUuid dropped = QUuid::createUuid();
    UndoRecord record;
    record.eventID = dropped;
    record.kind = Kind::redis;
    record.connectionID = QUuid::createUuid();
    record.connectionName = QStringLiteral("sessions");
    record.summary = QStringLiteral("Set session:1");
    record.createdAt = kNow;
    store->insert(record);
    store->save(record);

    EXPECT_EQ(QCoro::waitFor(undo->undoEvent(dropped)), std::nullopt);
    ASSERT_EQ(finished.size(), 1);
    const ActivityEvent& u = finished[0];
    // There is no change event to take a session from, yet the undo event must still belong to
    // one. Its client key becomes "you", its tier is left out, and its input is empty because the
    // record has no statements.
    EXPECT_FALSE(u.sessionID.isNull());
    EXPECT_EQ(u.clientKey, QStringLiteral("you"));
    EXPECT_EQ(u.clientName, QStringLiteral("You"));
    EXPECT_EQ(u.tier, std::nullopt);
    EXPECT_EQ(u.plug, QStringLiteral("cache"));
    EXPECT_TRUE(u.input.isEmpty());
    EXPECT_EQ(u.status, Status::Done);
    EXPECT_TRUE(used(dropped));
    EXPECT_TRUE(requests.isEmpty());
}

// While the plug puts a change back, a second undo of it is refused and the plug runs once.
TEST_F(UndoChange, OverlappingUndosPutTheChangeBackOnce)
{
    struct Case {
        const char* name;
        // Picks which path makes the second attempt; the first always goes through undo_change.
        bool secondThroughTool; // undo_change, else the detail screen's undoEvent
        bool firstFails;
    };
    const std::vector<Case> cases = {
        {"undo_change while held, first succeeds", true, false},
        {"undo_change while held, first fails", true, true},
        {"undoEvent while held, first succeeds", false, false},
        {"undoEvent while held, first fails", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::UndoPlug& data = plug("data");
        data.given.clear();
        data.failure.reset();
        const QUuid id = change(app, QStringLiteral("Dropped a row"));

        data.hold();
        std::optional<MCPToolResult> first;
        auto running = startUndoChange(*undo, changeIdOf(id), app, first);
        // The plug notes the record in `given` before it waits, so a size of 1 means the approval
        // is over and the first undo is now inside the plug.
        ASSERT_TRUE(QTest::qWaitFor([&] { return data.given.size() == 1; }, 10000));
        // Taken while the first undo is running, so the later comparison shows that the second one
        // adds no event.
        const qsizetype eventsBefore = activity->events().size();

        // Started as tasks: a second undo that reached the held plug would never finish.
        std::optional<MCPToolResult> second;
        std::optional<std::optional<QString>> secondEvent;
        auto secondTask = c.secondThroughTool ? startUndoChange(*undo, changeIdOf(id), app, second)
                                              : startUndoEvent(*undo, id, secondEvent);
        ASSERT_TRUE(QTest::qWaitFor([&] { return second || secondEvent; }, 10000)) << "the second undo waits on the plug";
        // The change still counts as done while the first undo is held, so the second undo_change
        // matches it, gets its approval and is refused only at the run itself. That is why the
        // message is the one for nothing to undo, not the one for no match.
        if (c.secondThroughTool)
            EXPECT_EQ(*second, MCPToolResult::error(kNothing));
        else
            EXPECT_EQ(*secondEvent, std::optional<QString>(kNothing));
        EXPECT_EQ(data.given.size(), 1);
        EXPECT_EQ(activity->events().size(), eventsBefore);

        // Set before the release, so that the held call ends with this error once it goes on.
        if (c.firstFails)
            data.failure = QStringLiteral("Lost the connection.");
        data.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return first.has_value(); }, 10000));
        if (c.firstFails) {
            EXPECT_EQ(*first, MCPToolResult::error(QStringLiteral("Lost the connection.")));
            data.failure.reset();
            // A failed undo has to give up its hold on the change, or this retry would be refused
            // as well. The plug's count then reaches 2.
            EXPECT_EQ(QCoro::waitFor(undo->undoEvent(id)), std::nullopt);
            EXPECT_EQ(data.given.size(), 2);
        } else {
            EXPECT_EQ(*first, MCPToolResult::ok(QStringLiteral("Undone: Dropped a row.")));
            // After a success the two paths refuse for different reasons: undo_change no longer
            // finds a matching change, while undoEvent gets the event id directly and finds no
            // unused record.
            EXPECT_EQ(undoChange(changeIdOf(id), app), MCPToolResult::error(noMatch(changeIdOf(id))));
            EXPECT_EQ(QCoro::waitFor(undo->undoEvent(id)), std::optional<QString>(kNothing));
            EXPECT_EQ(data.given.size(), 1);
        }
        EXPECT_TRUE(used(id));
    }
}

// An undo_change that arrives before the day files have loaded still finds its change.
TEST_F(UndoChange, RightAfterAStartTheDayFilesAreAwaited)
{
    const QUuid id = change(app, QStringLiteral("early"));
    // The old log is flushed first, so the change is on disk, but the new log may not have read it
    // yet. The undo has to wait for that load before it looks for a match.
    open(false);
    EXPECT_EQ(undoChange(changeIdOf(id), app), MCPToolResult::ok(QStringLiteral("Undone: early.")));
}

// After a restart the events come back from the day files as done, the records from the store.
TEST_F(UndoChange, AfterARestart)
{
    const QUuid kept = change(app, QStringLiteral("kept"));
    const QUuid undone = change(app, QStringLiteral("undone"));
    ASSERT_FALSE(undoChange(changeIdOf(undone), app).isError);

    open();
    ASSERT_TRUE(eventOf(undone).has_value());
    // The Undone status is kept only in memory, as the change's line in the day file is not
    // rewritten. After a restart the used record is all that marks this change as put back, so
    // matching has to look at the record as well as the status.
    EXPECT_EQ(eventOf(undone)->status, Status::Done);
    EXPECT_EQ(undoChange(changeIdOf(undone), app), MCPToolResult::error(noMatch(changeIdOf(undone))));
    plug("data").given.clear();
    EXPECT_EQ(undoChange(changeIdOf(kept), app), MCPToolResult::ok(QStringLiteral("Undone: kept.")));
    ASSERT_EQ(plug("data").given.size(), 1);
    EXPECT_EQ(plug("data").given[0].id, records[kept].id);

    open();
    // Both events are listed as done again after this second restart, but both records are used,
    // so "last" has nothing to pick.
    EXPECT_EQ(undoChange(QStringLiteral("last"), app), MCPToolResult::error(noMatch(QStringLiteral("last"))));
}

// undo_change as AI apps reach it: through the hub's pipeline, after a change made there.
TEST(UndoChangeHub, ThroughThePipeline)
{
    // Declared first so that it is destroyed last, after the store, the log and the hub that work
    // in it.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto backend = std::make_shared<MemorySecretBackend>();
    Keychain::setBackend(backend);
    Keychain::setClock([] { return kNow; });

    test::CallLog calls;
    Store store(Store::Options{folder.path(), [] { return kNow; }, nullptr, [] { return std::optional<bool>(false); }});
    ActivityLog activity(ActivityLog::Options{folder.filePath(QStringLiteral("Activity")), [] { return kNow; }, QTimeZone::utc()});
    // The timer callback is thrown away, so no request can time out here; the presenter's answer
    // is the only way one ends.
    ApprovalCenter center(ApprovalCenter::Options{
        .now = [] { return kNow; },
        .startTimer = [](std::chrono::milliseconds, std::function<void()>) {},
    });
    // Answers with "always" so that the check on the store's rules near the end means something:
    // such an answer to an undo must not leave a rule behind.
    center.presenter = [&center](const ApprovalRequest& request) {
        const QUuid id = request.id;
        QMetaObject::invokeMethod(
            &center, [&center, id] { center.resolve(id, ApprovalAnswer::approveAlways(QStringLiteral("You"))); },
            Qt::QueuedConnection);
    };
    UndoStore undoStore(UndoStore::Options{folder.filePath(QStringLiteral("Undo")), [] { return kNow; }});
    QCoro::waitFor(undoStore.load());
    const std::unique_ptr<UndoRecords> undoRecords = UndoRecords::over(undoStore);

    // A plain pointer to a plug that the hub owns, filled in by the factory below. It may be read
    // only while the hub exists.
    test::UndoPlug* data = nullptr;
    Hub::Options options;
    options.store = &store;
    options.approvalCenter = &center;
    options.activity = &activity;
    options.undoRecords = undoRecords.get();
    options.undoStore = &undoStore;
    options.now = [] { return kNow; };
    options.calendar = Calendar{QTimeZone::utc(), QLocale::c()};
    options.startTimer = [](std::chrono::milliseconds, std::function<void()>) {};
    options.plugFactory = [&](const QString& id, Store&) -> std::unique_ptr<Plug> {
        if (id != QLatin1String("data"))
            return std::make_unique<test::FakePlug>(id, QList<ToolSpec>{});
        auto made = std::make_unique<test::UndoPlug>(
            id, calls, QList<ToolSpec>{test::tool(QStringLiteral("fake_write"), QStringLiteral("data"))}, &activity);
        test::ToolScript write;
        write.risk = Risk::Write;
        write.connection = Connection::make(QStringLiteral("dev-db"), ConnectionKind::Postgres);
        write.connection->tier = Tier::Dev; // allowed without asking
        write.returnsUndo = true;
        made->scripts.insert(QStringLiteral("fake_write"), write);
        data = made.get();
        return made;
    };
    // Declared after the objects whose addresses it was given, so it is destroyed before them.
    Hub hub(std::move(options));
    QCoreApplication::processEvents();
    const MCPClient app{QStringLiteral("Fake App"), QStringLiteral("1.0"), QStringLiteral("/opt/fake/app"),
                        MCPClient::Transport::Stdio};

    // Each change id, as the app may send it, undoes the change just made.
    const std::vector<QJsonValue> changeIDs = {QStringLiteral(" LAST "), QStringLiteral("   "), QJsonValue()};
    for (const QJsonValue& changeID : changeIDs) {
        SCOPED_TRACE(changeID.toString().toStdString());
        const MCPToolResult made = QCoro::waitFor(hub.callTool(QStringLiteral("fake_write"), {}, app));
        ASSERT_FALSE(made.isError) << made.text.toStdString();
        const QUuid eventID = activity.events().first().id;
        // The id at the end of the reply is what an app sends back to undo this change, so it must
        // be the short form of the event's id.
        EXPECT_TRUE(made.text.endsWith(QStringLiteral("(change id: ") + changeIdOf(eventID) + QStringLiteral(")")));

        QJsonObject arguments;
        if (!changeID.isNull())
            arguments.insert(QStringLiteral("change_id"), changeID);
        EXPECT_EQ(QCoro::waitFor(hub.callTool(QStringLiteral("undo_change"), arguments, app)),
                  MCPToolResult::ok(QStringLiteral("Undone: after.")));
        EXPECT_EQ(activity.event(eventID)->status, Status::Undone);
        EXPECT_EQ(QCoro::waitFor(hub.undoEvent(eventID)), std::optional<QString>(kNothing));
    }
    // One call for each of the three change ids; the repeated undoEvent calls were refused before
    // reaching the plug.
    EXPECT_EQ(data->given.size(), 3);
    EXPECT_TRUE(store.rules().isEmpty()) << "an always answer to an undo adds no rule";
    // With no argument the error still quotes "last", so the default is filled in before the
    // search. All three changes have been undone, so nothing matches.
    EXPECT_EQ(QCoro::waitFor(hub.callTool(QStringLiteral("undo_change"), {}, app)),
              MCPToolResult::error(noMatch(QStringLiteral("last"))));

    // Writes are completed before the keychain backend they may need is taken away and the folder
    // is deleted.
    QCoro::waitFor(undoStore.flush());
    Keychain::setBackend(nullptr);
    Keychain::setClock(nullptr);
}

} // namespace
} // namespace tmk
