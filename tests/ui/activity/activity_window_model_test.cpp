/*
 * Runs an ActivityWindowModel over a log that answers from its own writer thread, and checks which
 * changes load the results again, which merely narrow or page what is loaded, and what the lists,
 * labels and choices then show. Events go into the log, the model is started, and settle() pumps
 * the event loop until the load is answered; results read before that are still the earlier ones.
 * The router carries the picked event and the replay flag, and the fixture's `now` is the one
 * clock that event times and the model are measured against.
 */
#include "activity/ActivityFixture.h"
#include "ui/activity/ActivityWindowModel.h"
#include "ui/shell/Router.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

namespace tmk {
namespace {

using Tab = ActivityWindowModel::Tab;
using Status = ActivityEvent::Status;

class WindowModelTest : public testing::ActivityFixture {
protected:
    void SetUp() override
    {
        ActivityFixture::SetUp();
        log = makeLog();
    }

    // The model gets plain pointers to the log and the router, so both have to outlive it. The
    // clock reads `now` at the time of the call, and the fixed zone and US English locale keep
    // texts and day limits the same on every machine.
    std::unique_ptr<ActivityWindowModel> makeModel()
    {
        auto model = std::make_unique<ActivityWindowModel>(
            ActivityWindowModel::Options{log.get(), &router, [this] { return now; }, Calendar{zone, QLocale(QLocale::English, QLocale::UnitedStates)}});
        return model;
    }

    // Runs the event loop until the model's loads are done.
    static void settle(ActivityWindowModel& model)
    {
        // The log's writer thread answers; poll for its reply rather than sleep a fixed time.
        for (int i = 0; i < 10000 && model.reloading(); ++i) {
            // The reply has to be handled on this thread, so events are pumped between the checks.
            // With 10000 rounds of 0.5 ms the wait gives up after some 5 seconds or more, and the
            // assertion below then reports it.
            QCoreApplication::processEvents();
            QThread::usleep(500);
        }
        // When nothing was loading on entry, the loop is skipped and this is the one pass that
        // handles queued events.
        QCoreApplication::processEvents();
        // A fatal assertion in a helper returns from the helper alone; the test that called it
        // carries on with the failure recorded.
        ASSERT_FALSE(model.reloading());
    }

    QUuid add(ActivityEvent e)
    {
        return log->append(std::move(e));
    }

    // n finished calls, one a minute back from `from`.
    void addFinished(int n, QDateTime from, Risk risk = Risk::Read)
    {
        // Counts down so that the oldest goes in first: n = 3 appends the calls of from - 120 s,
        // from - 60 s and then `from` itself.
        for (int i = n - 1; i >= 0; --i) {
            ActivityEvent e = event(from.addSecs(-60 * i), Status::Done);
            e.risk = risk;
            // The end is set by hand because the event is appended already finished, without a
            // call to finish().
            e.endedAt = e.startedAt.addSecs(1);
            add(e);
        }
    }

