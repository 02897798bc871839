/*
 * Checks how approval requests are presented, answered, timed out and denied, with the clock,
 * timers, settings and owner prompt all played by the fixture. A test starts a request, drives it
 * through answer, resolve, denyAll or a recorded timer, and then reads the shared result that
 * fills in when the caller resumes. No real time passes: a timer fires only when a test calls it,
 * and an owner prompt stays open until a test finishes it. The center reads the settings through
 * callbacks, so a test can change them while a request waits.
 */
#include "safety/ApprovalCenter.h"
#include "support/OwnerPrompt.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <coroutine>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the global namespace,
// where QString lives. The overload for ApprovalAnswer is in tmk for the same reason.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace tmk {

void PrintTo(const ApprovalAnswer& answer, std::ostream* out)
{
    // Indexed by the numeric value of the answer's kind, so the names must keep the order of that
    // enum.
    static const char* kinds[] = {"approve", "approveAlways", "deny"};
    *out << kinds[int(answer.kind)] << "(\"" << answer.text.toStdString() << "\")";
}

} // namespace tmk

using tmk::ApprovalAnswer;
using tmk::ApprovalRequest;
using tmk::OwnerCheck;
using tmk::Risk;
using tmk::TimeoutOutcome;

namespace {

using Result = std::shared_ptr<std::optional<ApprovalAnswer>>;

using tmk::test::OwnerPrompt;

// The fixture has the same name as the class under test, so the tests write tmk::ApprovalCenter
// when they mean the class.
class ApprovalCenter : public ::testing::Test {
protected:
    // A timer the center asked for, kept instead of run. Settling a request does not remove its
    // entry, which lets a test fire a timer that has gone stale.
    struct Timer {
        std::chrono::milliseconds delay;
        std::function<void()> fire;
    };

    // The callbacks capture the fixture and read its members on each call, so assigning to now,
    // outcome or approvalTimeout takes effect at once.
    ApprovalCenter()
        : center(tmk::ApprovalCenter::Options{
              .now = [this] { return now; },
              .startTimer = [this](std::chrono::milliseconds delay,
                                   std::function<void()> fire) { timers.push_back({delay, std::move(fire)}); },
              .timeoutOutcome = [this] { return outcome; },
              .approvalTimeout = [this] { return approvalTimeout; },
              .confirmOwner = [this](QString reason) { return confirmOwner(std::move(reason)); },
          })
    {
        // By default these two hooks just record ids. A test that installs its own dismisser or
        // onRetire loses that record unless it keeps it up itself.
        center.dismisser = [this](const QUuid& id) { dismissed.push_back(id); };
        center.onRetire = [this](const QUuid& id) { retired.push_back(id); };
    }

    ~ApprovalCenter() override
    {
        // No caller is left suspended when a test ends; the hooks may point at a test's locals.
        center.presenter = nullptr;
        center.dismisser = nullptr;
        center.onPublish = nullptr;
        center.onRetire = nullptr;
        // This has to follow the clearing of the hooks, because denying a request would otherwise
        // call them.
        center.denyAll(QStringLiteral("test over"));
        // A prompt still open holds a suspended confirmOwner call. Cancelling it lets that call
        // run to its end, and the check on result leaves prompts that a test has already finished
        // alone.
        for (const auto& prompt : prompts)
            if (!prompt->result)
                prompt->finish(OwnerCheck::cancelled());
    }

    // Stands in for the system's owner check: it records the prompt, then suspends until the test
    // calls finish on it.
    QCoro::Task<OwnerCheck> confirmOwner(QString reason)
    {
        auto prompt = std::make_shared<OwnerPrompt>();
        prompt->reason = reason;
        prompts.push_back(prompt);
        // Wait gets a raw pointer, which stays valid because the coroutine holds its own shared
        // pointer, even after a test clears prompts.
        const OwnerCheck check = co_await OwnerPrompt::Wait{prompt.get()};
        co_return check;
    }

