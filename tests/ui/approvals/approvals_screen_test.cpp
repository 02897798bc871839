/*
 * Checks the history of approval decisions and the screen that shows it: which events are listed,
 * how their outcome reads, paging, reloading, filter choices, and the cards above the history. The
 * model asks for a time range through a loader from Queries; each call is recorded and suspended
 * as a coroutine until the test answers it by index. That lets a test act between a question and
 * its answer, and see the effect as soon as answer returns. The clock is fixed and in UTC, so the
 * bounds of a range can be compared exactly.
 */
#include "ApprovalFixture.h"

#include "activity/ActivityLog.h"
#include "ui/activity/HistoryFilterBar.h"
#include "ui/approvals/ApprovalsModel.h"
#include "ui/approvals/ApprovalsView.h"
#include "ui/shell/EventRow.h"
#include "ui/shell/Router.h"
#include "ui/shell/Theme.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tmk;
using Decision = ApprovalsModel::Decision;
using Status = ActivityEvent::Status;

namespace {

// The one clock for the log, the model and the sample events, which start a minute before it.
const QDateTime kNow(QDate(2026, 3, 2), QTime(12, 0), QTimeZone::utc());

// Each call makes a new id, so equal arguments still give different events. The asked value
// defaults to true; std::nullopt makes an event that does not say whether anyone was asked.
ActivityEvent decided(Status status, QString approvedBy = {}, QString detail = {}, std::optional<bool> asked = true)
{
    ActivityEvent e;
    e.id = QUuid::createUuid();
    e.clientKey = QStringLiteral("/usr/bin/agent");
    e.clientName = QStringLiteral("Agent");
    e.tool = QStringLiteral("db_exec");
    e.plug = QStringLiteral("data");
    e.title = QStringLiteral("Update a row");
    e.status = status;
    e.startedAt = kNow.addSecs(-60);
    e.approvedBy = std::move(approvedBy);
    e.detail = std::move(detail);
    e.asked = asked;
    return e;
}

TEST(ApprovalsModel, ListedAndOutcome)
{
    struct Row {
        const char* name;
        ActivityEvent event;
        std::vector<Decision> under; // besides All when listed at all
        bool listed;
        QString outcome;
        bool red;
    };
    // The rows take the center's own texts, because only the text tells a time-out from a user's
    // decision: a denial carries it in detail, an approval in approvedBy.
    const QString timeoutDenied = ApprovalCenter::timeoutDeniedText;
    const QString timeoutApproved = ApprovalCenter::timeoutApprovedBy;
    // A finished call with an approver is listed even without an asked value, a denial only when
    // asked is true, and waiting or running calls not at all. Outcome and colour do not depend on
    // listing: the call refused by a rule is unlisted and still reads "Declined" in red.
    const std::vector<Row> rows{
        {"declined by the user", decided(Status::Denied, {}, "Declined by the user"), {Decision::Declined}, true, "Declined", true},
        {"declined by time-out", decided(Status::Denied, {}, timeoutDenied), {Decision::TimedOut}, true, "Timed out", true},
        {"approved by time-out", decided(Status::Done, timeoutApproved), {Decision::TimedOut}, true, timeoutApproved, false},
        {"approved by the user", decided(Status::Done, "You on this computer"), {Decision::Approved}, true, "You on this computer", false},
        {"auto-approved, never asked", decided(Status::Done, "Auto-approve (Quiet hours)", {}, std::nullopt), {Decision::Approved}, true, "Auto-approve (Quiet hours)", false},
        {"refused by a rule, never asked", decided(Status::Denied, {}, "Blocked by a rule", false), {}, false, "Declined", true},
        {"waiting, asked", decided(Status::Waiting, {}, {}, true), {}, false, "", false},
        {"running, approved", decided(Status::Running, "You on this computer"), {}, false, "You on this computer", false},
        {"a missing asked counts as false", decided(Status::Denied, {}, "x", std::nullopt), {}, false, "Declined", true},
        {"\"no answer\" in lower case is not a time-out", decided(Status::Done, "no answer in time"), {Decision::Approved}, true, "no answer in time", false},
        {"a failed approved call", decided(Status::Failed, "You on this computer"), {Decision::Approved}, true, "You on this computer", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ApprovalsModel::isListed(row.event, Decision::All), row.listed);
        for (const Decision d : {Decision::Approved, Decision::Declined, Decision::TimedOut}) {
            // An event must also stay out of the decisions not named in its row, and an unlisted
            // one out of all three.
            const bool expected = row.listed && std::find(row.under.begin(), row.under.end(), d) != row.under.end();
            EXPECT_EQ(ApprovalsModel::isListed(row.event, d), expected) << ApprovalsModel::decisionTitle(d).toStdString();
        }
        EXPECT_EQ(ApprovalsModel::outcomeText(row.event), row.outcome);
        EXPECT_EQ(ApprovalsModel::outcomeIsRed(row.event), row.red);
    }
}

// Range queries that the test answers when it wants to.
struct Queries {
    struct Query {
        QDateTime from, to;
        QList<ActivityEvent> answer;
        // Empty until the coroutine suspends, and emptied again when it is resumed, so one
        // suspension is resumed at most once.
        std::coroutine_handle<> caller;
        bool answered = false;
    };
    // Suspends the loader's coroutine and leaves its handle in the query for answer to find. The
    // plain pointer stays valid because the waiting coroutine holds a shared_ptr to the same
    // query.
    struct Wait {
        Query* q;
        bool await_ready() const noexcept { return q->answered; }
        void await_suspend(std::coroutine_handle<> h) const noexcept { q->caller = h; }
        void await_resume() const noexcept {}
    };
    // Held by pointer, so a growing vector moves only the pointers and a suspended Wait keeps its
    // address.
    std::vector<std::shared_ptr<Query>> list;