    Router router;
    std::unique_ptr<ActivityLog> log;
};

// The first part shows that start() gives exactly one load. The table then makes one change at a
// time on a model standing on page 2 and looks at two separate effects: a new load, and a return
// to page 0.
TEST_F(WindowModelTest, ReactsToTheChangesOfItsTable)
{
    addFinished(3, now.addSecs(-600));
    auto model = makeModel();
    // Attached before start(), or the first load could be missed.
    QSignalSpy loads(model.get(), &ActivityWindowModel::resultsChanged);
    model->start();
    settle(*model);
    EXPECT_EQ(loads.count(), 1);
    EXPECT_EQ(model->results().size(), 3);

    struct Row {
        const char* what;
        std::function<void(ActivityWindowModel&)> change;
        bool reloads;
        bool resetsPage;
    };
    // Range, from and to decide what is read from the log, so they reload. App, plug, search and
    // tab narrow what is already loaded, so they go back to the first page without a load. Moving
    // from or to keeps the page, and setting an equal filter counts as no change.
    const Row rows[] = {
        {"range", [](ActivityWindowModel& m) { auto f = m.filter(); f.range = HistoryFilter::Range::Month; m.setFilter(f); }, true, true},
        {"from", [](ActivityWindowModel& m) { auto f = m.filter(); f.from = f.from.addDays(-1); m.setFilter(f); }, true, false},
        {"to", [](ActivityWindowModel& m) { auto f = m.filter(); f.to = f.to.addDays(-1); m.setFilter(f); }, true, false},
        {"app", [](ActivityWindowModel& m) { auto f = m.filter(); f.app = "claude-code"; m.setFilter(f); }, false, true},
        {"plug", [](ActivityWindowModel& m) { auto f = m.filter(); f.plug = "data"; m.setFilter(f); }, false, true},
        {"search", [](ActivityWindowModel& m) { auto f = m.filter(); f.search = "orders"; m.setFilter(f); }, false, true},
        {"tab", [](ActivityWindowModel& m) { m.setTab(Tab::Changes); }, false, true},
        {"same filter", [](ActivityWindowModel& m) { m.setFilter(m.filter()); }, false, false},
    };
    for (const Row& row : rows) {
        // A new model for the row, so that the filter or tab set by the row before does not carry
        // over.
        model = makeModel();
        // Enough calls to give a third page, or setPage(2) would be clamped. They reach from now -
        // 44940 s to now - 30000 s.
        addFinished(250, now.addSecs(-30000));
        QSignalSpy again(model.get(), &ActivityWindowModel::resultsChanged);
        model->start();
        settle(*model);
        model->setPage(2);
        ASSERT_EQ(model->page(), 2) << row.what;
        // Taken after the load of start(), so the difference below belongs to the row's change.
        const int before = again.count();
        row.change(*model);
        settle(*model);
        EXPECT_EQ(again.count() - before, row.reloads ? 1 : 0) << row.what;
        EXPECT_EQ(model->page() == 0, row.resetsPage) << row.what;
        // Leaves the log empty, so that the next row counts its own 250 calls.
        log->clearAll();
    }
}

// The strip of live calls follows the log at once, while the results are a snapshot of the last
// load. The steps show where the two differ, and that a call's start or the newest call's end
// brings a new snapshot but an older call's end does not.
TEST_F(WindowModelTest, LiveCallsAndTheNewestEvent)
{
    addFinished(2, now.addSecs(-600));
    auto model = makeModel();
    QSignalSpy loads(model.get(), &ActivityWindowModel::resultsChanged);
    model->start();
    settle(*model);
    // Settled before the next append, so that each start is answered by a load of its own; the
    // count of 3 below rests on that.
    const QUuid older = add(event(now.addSecs(-100), Status::Running));
    settle(*model);
    const QUuid newest = add(event(now.addSecs(-10), Status::Running));
    settle(*model);
    EXPECT_EQ(loads.count(), 3); // start, and two calls that started
    EXPECT_EQ(model->liveEvents().size(), 2);
    EXPECT_EQ(model->listedEvents().size(), 2); // the live ones are in the strip only
    // The label counts running calls too: both live calls are Running and none is Waiting.
    EXPECT_EQ(model->tabLabel(Tab::Waiting), "Waiting 2");

    // The older call finishing changes the strip and the count at once, not the results.
    log->finish(older, Status::Done);
    settle(*model);
    EXPECT_EQ(loads.count(), 3);
    EXPECT_EQ(model->liveEvents().size(), 1);
    EXPECT_EQ(model->tabLabel(Tab::Waiting), "Waiting 1");
    router.setEventID(older);
    // The picked event is the log's current one, not the copy in the results, which still says
    // Running.
    EXPECT_EQ(model->pickedEvent()->status, Status::Done);
    // The results still hold it as running, as loaded; no longer live, it is listed.
    EXPECT_EQ(model->listedEvents().size(), 3);

    // The newest one finishing reloads: now it is listed.
    log->finish(newest, Status::Failed);
    settle(*model);
    EXPECT_EQ(loads.count(), 4);
    EXPECT_TRUE(model->liveEvents().isEmpty());
    // The two finished at the start, plus `older` and `newest`.
    EXPECT_EQ(model->listedEvents().size(), 4);

    // On the waiting tab the strip is empty and the list shows what runs.
    add(event(now.addSecs(-5), Status::Waiting));
    settle(*model);
    model->setTab(Tab::Waiting);
    EXPECT_TRUE(model->liveEvents().isEmpty());
    ASSERT_EQ(model->listedEvents().size(), 1);
    EXPECT_EQ(model->listedEvents().first()->status, Status::Waiting);
}

TEST_F(WindowModelTest, PagesAndTheirClamp)
{
    addFinished(250, now.addSecs(-60));
    auto model = makeModel();
    model->start();
    settle(*model);
    const ActivityWindowModel::EventRefs listed = model->listedEvents();
    ASSERT_EQ(listed.size(), 250);
    // Pages count from 0, so 250 calls at 100 a page give 100, 100 and 50. A page past the end is
    // clamped to the last call, not to the last page: page 5 would begin at 500, begins at 249
    // instead, and holds one call.
    for (const auto& [page, size] : {std::pair{0, 100}, {1, 100}, {2, 50}, {5, 1}})
        EXPECT_EQ(ActivityWindowModel::pageOf(listed, page, 100).size(), size) << page;
    EXPECT_EQ(ActivityWindowModel::pageOf(listed, 5, 100).first()->id, listed.last()->id);
    // An empty list has no last call to clamp to, so it has to give an empty page whatever number
    // is asked for.
    EXPECT_TRUE(ActivityWindowModel::pageOf({}, 3, 100).isEmpty());

    // The window's own page never points past the end: it follows a narrower list.
    model->setPage(2);
    EXPECT_EQ(model->page(), 2);
    model->setPage(7);
    EXPECT_EQ(model->page(), 2);
    HistoryFilter f = model->filter();
    f.from = f.from.addDays(-1); // a reload that keeps the page
    model->setFilter(f);
    settle(*model);
    EXPECT_EQ(model->page(), 2);
    log->clearAll();
    // Nobody tells the model of the clearing; it hears of it from the log, and the page must then
    // fall back from 2 to 0.
    settle(*model);
    EXPECT_EQ(model->page(), 0);
    EXPECT_TRUE(model->pageEvents().isEmpty());
}

TEST_F(WindowModelTest, TabsCountOutsideTabAndFilter)
{
    auto model = makeModel();
    model->start();
    settle(*model);
    // Using the tab's number as the index ties the enum's order to this list of names. With an
    // empty log the labels carry no number, not even a zero.
    for (const Tab tab : ActivityWindowModel::tabs())
        EXPECT_EQ(model->tabLabel(tab), QStringList({"All", "Changes", "Waiting", "Problems"}).at(int(tab)));
    EXPECT_TRUE(model->listedEvents().isEmpty());
    EXPECT_TRUE(model->liveEvents().isEmpty());

    // Yesterday lies outside the range a new model starts with, so this failure is not counted.
    ActivityEvent yesterday = event(now.addDays(-1), Status::Failed);
    yesterday.endedAt = yesterday.startedAt;
    add(yesterday);
    settle(*model);
    EXPECT_EQ(model->tabLabel(Tab::Problems), "Problems");
    ActivityEvent denied = event(now.addSecs(-3600), Status::Denied);
    denied.endedAt = denied.startedAt;
    // Another app than the one filtered for below. The count staying at 1 there shows that the
    // labels ignore both the chosen tab and the app filter.
    denied.clientKey = "cursor";
    add(denied);
    settle(*model);
    EXPECT_EQ(model->tabLabel(Tab::Problems), "Problems 1");
    model->setTab(Tab::Changes);
    HistoryFilter f = model->filter();
    f.app = "claude-code";
    model->setFilter(f);
    EXPECT_EQ(model->tabLabel(Tab::Problems), "Problems 1");
}

TEST_F(WindowModelTest, AppChoicesByCodePointNamedByTheNewest)
{
    const std::pair<const char*, QString> calls[] = {
        {"k-old", "Old name"}, {"cursor", "cursor"}, {"zed", "Zed"}, {"e", QStringLiteral("\u00c9")},
        {"z", "z"}, {"astral", QString::fromUcs4(U"\U0001F600")}, {"private", QStringLiteral("\uE000")}, {"k-old", "New name"},
    };
    // Counts down, so each call is a minute newer than the one before: the first "k-old" is at now
    // - 6000 s, the second at now - 5580 s, and its name wins.
    int minute = 100;
    for (const auto& [key, name] : calls) {
        ActivityEvent e = event(now.addSecs(-60 * minute--));
        e.clientKey = key;
        e.clientName = name;
        e.plug = QString::fromLatin1(key).left(1) == "z" ? "servers" : "data";
        add(e);
    }
    auto model = makeModel();
    model->start();
    settle(*model);
    QStringList names;
    for (const auto& app : model->appChoices())
        names.append(app.name);
    // Seven names for eight calls, as the key "k-old" occurs twice. Capitals come before small
    // letters, and U+00C9 after "z" (U+007A). The last two tell code points from UTF-16 units:
    // U+1F600 starts with the unit 0xD83D, which is below 0xE000, so a plain comparison of units
    // would swap them.
    EXPECT_EQ(names, QStringList({"New name", "Zed", "cursor", "z", QStringLiteral("\u00c9"), QStringLiteral("\uE000"),
                                  QString::fromUcs4(U"\U0001F600")}));
    EXPECT_EQ(model->plugChoices(), QStringList({"data", "servers"}));
}

TEST_F(WindowModelTest, SelectionAndClearing)
{
    addFinished(3, now.addDays(-10));
    const QUuid running = add(event(now.addDays(-9), Status::Running));
    addFinished(2, now.addSecs(-60));
    auto model = makeModel();
    model->start();
    HistoryFilter f = model->filter();
    // The calls of nine and ten days ago are outside the starting range, and all six have to be
    // loaded.
    f.range = HistoryFilter::Range::All;
    model->setFilter(f);
    settle(*model);
    ASSERT_EQ(model->results().size(), 6);

    const QUuid id = model->listedEvents().first()->id;
    // Switched on first, to show that picking an event turns replay off. Picking the same event
    // again lets go of it, openEvent() keeps replay on, and closeDetail() resets both.
    router.setReplay(true);
    model->pickEvent(id);
    EXPECT_EQ(router.eventID(), id);
    EXPECT_FALSE(router.replay());
    model->pickEvent(id);
    EXPECT_FALSE(router.eventID());
    router.setReplay(true);
    model->openEvent(id);
    EXPECT_TRUE(router.replay());
    model->closeDetail();
    EXPECT_FALSE(router.eventID());
    EXPECT_FALSE(router.replay());

    // A call neither in memory nor in the results is not picked.
    router.setEventID(QUuid::createUuid());
    EXPECT_FALSE(model->pickedEvent());

    EXPECT_EQ(ActivityWindowModel::clearTitle(ActivityWindowModel::ClearChoice::Week), "Clear activity older than 7 days?");
    EXPECT_EQ(ActivityWindowModel::clearTitle(ActivityWindowModel::ClearChoice::Month), "Clear activity older than 30 days?");
    EXPECT_EQ(ActivityWindowModel::clearTitle(ActivityWindowModel::ClearChoice::Everything), "Clear all activity?");

    router.setEventID(id);
    router.setReplay(true);
    model->askClear(ActivityWindowModel::ClearChoice::Week);
    EXPECT_EQ(model->confirmClear(), ActivityWindowModel::ClearChoice::Week);
    model->performClear();
    settle(*model);
    EXPECT_FALSE(model->confirmClear());
    EXPECT_FALSE(router.eventID());
    // Clearing lets go of the picked event but leaves the replay flag alone, unlike closeDetail().
    EXPECT_TRUE(router.replay());
    // Three old finished calls gone; the old running one stays.
    EXPECT_EQ(model->results().size(), 3);
    EXPECT_TRUE(log->event(running));

    model->askClear(ActivityWindowModel::ClearChoice::Everything);
    model->dismissClear();
    EXPECT_FALSE(model->confirmClear());
    EXPECT_EQ(model->results().size(), 3);
    model->askClear(ActivityWindowModel::ClearChoice::Everything);
    // This choice takes the running call as well, which the week's clearing had spared.
    model->performClear();
    settle(*model);
    EXPECT_TRUE(model->results().isEmpty());
    EXPECT_TRUE(model->listedEvents().isEmpty());
}

TEST_F(WindowModelTest, LoadsFromDayFilesTakeOnlyTheLatestAnswer)
{
    // Older than memory: read from the day file on the log's writer.
    ActivityEvent old = event(now.addDays(-40));
    writeEvents(ActivityDayFiles::dayName(old.startedAt, zone) + ".jsonl", {old});
    addFinished(1, now.addSecs(-60));
    auto model = makeModel();
    model->start();
    settle(*model);
    ASSERT_EQ(model->results().size(), 1);

    // While the writer is held no load can be answered, so the three filter changes below are all
    // waiting at the same time.
    log->holdWriterForTesting(true);
    HistoryFilter f = model->filter();
    f.range = HistoryFilter::Range::Quarter;
    model->setFilter(f);
    f.range = HistoryFilter::Range::All;
    model->setFilter(f);
    f.range = HistoryFilter::Range::Today;
    model->setFilter(f);
    EXPECT_TRUE(model->reloading());
    EXPECT_EQ(model->results().size(), 1); // the old results stay until the answer comes
    log->holdWriterForTesting(false);
    settle(*model);
    EXPECT_EQ(model->filter().range, HistoryFilter::Range::Today);
    // Today holds one call. Had the answer for All been taken instead, the call of 40 days ago
    // would make it 2, as the next load shows.
    EXPECT_EQ(model->results().size(), 1);
    f.range = HistoryFilter::Range::All;
    model->setFilter(f);
    settle(*model);
    EXPECT_EQ(model->results().size(), 2);

    // A model gone while its load waits takes nothing and breaks nothing.
    log->holdWriterForTesting(true);
    f.range = HistoryFilter::Range::Quarter;
    model->setFilter(f);
    EXPECT_TRUE(model->reloading());
    model.reset();
    log->holdWriterForTesting(false);
    // Waiting for the flush lets the writer get past the held load, and the event pass after it
    // delivers whatever that load left for this thread, with the model already destroyed.
    QCoro::waitFor(log->flush());
    QCoreApplication::processEvents();
}

} // namespace
} // namespace tmk