    // Each request gets a fresh id and a deadline 120 seconds after the fixture's clock, so its
    // timer delay is exactly 120000 ms unless the test changes the deadline or the clock.
    ApprovalRequest makeRequest(Risk risk = Risk::Write, bool requireAuth = false, QString title = QStringLiteral("Update 1 row in Orders"))
    {
        ApprovalRequest request;
        request.id = QUuid::createUuid();
        request.clientName = QStringLiteral("Claude Code");
        request.clientKey = QStringLiteral("/usr/bin/claude");
        request.tool = QStringLiteral("db_exec");
        request.plug = QStringLiteral("data");
        request.title = std::move(title);
        request.risk = risk;
        request.requireAuth = requireAuth;
        request.createdAt = now;
        request.deadline = now.addSecs(120);
        return request;
    }

    // Copies the answer out of the task once the caller resumes. Both parameters are taken by
    // value, so they live in the coroutine for as long as it waits.
    static QCoro::Task<> collect(QCoro::Task<ApprovalAnswer> task, Result out)
    {
        *out = co_await std::move(task);
    }

    // Starts a request; the result fills in when the caller resumes.
    Result start(const ApprovalRequest& request)
    {
        Result out = std::make_shared<std::optional<ApprovalAnswer>>();
        // A QCoro task starts running when it is created, so the request has been handed to the
        // center by the time start returns. If it was answered on the way, the result is already
        // filled.
        running.push_back(collect(center.request(request), out));
        return out;
    }

    // Asks the center afresh on each call, so hooks can use it to see the list as it stands at
    // that moment.
    bool isPending(const QUuid& id) const
    {
        for (const ApprovalRequest& request : center.pending())
            if (request.id == id)
                return true;
        return false;
    }