    // The task runs up to its first suspension inside the call, so a new query is in the list as
    // soon as the model has asked. The lambda uses this, so Queries must exist whenever a model
    // loads; after the suspension it touches only its local q.
    ApprovalsModel::Loader loader()
    {
        return [this](QDateTime from, QDateTime to) -> QCoro::Task<QList<ActivityEvent>> {
            auto q = std::make_shared<Query>();
            q->from = from;
            q->to = to;
            list.push_back(q);
            co_await Wait{q.get()};
            co_return q->answer;
        };
    }
    void answer(size_t i, QList<ActivityEvent> events)
    {
        // A copy of the pointer, not a reference: resuming can make the model ask again, which
        // appends to the list and may move its elements.
        auto q = list.at(i);
        q->answer = std::move(events);
        // Events and flag are set before the resume, which runs the coroutine to its end before
        // this method returns.
        q->answered = true;
        // The handle is taken out first, so answering the same query twice replaces the stored
        // events but resumes nothing.
        if (auto h = std::exchange(q->caller, {}))
            h.resume();
    }
    // Ends every query still open with an empty result, so no coroutine stays suspended for good.
    // The index comes from the element's address: the third element gives 2.
    ~Queries()
    {
        for (auto& q : list)
            if (!q->answered)
                answer(&q - &list[0], {});
    }
};

class ApprovalsScreen : public ::testing::Test {
protected:
    ApprovalsScreen()
        : activity(ActivityLog::Options{folder.path() + QStringLiteral("/Activity"), [] { return kNow; }, QTimeZone::utc()})
    {
    }
    // With the log, appending or finishing an event can start a load by itself. Without it, a test
    // starts loads through the model's own calls.
    ApprovalsModel::Options options(bool withLog = false)
    {
        ApprovalsModel::Options o;
        o.activity = withLog ? &activity : nullptr;
        o.load = queries.loader();
        o.now = [] { return kNow; };
        o.zone = QTimeZone::utc();
        return o;
    }
    // Titles count from 1 while pages count from 0, so page 1 starts with "51".
    static QList<ActivityEvent> many(int n)
    {
        QList<ActivityEvent> list;
        for (int i = 0; i < n; ++i) {
            ActivityEvent e = decided(Status::Done, "You on this computer");
            e.title = QString::number(i + 1);
            list.append(e);
        }
        return list;
    }
    static QStringList titles(const QList<ActivityEvent>& events)
    {
        QStringList out;
        for (const ActivityEvent& e : events)
            out.append(e.title);
        return out;
    }

