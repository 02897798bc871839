// Quitting with tool calls in flight: calls waiting for an answer get the quit denial, calls in
// their plug's run are waited for within the quit budget and recorded, and one still running when
// the budget is spent is finished as failed, once, whatever it does later.
#include "activity/ActivityLog.h"
#include "hub/Hub.h"
#include "safety/ApprovalCenter.h"
#include "state/Store.h"
#include "support/FakeNotifications.h"
#include "support/HubFakes.h"
#include "support/MemoryUndoRecords.h"

#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tmk {
namespace {

using namespace std::chrono_literals;
using Status = ActivityEvent::Status;

// One fixed instant serves as the clock of the store, the log, the approval center and the hub, so
// recorded times do not depend on when the test runs.
const QDateTime kNow(QDate(2026, 3, 4), QTime(10, 0), Qt::UTC);

// "hold": a read whose run lasts until the test lets it go and returns an undo record;
// "change": a write, which on prod waits for the user.
class HoldingPlug : public Plug {
public:
    // Every held run polls this one flag, so setting it once ends them all.
    bool release = false;
    int started = 0;
    // Counted after the loop and with no suspension before co_return, so once a test sees it
    // change, the run has already produced its output.
    int ended = 0;

    QString id() const override { return QStringLiteral("data"); }
    QList<ToolSpec> tools() const override { return {test::tool(QStringLiteral("hold"), id()), test::tool(QStringLiteral("change"), id())}; }
    QCoro::Task<Prepared> prepare(QString tool, QJsonObject, MCPClient) override
    {
        Prepared prepared;
        prepared.title = tool;
        prepared.connection = Connection::make(QStringLiteral("prod-db"), ConnectionKind::Postgres);
        prepared.connection->tier = Tier::Prod;
        // A read on prod starts without asking, while a write there becomes a pending approval.
        // That difference puts "hold" calls in their run and "change" calls in the queue.
        prepared.risk = tool == QLatin1String("hold") ? Risk::Read : Risk::Write;
        // The captured this lives in the closure, not in the coroutine frame, so both the function
        // object and the plug must outlive a suspended run.
        prepared.run = [this](ToolContext) -> QCoro::Task<RunOutput> {
            ++started;
            // Sleeping hands control back to the event loop. A blocking wait here would also stop
            // the quit, its budget and the other calls, which need the same thread.
            while (!release)
                co_await QCoro::sleepFor(2ms);
            ++ended;
            RunOutput output;
            output.result = MCPToolResult::ok(QStringLiteral("held and done"));
            UndoRecord record;
            record.summary = QStringLiteral("after");
            output.undo = record;
            co_return output;
        };
        co_return prepared;
    }
};

// Member order matters: the folder must exist before the store and the log take paths in it, and
// the hub is declared after the objects it gets pointers to, so it is destroyed before them.
struct World {
    explicit World(std::chrono::milliseconds budget)
        : store(Store::Options{folder.path(), [] { return kNow; }, nullptr, [] { return std::optional<bool>(false); }})
        , activity(ActivityLog::Options{folder.path() + QStringLiteral("/Activity"), [] { return kNow; }, QTimeZone::utc()})
        , center(ApprovalCenter::Options{
              .now = [] { return kNow; },
              .startTimer = [](std::chrono::milliseconds, std::function<void()>) {},
              .approvalTimeout = [] { return 600.0; },
          })
    {
        // Set before the hub is made, so every event the log reports as finished during a test is
        // counted.
        activity.onFinish = [this](const ActivityEvent& event) { finished.append(event); };
        Hub::Options options;
        options.store = &store;
        options.approvalCenter = &center;
        options.activity = &activity;
        options.undoRecords = &undo;
        options.notifier = &notifier;
        options.now = [] { return kNow; };
        // Callbacks given to this timer are dropped. The center's timer does the same, so no
        // approval times out and only the quit can answer a waiting call.
        options.startTimer = [](std::chrono::milliseconds, std::function<void()>) {};
        options.quitBudget = budget;
        options.plugFactory = [this](const QString& id, Store&) -> std::unique_ptr<Plug> {
            if (id == QLatin1String("data")) {
                auto made = std::make_unique<HoldingPlug>();
                // The raw pointer is taken before ownership moves to the hub, so it is good only
                // as long as the hub keeps this plug.
                plug = made.get();
                return made;
            }
            return std::make_unique<test::FakePlug>(id, QList<ToolSpec>{});
        };
        hub = std::make_unique<Hub>(std::move(options));
        QCoreApplication::processEvents();
    }

    // Starts a call and returns without waiting for it. The result slot stays empty until the
    // answer arrives, and it sits in a std::list because the suspended coroutine keeps its
    // address: a vector could move it when the next call is added.
    void call(const QString& tool)
    {
        results.emplace_back();
        tasks.push_back(callInto(*hub, tool, &results.back()));
    }
    static QCoro::Task<> callInto(Hub& hub, QString tool, std::optional<MCPToolResult>* out)
    {
        auto call = hub.callTool(std::move(tool), QJsonObject{}, MCPClient{QStringLiteral("Fake App"), QStringLiteral("1"),
                                                                            QStringLiteral("/opt/fake/app"), MCPClient::Transport::Stdio});
        *out = co_await call;
    }
    int settled() const
    {
        return int(std::count_if(results.begin(), results.end(), [](const auto& r) { return r.has_value(); }));
    }
    // Keeps the order in which the events finished.
    QList<ActivityEvent> finishedWith(Status status) const
    {
        QList<ActivityEvent> out;
        for (const ActivityEvent& e : finished)
            if (e.status == status)
                out.append(e);
        return out;
    }