    QDateTime now = QDateTime(QDate(2027, 3, 1), QTime(9, 30), Qt::UTC);
    TimeoutOutcome outcome = TimeoutOutcome::Decline;
    double approvalTimeout = 120;
    // Timers are appended in the order they were asked for, so index 0 is the oldest since the
    // last clear.
    std::vector<Timer> timers;
    std::vector<std::shared_ptr<OwnerPrompt>> prompts;
    std::vector<QUuid> dismissed;
    std::vector<QUuid> retired;
    // Declared after the members its callbacks use, so it is built after them and destroyed before
    // them.
    tmk::ApprovalCenter center;
    std::vector<QCoro::Task<>> running;
};

// The two answers a time-out can give: a denial with a fixed text, or an approval under a fixed
// name.
const ApprovalAnswer deniedInTime = ApprovalAnswer::deny(tmk::ApprovalCenter::timeoutDeniedText);
const ApprovalAnswer approvedInTime = ApprovalAnswer::approve(tmk::ApprovalCenter::timeoutApprovedBy);

TEST_F(ApprovalCenter, FirstAnswerWins)
{
    const ApprovalRequest request = makeRequest();
    const Result result = start(request);
    ASSERT_EQ(center.pending().size(), 1);
    EXPECT_FALSE(result->has_value());

    // The request does not require the owner check, so no prompt opens and this wait ends without
    // further help from the test.
    QCoro::waitFor(center.answer(request.id, ApprovalAnswer::approve(QStringLiteral("You on computer"))));
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(**result, ApprovalAnswer::approve(QStringLiteral("You on computer")));
    EXPECT_TRUE(center.pending().isEmpty());

    // Later answers from any surface, and the time-out, change nothing and fire no hook.
    QCoro::waitFor(center.answer(request.id, ApprovalAnswer::deny(QStringLiteral("Declined from a notification"))));
    center.resolve(request.id, ApprovalAnswer::approveAlways(QStringLiteral("iPhone")));
    ASSERT_EQ(timers.size(), 1u);
    // The timer is still recorded after the answer, so firing it here plays a time-out that comes
    // too late.
    timers[0].fire();
    EXPECT_EQ(**result, ApprovalAnswer::approve(QStringLiteral("You on computer")));
    EXPECT_EQ(dismissed, std::vector<QUuid>{request.id});
    EXPECT_EQ(retired, std::vector<QUuid>{request.id});

    // An answer for an id that never waited leaves another request alone.
    const ApprovalRequest other = makeRequest();
    const Result otherResult = start(other);
    QCoro::waitFor(center.answer(QUuid::createUuid(), ApprovalAnswer::deny(QStringLiteral("no"))));
    center.resolve(QUuid::createUuid(), ApprovalAnswer::deny(QStringLiteral("no")));
    EXPECT_TRUE(isPending(other.id));
    EXPECT_FALSE(otherResult->has_value());
    // Still the one dismissal from the first request: answers for unknown ids fire no hook.
    EXPECT_EQ(dismissed.size(), 1u);
}

TEST_F(ApprovalCenter, ReusedPendingIdIsDeniedAndFirstKept)
{
    int presented = 0;
    center.presenter = [&](const ApprovalRequest&) { ++presented; };
    const ApprovalRequest first = makeRequest();
    const Result firstResult = start(first);

    ApprovalRequest again = makeRequest();
    again.id = first.id;
    const Result againResult = start(again);
    // The second caller is denied at once instead of waiting. Two waiting callers under one id
    // could not be told apart by an answer.
    ASSERT_TRUE(againResult->has_value());
    EXPECT_EQ(**againResult, ApprovalAnswer::deny(tmk::ApprovalCenter::alreadyWaitingText));
    EXPECT_EQ(presented, 1);
    ASSERT_EQ(center.pending().size(), 1);
    EXPECT_EQ(center.pending().first(), first);
    // Dismissing by id here would take away the first request, which still waits under that same
    // id.
    EXPECT_TRUE(dismissed.empty());

    // The answer still reaches the first caller, so the refused duplicate has not taken its place.
    center.resolve(first.id, ApprovalAnswer::approve(QStringLiteral("You")));
    EXPECT_EQ(**firstResult, ApprovalAnswer::approve(QStringLiteral("You")));
}

TEST_F(ApprovalCenter, AStaleTimerLeavesANewRequestOfTheSameIdAlone)
{
    // Both runs fire the stale timer first. They differ in how the second request is then settled,
    // to show that it still works either way.
    for (const bool byOwnTimer : {false, true}) {
        SCOPED_TRACE(byOwnTimer ? "settled by its own timer" : "settled by its own answer");
        timers.clear();
        const ApprovalRequest first = makeRequest();
        const Result firstResult = start(first);
        center.resolve(first.id, ApprovalAnswer::approve(QStringLiteral("You")));
        ASSERT_TRUE(firstResult->has_value());

        ApprovalRequest again = makeRequest(Risk::Write, false, QStringLiteral("Update 2 rows in Orders"));
        again.id = first.id;
        const Result againResult = start(again);
        // The first request's timer stays at index 0 after its answer, and the second request's
        // timer is at index 1.
        ASSERT_EQ(timers.size(), 2u);
        // The id matches a waiting request, but the timer belongs to the settled one. A time-out
        // that went by id alone would deny the new request here.
        timers[0].fire();
        EXPECT_TRUE(isPending(again.id));
        EXPECT_FALSE(againResult->has_value());

        if (byOwnTimer) {
            timers[1].fire();
            ASSERT_TRUE(againResult->has_value());
            EXPECT_EQ(**againResult, deniedInTime);
        } else {
            QCoro::waitFor(center.answer(again.id, ApprovalAnswer::deny(QStringLiteral("Declined"))));
            ASSERT_TRUE(againResult->has_value());
            EXPECT_EQ(**againResult, ApprovalAnswer::deny(QStringLiteral("Declined")));
        }
        EXPECT_FALSE(isPending(again.id));
        // The first caller's answer is not overwritten by what happens to the later request with
        // its id.
        EXPECT_EQ(**firstResult, ApprovalAnswer::approve(QStringLiteral("You")));
    }
}

TEST_F(ApprovalCenter, HookOrder)
{
    std::vector<QString> calls;
    std::optional<QUuid> current;
    Result result;
    // Writes one line per hook call with the hook's name, whether the id is the current one,
    // whether it is still pending and whether the caller has resumed. "dismiss id gone waiting"
    // thus means the request has left the list but its caller has not yet run on.
    auto record = [&](const char* hook, const QUuid& id) {
        calls.push_back(QStringLiteral("%1 %2 %3 %4")
                            .arg(QLatin1String(hook))
                            .arg(id == current ? QStringLiteral("id") : QStringLiteral("other"))
                            .arg(isPending(id) ? QStringLiteral("pending") : QStringLiteral("gone"))
                            .arg(result && result->has_value() ? QStringLiteral("resumed") : QStringLiteral("waiting")));
    };
    center.presenter = [&](const ApprovalRequest& r) { record("present", r.id); };
    center.onPublish = [&](const ApprovalRequest& r) { record("publish", r.id); };
    center.dismisser = [&](const QUuid& id) { record("dismiss", id); };
    center.onRetire = [&](const QUuid& id) { record("retire", id); };

    const ApprovalRequest request = makeRequest();
    // Set before start, because the presenter and onPublish already run inside it.
    current = request.id;
    // While start runs, result is still null. That is why record tests the pointer first and
    // reports such a caller as waiting.
    result = start(request);
    center.resolve(request.id, ApprovalAnswer::deny(QStringLiteral("Declined from the tray")));

    // A surface must find the request pending when it is shown, and must no longer find it when
    // told to dismiss it. Both closing hooks run before the caller resumes.
    const std::vector<QString> expected{
        QStringLiteral("present id pending waiting"),
        QStringLiteral("publish id pending waiting"),
        QStringLiteral("dismiss id gone waiting"),
        QStringLiteral("retire id gone waiting"),
    };
    EXPECT_EQ(calls, expected);
    ASSERT_TRUE(result->has_value());

    // Hooks are read when used: one cleared meanwhile is skipped, one replaced is the new one.
    calls.clear();
    center.presenter = nullptr;
    center.onRetire = [&](const QUuid& id) { record("retire-new", id); };
    const ApprovalRequest second = makeRequest();
    current = second.id;
    // Without this, the first request's filled result would still be in place while start runs,
    // and the publish line would say "resumed".
    result.reset();
    result = start(second);
    center.resolve(second.id, ApprovalAnswer::deny(QStringLiteral("no")));
    // No "present" line, as that hook was cleared.
    const std::vector<QString> expectedSecond{
        QStringLiteral("publish id pending waiting"),
        QStringLiteral("dismiss id gone waiting"),
        QStringLiteral("retire-new id gone waiting"),
    };
    EXPECT_EQ(calls, expectedSecond);
}

TEST_F(ApprovalCenter, PresenterThatAnswersAtOnce)
{
    // A scripted surface answers from inside the presenter, before the caller has suspended.
    center.presenter = [&](const ApprovalRequest& r) {
        (void)center.answer(r.id, ApprovalAnswer::approve(QStringLiteral("Test approver")));
    };
    const ApprovalRequest request = makeRequest();
    const Result result = start(request);
    // The answer arrived before the caller could wait for it, and it must be kept, not lost.
    // Otherwise the caller would stay suspended with nothing left to wake it.
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(**result, ApprovalAnswer::approve(QStringLiteral("Test approver")));
    EXPECT_TRUE(center.pending().isEmpty());
}

TEST_F(ApprovalCenter, PastDeadlineTimesOutAfterFiveSeconds)
{
    ApprovalRequest request = makeRequest();
    // The deadline is 09:29:30 and the clock stands at 09:30:00, so the time left is -30 seconds.
    // The wait is raised to 5000 ms, which still leaves a moment to answer.
    request.deadline = now.addSecs(-30);
    const Result result = start(request);
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].delay, std::chrono::milliseconds(5000));
    EXPECT_FALSE(result->has_value());
    now = now.addSecs(5);
    timers[0].fire();
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(**result, deniedInTime);
    EXPECT_EQ(dismissed, std::vector<QUuid>{request.id});

    // The setting counts as it stands when the time-out fires, not when the request was made.
    const ApprovalRequest later = makeRequest();
    const Result laterResult = start(later);
    ASSERT_EQ(timers.size(), 2u);
    // The clock now stands at 09:30:05 and makeRequest counts from there, so the full 120 seconds
    // remain.
    EXPECT_EQ(timers[1].delay, std::chrono::milliseconds(120000));
    outcome = TimeoutOutcome::Approve;
    timers[1].fire();
    EXPECT_EQ(**laterResult, approvedInTime);
}