    // Must stay ahead of activity, whose constructor needs the folder's path. Being destroyed
    // later, the folder also outlives the log.
    QTemporaryDir folder;
    ActivityLog activity;
    Queries queries; // after the log: its open queries finish before the model goes
};

TEST_F(ApprovalsScreen, Paging)
{
    ApprovalsModel model(options());
    EXPECT_EQ(model.loadsStarted(), 0) << "nothing for the initial values";
    model.appear();
    ASSERT_EQ(queries.list.size(), 1u);
    const auto [from, to] = model.filter().bounds(kNow, QTimeZone::utc());
    EXPECT_EQ(queries.list[0]->from, from);
    // The model asks for one second more than the filter's upper bound; the check of the month
    // range below expects the same.
    EXPECT_EQ(queries.list[0]->to, to.addSecs(1));
    queries.answer(0, many(120));
    // At 50 a page, 120 events fill pages 0 and 1 and leave 20, titles "101" to "120", for page 2.
    EXPECT_EQ(model.pageItems().size(), 50);
    EXPECT_EQ(model.pageItems().first().title, "1");
    model.setPage(1);
    EXPECT_EQ(model.pageItems().first().title, "51");
    EXPECT_EQ(model.pageItems().last().title, "100");
    model.setPage(2);
    EXPECT_EQ(model.pageItems().size(), 20);
    EXPECT_EQ(model.pageItems().last().title, "120");

    // The list shrinks while page 2 is shown: back to the one page left, all of it.
    model.reload();
    queries.answer(1, many(30));
    EXPECT_EQ(model.page(), 0);
    EXPECT_EQ(model.pageItems().size(), 30);

    // Narrowing goes to the first page and asks nothing; a new range asks once.
    const size_t asked = queries.list.size();
    model.setPage(0);
    queries.answer(asked - 1, many(120)); // no-op for an answered query
    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    // The last answer used left 30 events, a single page, so 120 are loaded again to make page 2
    // reachable in the loop.
    model.reload();
    queries.answer(queries.list.size() - 1, many(120));
    // The changes add up, as each copies the current filter. Outcome, app and plug match all the
    // sample events, so page 2 still exists for the next round; the search comes last, and no
    // round depends on what it matches.
    const std::vector<Change> changes{
        {"outcome", [&] { model.setDecision(Decision::Approved); }},
        {"app", [&] { HistoryFilter f = model.filter(); f.app = "/usr/bin/agent"; model.setFilter(f); }},
        {"plug", [&] { HistoryFilter f = model.filter(); f.plug = "data"; model.setFilter(f); }},
        {"text", [&] { HistoryFilter f = model.filter(); f.search = "update"; model.setFilter(f); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        model.setPage(2);
        ASSERT_EQ(model.page(), 2);
        const size_t before = queries.list.size();
        change.apply();
        EXPECT_EQ(model.page(), 0);
        EXPECT_EQ(queries.list.size(), before);
    }
    HistoryFilter month = model.filter();
    month.range = HistoryFilter::Range::Month;
    const size_t before = queries.list.size();
    // Only the range differs from the filter already set, so the one new query comes from it.
    model.setFilter(month);
    ASSERT_EQ(queries.list.size(), before + 1);
    EXPECT_EQ(queries.list.back()->to, month.bounds(kNow, QTimeZone::utc()).second.addSecs(1));
}

TEST_F(ApprovalsScreen, ReloadsAndDropsOvertakenAnswers)
{
    ApprovalsModel model(options(true));
    ActivityEvent older = decided(Status::Waiting);
    ActivityEvent newer = decided(Status::Waiting);
    activity.append(older);
    EXPECT_EQ(queries.list.size(), 1u) << "the newest event's status changed";
    // Answered before the next append: a load still running holds later ones back, and the count
    // below would stay 1 whether or not the append asked for one.
    queries.answer(0, {});
    activity.append(newer);
    EXPECT_EQ(queries.list.size(), 1u) << "the newest is waiting as the one before was";

    // The older call finishes while the newer still waits: the history loads again all the same.
    activity.finish(older.id, Status::Done);
    ASSERT_EQ(queries.list.size(), 2u);
    // More triggers while that query runs wait behind it, as one; its answer is then dropped.
    model.reload();
    model.reload();
    ASSERT_EQ(queries.list.size(), 2u);
    ActivityEvent stale = decided(Status::Done, "stale");
    // The answer is dropped and the waiting load started within this call, so the third query is
    // there on return. The two reloads became one query.
    queries.answer(1, {stale});
    EXPECT_TRUE(model.results().isEmpty()) << "overtaken by a newer question";
    ASSERT_EQ(queries.list.size(), 3u);
    // The test supplies the answers, not the log, so the finished state is filled in by hand. The
    // copy keeps the older event's id, which the last check compares.
    ActivityEvent finished = older;
    finished.status = Status::Done;
    finished.approvedBy = QStringLiteral("You on this computer");
    queries.answer(2, {finished});
    ASSERT_EQ(model.decisions().size(), 1);
    EXPECT_EQ(model.decisions().first().id, older.id);
}

TEST_F(ApprovalsScreen, ChoicesFromAllResults)
{
    ApprovalsModel model(options());
    model.appear();
    ActivityEvent zeta = decided(Status::Done, {}, {}, false); // never asked: still a choice
    zeta.clientKey = "z";
    zeta.clientName = "Zeta";
    zeta.plug = "web";
    ActivityEvent alphaNew = decided(Status::Done, "x");
    alphaNew.clientKey = "a";
    alphaNew.clientName = "alpha";
    alphaNew.plug = "Files";
    ActivityEvent alphaOld = alphaNew;
    alphaOld.id = QUuid::createUuid();
    alphaOld.clientName = "Old name";
    // Apps are grouped by client key and named after the first event with that key, so "alpha"
    // wins over "Old name". They keep the order of first appearance, "z" before "a", while plugs
    // are sorted: "Files" comes ahead of "web".
    queries.answer(0, {zeta, alphaNew, alphaOld});
    ASSERT_EQ(model.appChoices().size(), 2);
    EXPECT_EQ(model.appChoices()[0], (HistoryFilterBar::App{"z", "Zeta"}));
    EXPECT_EQ(model.appChoices()[1], (HistoryFilterBar::App{"a", "alpha"}));
    EXPECT_EQ(model.plugChoices(), (QStringList{"Files", "web"}));
}

TEST_F(ApprovalsScreen, ViewCardsAndRows)
{
    test::ApprovalWorld world;
    Router router(Router::Options{[] { return QList<Connection>{}; }});
    ApprovalsView::Options o;
    o.approvals = &world.center;
    o.router = &router;
    o.history = options(true);
    o.card.now = [&world] { return world.now; };
    ApprovalsView view(o);
    view.resize(900, 800);
    // The view is not shown yet, so isVisible would be false for every child; isVisibleTo asks
    // only about the widgets below the view.
    EXPECT_TRUE(view.findChild<QWidget*>("nothingWaiting")->isVisibleTo(&view));
    view.show();
    ASSERT_EQ(queries.list.size(), 1u) << "appearing loads";

    const QUuid a = world.ask(test::ApprovalWorld::makeRequest(Risk::Read));
    const QUuid b = world.ask(test::ApprovalWorld::makeRequest(Risk::Write));
    ApprovalRequest auth = test::ApprovalWorld::makeRequest(Risk::Destructive);
    // Approving this request first starts an owner check, so the click below leaves the card
    // working and the request pending.
    auth.requireAuth = true;
    const QUuid c = world.ask(auth);
    QList<ApprovalCard*> cards = view.cards();
    ASSERT_EQ(cards.size(), 3);
    EXPECT_EQ(cards[0]->request().id, a);
    EXPECT_EQ(cards[1]->request().id, b);
    EXPECT_EQ(cards[2]->request().id, c);
    EXPECT_FALSE(view.findChild<QWidget*>("nothingWaiting")->isVisibleTo(&view));
    // The widget around the third card holds its border colour as a property: the theme's red at
    // 0.45 alpha.
    QColor border = Theme::red();
    border.setAlphaF(0.45f);
    EXPECT_EQ(cards[2]->parentWidget()->property("border").value<QColor>(), border);

    // The third card waits for the owner; another request leaving keeps every other card.
    QTest::mouseClick(cards[2]->findChild<QWidget*>("approve"), Qt::LeftButton);
    ASSERT_TRUE(cards[2]->isWorking());
    world.center.resolve(a, ApprovalAnswer::approve("x"));
    QList<ApprovalCard*> after = view.cards();
    ASSERT_EQ(after.size(), 2);
    // Pointers are compared, not ids, since a rebuilt card would lose its working state and the
    // owner check it waits for.
    EXPECT_EQ(after[0], cards[1]);
    EXPECT_EQ(after[1], cards[2]);
    EXPECT_TRUE(after[1]->isWorking());
    world.prompts.back()->finish(OwnerCheck::cancelled());

    // A history row opens its call: the event first, then the section.
    ActivityEvent done = decided(Status::Done, "You on this computer");
    // This is the load that showing the view started; it has been open while the cards were
    // tested.
    queries.answer(0, {done});
    // Records the order of the two signals: with the event id set first, whoever reacts to the new
    // section can already read it.
    QList<QString> order;
    QObject::connect(&router, &Router::eventIDChanged, [&] { order.append("event"); });
    QObject::connect(&router, &Router::sectionChanged, [&] { order.append("section"); });
    EventRow* row = view.findChild<EventRow*>("historyRow");
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(router.eventID(), done.id);
    EXPECT_EQ(router.section(), AppSection::Activity);
    EXPECT_EQ(order, (QList<QString>{"event", "section"}));
    EXPECT_FALSE(view.findChild<QLabel*>("noDecisions")->isVisible());
}

} // namespace