    QTemporaryDir folder;
    Store store;
    ActivityLog activity;
    ApprovalCenter center;
    test::MemoryUndoRecords undo;
    test::FakeNotifications notifier;
    HoldingPlug* plug = nullptr;
    std::unique_ptr<Hub> hub;
    std::list<std::optional<MCPToolResult>> results;
    std::vector<QCoro::Task<>> tasks;
    QList<ActivityEvent> finished;
};

const QString kQuitDenial = QStringLiteral("The user did not approve this (Tandemark quit.). Nothing was changed. "
                                           "Don't retry the same action; ask the user what they want instead.");

TEST(Quit, WaitingCallsAreDeniedAndRunningOnesFinishAndAreRecorded)
{
    // Ten seconds is longer than the five that qWaitFor waits by default, so the quit can't get
    // past a wait here by running out of budget.
    World world(10s);
    for (int i = 0; i < 3; ++i)
        world.call(QStringLiteral("change"));
    for (int i = 0; i < 2; ++i)
        world.call(QStringLiteral("hold"));
    // Each call must have reached its place, in the queue or in its run, before the quit starts;
    // otherwise the counts below would depend on timing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return world.center.pending().size() == 3 && world.plug->started == 2; }));

    bool done = false;
    // The lambda takes the hub and the flag as parameters, since the closure is a temporary that
    // is gone while the coroutine is still suspended. Captures would dangle.
    auto quitting = [](Hub& hub, bool& flag) -> QCoro::Task<> {
        co_await hub.shutdown();
        flag = true;
    }(*world.hub, done);
    // The waiters are answered at once; the quit itself waits for the running two.
    ASSERT_TRUE(QTest::qWaitFor([&] { return world.settled() == 3; }));
    // Three of the five slots are filled; the empty ones belong to the held runs and are skipped.
    for (const auto& result : world.results) {
        if (result) {
            EXPECT_TRUE(result->isError);
            EXPECT_EQ(result->text, kQuitDenial);
        }
    }
    EXPECT_FALSE(done);
    EXPECT_EQ(world.hub->callsUnderWay(), 2);

    // A call that asks after the quit began is denied without waiting.
    world.call(QStringLiteral("change"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return world.settled() == 4; }));
    EXPECT_EQ(world.results.back()->text, kQuitDenial);
    EXPECT_TRUE(world.center.pending().isEmpty());

    world.plug->release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    // Nothing waits between the quit's end and these checks, so answers, records and undo points
    // must already be there when shutdown returns. Of the six calls, the three waiters and the
    // late one are denied and the two held ones are done.
    EXPECT_EQ(world.settled(), 6);
    EXPECT_EQ(world.finishedWith(Status::Denied).size(), 4);
    const QList<ActivityEvent> ran = world.finishedWith(Status::Done);
    ASSERT_EQ(ran.size(), 2);
    EXPECT_EQ(world.undo.saved.size(), 2) << "their undo points are saved before the quit goes on";
    for (const ActivityEvent& e : ran)
        EXPECT_TRUE(e.undoID.has_value());
}

TEST(Quit, ACallStillRunningWhenTheBudgetIsSpentFailsOnce)
{
    World world(30ms);
    world.call(QStringLiteral("hold"));
    // The call must be inside its run, or the quit would not meet the case under test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return world.plug->started == 1; }));

    bool done = false;
    auto quitting = [](Hub& hub, bool& flag) -> QCoro::Task<> {
        co_await hub.shutdown();
        flag = true;
    }(*world.hub, done);
    // Nothing has released the run yet, so only the spent budget can let the quit finish.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    ASSERT_EQ(world.settled(), 1);
    EXPECT_TRUE(world.results.front()->isError);
    EXPECT_EQ(world.results.front()->text, Hub::quitWhileRunningText);
    ASSERT_EQ(world.finished.size(), 1);
    EXPECT_EQ(world.finished.front().status, Status::Failed);
    EXPECT_EQ(world.finished.front().detail, QStringLiteral("Tandemark quit while this was running."));
    EXPECT_EQ(world.hub->callsUnderWay(), 0);

    // The run ends later: nothing more is recorded and no undo point appears.
    world.plug->release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return world.plug->ended == 1; }));
    // Gives the late result a chance to reach the hub, so the checks below would notice a second
    // record.
    QCoreApplication::processEvents();
    EXPECT_EQ(world.finished.size(), 1);
    EXPECT_TRUE(world.undo.saved.isEmpty());
    // Reads the log itself too, because a changed status need not show up in the count of finished
    // events.
    EXPECT_EQ(world.activity.event(world.finished.front().id)->status, Status::Failed);
}

} // namespace
} // namespace tmk