// Covers every mix of two outcomes, three risks and the owner check on or off, twelve rows in all.
TEST_F(ApprovalCenter, TimeoutAnswerTable)
{
    struct Row {
        TimeoutOutcome outcome;
        Risk risk;
        bool requireAuth;
        ApprovalAnswer expected;
    };
    // A time-out approves only when the setting says so, the risk is below Destructive and no
    // owner check is required. Each other mix is denied.
    const std::vector<Row> rows{
        {TimeoutOutcome::Approve, Risk::Read, false, approvedInTime},
        {TimeoutOutcome::Approve, Risk::Write, false, approvedInTime},
        {TimeoutOutcome::Approve, Risk::Destructive, false, deniedInTime},
        {TimeoutOutcome::Approve, Risk::Read, true, deniedInTime},
        {TimeoutOutcome::Approve, Risk::Write, true, deniedInTime},
        {TimeoutOutcome::Approve, Risk::Destructive, true, deniedInTime},
        {TimeoutOutcome::Decline, Risk::Read, false, deniedInTime},
        {TimeoutOutcome::Decline, Risk::Write, false, deniedInTime},
        {TimeoutOutcome::Decline, Risk::Destructive, false, deniedInTime},
        {TimeoutOutcome::Decline, Risk::Read, true, deniedInTime},
        {TimeoutOutcome::Decline, Risk::Write, true, deniedInTime},
        {TimeoutOutcome::Decline, Risk::Destructive, true, deniedInTime},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "outcome " << rawValue(row.outcome).toStdString() << ", risk "
                                        << int(row.risk) << ", requireAuth " << row.requireAuth);
        outcome = row.outcome;
        // Drops the timer of the row before, so index 0 belongs to this row's request.
        timers.clear();
        const Result result = start(makeRequest(row.risk, row.requireAuth));
        ASSERT_EQ(timers.size(), 1u);
        timers[0].fire();
        ASSERT_TRUE(result->has_value());
        EXPECT_EQ(**result, row.expected);
    }
    EXPECT_TRUE(center.pending().isEmpty());
}

TEST_F(ApprovalCenter, OwnerConfirmsApprovals)
{
    struct Row {
        const char* name;
        ApprovalAnswer answer;
    };
    const std::vector<Row> rows{
        {"approve", ApprovalAnswer::approve(QStringLiteral("You on computer"))},
        {"always", ApprovalAnswer::approveAlways(QStringLiteral("You on computer"))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        prompts.clear();
        const ApprovalRequest request = makeRequest(Risk::Destructive, true, QStringLiteral("DROP TABLE Orders on Prod-DB"));
        const Result result = start(request);
        // Runs up to the owner prompt and suspends there. Waiting for it before the prompt is
        // finished would never end.
        auto answering = center.answer(request.id, row.answer);
        ASSERT_EQ(prompts.size(), 1u);
        // The reason is "approve " followed by the request's title in lower case.
        EXPECT_EQ(prompts[0]->reason, QStringLiteral("approve drop table orders on prod-db"));
        // Until the owner confirms, the approval has no effect: the request stays in the list and
        // the caller stays suspended.
        EXPECT_TRUE(isPending(request.id));
        EXPECT_FALSE(result->has_value());
        prompts[0]->finish(OwnerCheck::confirmed());
        QCoro::waitFor(answering);
        ASSERT_TRUE(result->has_value());
        // The confirmed answer is passed on unchanged, so approveAlways is not reduced to a plain
        // approval.
        EXPECT_EQ(**result, row.answer);
    }
}

TEST_F(ApprovalCenter, OwnerCancelLeavesRequestAnswerable)
{
    const ApprovalRequest request = makeRequest(Risk::Write, true);
    const Result result = start(request);
    auto first = center.answer(request.id, ApprovalAnswer::approve(QStringLiteral("You")));
    ASSERT_EQ(prompts.size(), 1u);
    // Cancelling ends only this attempt to answer. The request neither settles nor leaves the
    // surfaces that show it.
    prompts[0]->finish(OwnerCheck::cancelled());
    QCoro::waitFor(first);
    EXPECT_TRUE(isPending(request.id));
    EXPECT_FALSE(result->has_value());
    EXPECT_TRUE(dismissed.empty());

    auto second = center.answer(request.id, ApprovalAnswer::approve(QStringLiteral("You")));
    // The second approval opens a prompt of its own, so a cancelled check is not reused.
    ASSERT_EQ(prompts.size(), 2u);
    prompts[1]->finish(OwnerCheck::confirmed());
    QCoro::waitFor(second);
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(**result, ApprovalAnswer::approve(QStringLiteral("You")));
}

TEST_F(ApprovalCenter, OwnerFailureDenies)
{
    const ApprovalRequest request = makeRequest(Risk::Write, true);
    const Result result = start(request);
    auto answering = center.answer(request.id, ApprovalAnswer::approve(QStringLiteral("You")));
    ASSERT_EQ(prompts.size(), 1u);
    // Unlike a cancel, a failed check settles the request: the caller is denied and the failure's
    // text is added to the reason.
    prompts[0]->finish(OwnerCheck::failed(QStringLiteral("x")));
    QCoro::waitFor(answering);
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(**result, ApprovalAnswer::deny(QStringLiteral("Could not confirm it was you: x")));
}

TEST_F(ApprovalCenter, DenialsAndRelayAnswersSkipOwnerCheck)
{
    const ApprovalRequest declined = makeRequest(Risk::Destructive, true);
    const Result declinedResult = start(declined);
    // The request requires the owner check, yet a denial goes through without a prompt, since it
    // permits nothing.
    QCoro::waitFor(center.answer(declined.id, ApprovalAnswer::deny(QStringLiteral("Declined from a notification"))));
    EXPECT_EQ(**declinedResult, ApprovalAnswer::deny(QStringLiteral("Declined from a notification")));

    // The phone relay has verified its signed answer itself and resolves directly.
    const ApprovalRequest fromPhone = makeRequest(Risk::Destructive, true);
    const Result phoneResult = start(fromPhone);
    // resolve settles a request without asking the owner, even for a destructive one. Code that
    // calls it must have checked the answer beforehand.
    center.resolve(fromPhone.id, ApprovalAnswer::approve(QStringLiteral("iPhone")));
    EXPECT_EQ(**phoneResult, ApprovalAnswer::approve(QStringLiteral("iPhone")));
    EXPECT_TRUE(prompts.empty());
}

TEST_F(ApprovalCenter, TimeoutWhilePromptOpenWins)
{
    outcome = TimeoutOutcome::Approve; // still denied: requireAuth
    const ApprovalRequest request = makeRequest(Risk::Write, true);
    const Result result = start(request);
    auto answering = center.answer(request.id, ApprovalAnswer::approve(QStringLiteral("You")));
    ASSERT_EQ(prompts.size(), 1u);
    ASSERT_EQ(timers.size(), 1u);
    // The request times out while the approval is still waiting on its prompt. The time-out takes
    // effect right away and does not wait for the prompt to close.
    timers[0].fire();
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(**result, deniedInTime);

    // The owner's confirmation now comes for a request that is gone. It must neither change the
    // denial nor run the hooks a second time, as the counts below check.
    prompts[0]->finish(OwnerCheck::confirmed());
    QCoro::waitFor(answering);
    EXPECT_EQ(**result, deniedInTime);
    EXPECT_EQ(dismissed.size(), 1u);
    EXPECT_EQ(retired.size(), 1u);
}

TEST_F(ApprovalCenter, DenyAllInListOrder)
{
    // The second request requires the owner check, which shows that denyAll settles such requests
    // too without a prompt being finished.
    std::vector<ApprovalRequest> requests{makeRequest(), makeRequest(Risk::Destructive, true), makeRequest(Risk::Read)};
    std::vector<Result> results;
    for (const ApprovalRequest& request : requests)
        results.push_back(start(request));
    // A caller that asks again as soon as it is denied: its new request is not in the snapshot.
    std::optional<ApprovalRequest> retry;
    Result retryResult;
    // This replaces the fixture's hook, so it has to record the ids itself. It starts a new
    // request while denyAll is still at work, and the test on retry keeps that to one.
    center.dismisser = [&](const QUuid& id) {
        dismissed.push_back(id);
        if (!retry) {
            retry = makeRequest();
            retryResult = start(*retry);
        }
    };

    center.denyAll(QStringLiteral("Tandemark quit."));

    // Ids are expected in the order the requests were started, with the retry's id in neither
    // list.
    const std::vector<QUuid> order{requests[0].id, requests[1].id, requests[2].id};
    EXPECT_EQ(dismissed, order);
    EXPECT_EQ(retired, order);
    for (const Result& result : results) {
        ASSERT_TRUE(result->has_value());
        EXPECT_EQ(**result, ApprovalAnswer::deny(QStringLiteral("Tandemark quit.")));
    }
    // Only the retry is left, still waiting. The fixture's destructor denies it later, after
    // clearing the dismisser that refers to this test's locals.
    ASSERT_EQ(center.pending().size(), 1);
    EXPECT_EQ(center.pending().first().id, retry->id);
    EXPECT_FALSE(retryResult->has_value());
}

TEST_F(ApprovalCenter, WaitsForStoredTimeouts)
{
    struct Row {
        double approvalTimeout;
        qint64 waitMs;
    };
    // NaN and infinity fall back to 120 seconds, values under 5 seconds are raised to 5, and
    // values over an hour are cut to 3600: -5 gives 5000 ms and 1e12 gives 3600000 ms. In between,
    // a value passes through, so 30 gives 30000 ms.
    const std::vector<Row> rows{
        {std::numeric_limits<double>::quiet_NaN(), 120000},
        {std::numeric_limits<double>::infinity(), 120000},
        {0, 5000},
        {-5, 5000},
        {1e12, 3600000},
        {30, 30000},
        {3600, 3600000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "approvalTimeout " << row.approvalTimeout);
        approvalTimeout = row.approvalTimeout;
        timers.clear();
        ApprovalRequest request = makeRequest();
        // The setting goes the whole way here: deadlineFromNow turns it into a deadline, and start
        // turns that into the timer's delay.
        request.deadline = center.deadlineFromNow();
        ASSERT_TRUE(request.deadline.isValid());
        // The result is not needed. These requests stay pending until the fixture's destructor
        // denies them.
        start(request);
        ASSERT_EQ(timers.size(), 1u);
        EXPECT_EQ(timers[0].delay.count(), row.waitMs);
    }
    // However the deadline came about, a timer never gets more than an hour.
    EXPECT_EQ(tmk::ApprovalCenter::waitUntil(now.addYears(300), now), std::chrono::milliseconds(3600000));
    // An invalid deadline gets the shortest wait, not an endless one.
    EXPECT_EQ(tmk::ApprovalCenter::waitUntil(QDateTime(), now), std::chrono::milliseconds(5000));
}

} // namespace
