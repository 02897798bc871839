// The detail of one call: what it shows for each kind of call, and its undo, first with an undo
// the test holds, then through the hub's real undo over the real log and undo store.
#include "activity/ActivityLog.h"
#include "activity/UndoStore.h"
#include "hub/HubUndo.h"
#include "platform/MemorySecretBackend.h"
#include "safety/ApprovalCenter.h"
#include "state/Keychain.h"
#include "support/UndoPlug.h"
#include "ui/activity/CallTimeline.h"
#include "ui/activity/EventDetail.h"
#include "ui/activity/ReplayView.h"
#include "ui/shell/CodeBlock.h"
#include "ui/shell/Router.h"
#include "ui/shell/SectionLabel.h"
#include "ui/shell/Tag.h"
#include "ui/shell/Theme.h"

#include <qcoro/qcorofuture.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPromise>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tmk {
namespace {

using Status = ActivityEvent::Status;

const QTimeZone kZone(QByteArrayLiteral("America/New_York"));
// A fixed moment in a fixed zone makes the expected texts exact. New York is four hours behind UTC
// on this day, so kNow is 19:04:05 UTC.
const QDateTime kNow(QDate(2025, 3, 12), QTime(15, 4, 5), kZone);
const Calendar kCalendar{kZone, QLocale(QLocale::English, QLocale::UnitedStates)};

// The base call of the tests: a write on prod that began 10 s before kNow. A call in progress has
// no end; the others end 2.5 s after their start, which is where "2.5 s" in the expected texts
// comes from. Tests change single fields of the returned event.
ActivityEvent call(Status status)
{
    ActivityEvent e;
    e.clientKey = "claude-code";
    e.clientName = "Claude Code";
    e.tool = "db_query";
    e.plug = "data";
    e.connectionName = "orders";
    e.tier = Tier::Prod;
    e.risk = Risk::Write;
    e.title = "Update order 7";
    e.input = "UPDATE orders SET state = 'sent' WHERE id = 7";
    e.status = status;
    // Held in UTC, so the expected "3:03:55 PM" comes out only if the calendar's zone is applied
    // to 19:03:55.
    e.startedAt = kNow.addSecs(-10).toUTC();
    if (!isEventInProgress(e))
        e.endedAt = e.startedAt.addMSecs(2500);
    return e;
}

// Pumps events until the condition holds, or gives up after 10000 rounds of 0.2 ms, some 2 seconds
// or more. Giving up is silent, so the checks after the call have to notice a condition that did
// not come true.
void spin(const std::function<bool()>& done)
{
    for (int i = 0; i < 10000 && !done(); ++i) {
        QCoreApplication::processEvents();
        QThread::usleep(200);
    }
}

// Calls the static functions that decide what the detail shows, so no widget, store or router is
// needed.
TEST(EventDetailModel, WhatEachCallShows)
{
    ActivityEvent e = call(Status::Done);
    e.approvedBy = "You";
    QList<QPair<QString, QString>> facts = EventDetail::facts(e, kCalendar);
    QStringList names;
    for (const auto& f : facts)
        names.append(f.first);
    EXPECT_EQ(names, QStringList({"AI app", "Connection", "Tool", "Started", "Took", "Approved by"}));
    // The indexes 3 and 4 follow the order of names checked just above: Started, then Took.
    EXPECT_EQ(facts[3].second, "Mar 12, 2025 3:03:55 PM");
    EXPECT_EQ(facts[4].second, "2.5 s");

    // Facts without a value are left out rather than shown empty: no connection, no end and no
    // approver drop three of the six.
    ActivityEvent bare = call(Status::Running);
    bare.connectionName.clear();
    names.clear();
    for (const auto& f : EventDetail::facts(bare, kCalendar))
        names.append(f.first);
    EXPECT_EQ(names, QStringList({"AI app", "Tool", "Started"}));

    struct Row {
        Status status;
        bool frames;
        QString output;
        QString title;
        QString text;
        bool replay;
    };
    // The status decides the title, and the placeholder stays even when a running call already has
    // frames. Replay needs both a call that is over and recorded frames: the failed call with
    // frames has it, the finished one without frames does not.
    const Row rows[] = {
        {Status::Running, true, "", "Live output", "Waiting for output\u2026", false},
        {Status::Waiting, false, "", "Live output", "Waiting for output\u2026", false},
        {Status::Done, true, "3 rows", "Output", "3 rows", true},
        {Status::Done, false, "", "Output", "No output", false},
        {Status::Failed, true, "", "Output", "No output", true},
    };
    for (const Row& row : rows) {
        ActivityEvent r = call(row.status);
        r.output = row.output;
        if (row.frames)
            r.frames = {{0.5, "partial"}};
        EXPECT_EQ(EventDetail::outputTitle(r), row.title);
        EXPECT_EQ(EventDetail::outputText(r), row.text);
        EXPECT_EQ(EventDetail::showsReplayButton(r), row.replay);
    }

    UndoRecord record;
    record.summary = "Put back 1 row";
    struct UndoRow {
        Status status;
        bool record;
        bool undoID;
        QString problem;
        bool undo;
        bool problemShown;
    };
    // Undo is offered for a Done call whose record is at hand. The problem is shown when the call
    // names an undo but its record is missing; without an undo id there is nothing to explain, and
    // with a record the undo itself is offered instead.
    const UndoRow undoRows[] = {
        {Status::Done, true, true, "", true, false},
        {Status::Failed, true, true, "", false, false},
        {Status::Undone, true, true, "", false, false},
        {Status::Done, false, true, "", false, false},
        {Status::Done, false, true, "The keyring is locked.", false, true},
        {Status::Done, false, false, "The keyring is locked.", false, false},
        {Status::Done, true, true, "The keyring is locked.", true, false},
    };
    for (const UndoRow& row : undoRows) {
        ActivityEvent r = call(row.status);
        if (row.undoID)
            r.undoID = QUuid::createUuid();
        const std::optional<UndoRecord> rec = row.record ? std::optional<UndoRecord>(record) : std::nullopt;
        EXPECT_EQ(EventDetail::showsUndo(r, rec), row.undo);
        EXPECT_EQ(EventDetail::undoProblem(r, rec, row.problem).has_value(), row.problemShown);
    }
    EXPECT_EQ(EventDetail::statusWord(Status::Running), "Running");
    EXPECT_EQ(EventDetail::headerSymbol(Status::Waiting), "bolt.fill");
    EXPECT_EQ(EventDetail::headerSymbol(Status::Denied), "hand.raised.fill");
}

TEST(CallTimeline, StepsOfEveryKindOfCall)
{
    struct Row {
        const char* what;
        Status status;
        std::optional<bool> asked;
        QString approvedBy;
        bool ended;
        QStringList titles;
        QString lastDetail;
        bool lastDone;
    };
    // An "Approved" step appears once a call that was asked about has gone ahead, or when an
    // approver is named even though `asked` is unset, as in the last row. Waiting and blocked
    // calls were asked about but not approved, so they lack it. Live calls count from their start
    // to kNow, 0:10 here, while finished ones use their own 2.5 s.
    const Row rows[] = {
        {"ran unasked", Status::Done, std::nullopt, "", true, {"Asked", "Done"}, "took 2.5 s", true},
        {"approved, failed", Status::Failed, true, "", true, {"Asked", "Approved", "Failed"}, "after 2.5 s", true},
        {"failed without end", Status::Failed, false, "", false, {"Asked", "Failed"}, "after ", true},
        {"waiting", Status::Waiting, true, "", false, {"Asked", "Waiting for you"}, "for 0:10", false},
        {"blocked", Status::Denied, true, "", true, {"Asked", "Blocked"}, "Not allowed", true},
        {"running", Status::Running, std::nullopt, "", false, {"Asked", "Running"}, "0:10", false},
        {"undone", Status::Undone, std::nullopt, "You", true, {"Asked", "Approved", "Undone"}, "change reversed", true},
    };
    for (const Row& row : rows) {
        ActivityEvent e = call(row.status);
        e.asked = row.asked;
        e.approvedBy = row.approvedBy;
        // call() gives an end to every call that is over, so it is taken away for the failed row
        // without one. For the waiting and running rows this changes nothing.
        if (!row.ended)
            e.endedAt.reset();
        const QList<CallTimeline::Step> steps = callTimelineSteps(e, kNow, kCalendar, Theme::current());
        QStringList titles;
        for (const auto& s : steps)
            titles.append(s.title);
        EXPECT_EQ(titles, row.titles) << row.what;
        // The last step tells how the call stands now, so it is the one whose detail and done mark
        // differ from kind to kind.
        EXPECT_EQ(steps.last().detail, row.lastDetail) << row.what;
        EXPECT_EQ(steps.last().done, row.lastDone) << row.what;
    }
    ActivityEvent approved = call(Status::Done);
    approved.asked = true;
    // Index 1 is the step after "Asked". With no approver named, it says "Allowed" instead.
    EXPECT_EQ(callTimelineSteps(approved, kNow, kCalendar, Theme::current())[1].detail, "Allowed");
    EXPECT_EQ(callTimelineSteps(approved, kNow, kCalendar, Theme::current())[0].detail, "Claude Code \u00b7 3:03:55 PM");
    ActivityEvent waiting = call(Status::Waiting);
    // Five seconds must read as 0:05, with the seconds padded to two digits.
    waiting.startedAt = kNow.addSecs(-5).toUTC();
    EXPECT_EQ(callTimelineSteps(waiting, kNow, kCalendar, Theme::current())[1].detail, "for 0:05");
}

// The pane over a real undo store (in-memory keyring) with an undo the test holds.
class DetailPane : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        backend = std::make_shared<MemorySecretBackend>();
        // The keyring backend is shared by the whole process, so it has to be in place before the
        // store loads, and TearDown() takes it out again so that the next test does not find this
        // one's secrets.
        Keychain::setBackend(backend);
        store = std::make_unique<UndoStore>(UndoStore::Options{temp.filePath("Undo"), [] { return kNow; }});
        QCoro::waitFor(store->load());
    }
    void TearDown() override
    {
        // The store's pending writes are waited for while the keyring is still set.
        QCoro::waitFor(store->flush());
        Keychain::setBackend(nullptr);
    }

    // Links the two both ways: the record names its event and the event names its record. Without
    // the undo id on the event, the pane has no record to look for and offers no undo.
    ActivityEvent withRecord(const QString& summary)
    {
        ActivityEvent e = call(Status::Done);
        UndoRecord record;
        record.eventID = e.id;
        record.kind = UndoRecord::Kind::sql;
        record.summary = summary;
        record.createdAt = kNow;
        store->insert(record);
        e.undoID = record.id;
        return e;
    }

    // The undo given to the pane waits on `promise`, so undoing() stays true until the test calls
    // answer(). Without `withClose` the close function is empty, which is what leaves out the
    // close button.
    std::unique_ptr<EventDetail> pane(const ActivityEvent& e, bool withClose = true)
    {
        EventDetail::Options options{store.get(), &router,
                                     [this](QUuid id) -> QCoro::Task<std::optional<QString>> {
                                         // Noted before the wait, so a test can check which id was
                                         // asked for while the undo is still open. The id comes by
                                         // value because the coroutine runs on after its caller
                                         // has returned.
                                         asked.append(id);
                                         QFuture<std::optional<QString>> answer = promise.future();
                                         co_return co_await answer;
                                     },
                                     withClose ? std::function<void()>([this] { ++closed; }) : std::function<void()>(), [] { return kNow; },
                                     kCalendar};
        auto detail = std::make_unique<EventDetail>(e, std::move(options));
        detail->resize(720, 900);
        detail->show();
        return detail;
    }

    // Searched for anew at each use, since the button comes and goes with the event shown. Null
    // means that the pane offers no undo.
    QPushButton* undoButton(EventDetail& d) { return d.findChild<QPushButton*>("undoButton"); }
    QMessageBox* confirmation(EventDetail& d) { return d.findChild<QMessageBox*>("confirmUndo"); }
    // A missing label and an empty one both give an empty string, so a check for emptiness holds
    // in either case.
    QString labelText(EventDetail& d, const char* name)
    {
        auto* l = d.findChild<QLabel*>(name);
        return l ? l->text() : QString();
    }

    // No value means that the undo succeeded; a text is the message the pane shows. The waiting
    // coroutine goes on after finish(), not after addResult(), and a promise can be finished once,
    // so a test gets one answer.
    void answer(std::optional<QString> error)
    {
        promise.start();
        promise.addResult(error);
        promise.finish();
    }

    QTemporaryDir temp;
    std::shared_ptr<MemorySecretBackend> backend;
    std::unique_ptr<UndoStore> store;
    Router router;
    QPromise<std::optional<QString>> promise;
    // The ids the pane asked to undo, in order; empty means that the undo was not started.
    QList<QUuid> asked;
    int closed = 0;
};

TEST_F(DetailPane, UndoAfterConfirmationSucceeds)
{
    ActivityEvent e = withRecord("Put back 1 row of orders");
    auto detail = pane(e);
    ASSERT_TRUE(undoButton(*detail));
    EXPECT_EQ(labelText(*detail, "undoSummary"), "Put back 1 row of orders");
    QTest::mouseClick(undoButton(*detail), Qt::LeftButton);
    // The click has returned with the box still open, so the box does not block, and the test can
    // find its buttons and press them.
    QMessageBox* box = confirmation(*detail);
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), "Undo this change?");
    EXPECT_EQ(box->informativeText(), "Put back 1 row of orders");
    auto* go = box->findChild<QPushButton*>("confirmUndoButton");
    ASSERT_TRUE(go);
    EXPECT_EQ(go->text(), "Undo Change");
    EXPECT_EQ(box->buttonRole(go), QMessageBox::DestructiveRole);
    QTest::mouseClick(go, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(detail->undoing());
    // Disabled while the undo runs, so that a second click cannot start another one from this
    // pane.
    EXPECT_FALSE(undoButton(*detail)->isEnabled());
    EXPECT_EQ(asked, QList<QUuid>({e.id}));

    // The hub marks the record used and the event undone; the host hands in the new event.
    store->markUsed(e.undoID.value());
    answer(std::nullopt);
    spin([&] { return !detail->undoing(); });
    e.status = Status::Undone;
    detail->setEvent(e);
    EXPECT_FALSE(undoButton(*detail));
    EXPECT_TRUE(labelText(*detail, "undoError").isEmpty());
    EXPECT_EQ(detail->findChild<Tag*>("statusTag")->text(), "Undone");
}

TEST_F(DetailPane, FailedUndoShowsTheMessageAndEnablesTheButton)
{
    ActivityEvent e = withRecord("Put back 1 row");
    auto detail = pane(e);
    QTest::mouseClick(undoButton(*detail), Qt::LeftButton);
    QTest::mouseClick(confirmation(*detail)->findChild<QPushButton*>("confirmUndoButton"), Qt::LeftButton);
    // The pane may not be waiting yet at this point. A finished future keeps its result, so
    // answering early gives the same outcome.
    answer(QStringLiteral("The table is locked."));
    spin([&] { return !detail->undoing(); });
    EXPECT_EQ(labelText(*detail, "undoError"), "The table is locked.");
    EXPECT_EQ(detail->findChild<QLabel*>("undoError")->palette().color(QPalette::WindowText), Theme::red());
    // The record is still unused after a failure, so the undo can be tried again, with its summary
    // and the error both in view.
    EXPECT_TRUE(undoButton(*detail)->isEnabled());
    EXPECT_EQ(labelText(*detail, "undoSummary"), "Put back 1 row");
}

TEST_F(DetailPane, CancelUndoesNothing)
{
    auto detail = pane(withRecord("Put back 1 row"));
    QTest::mouseClick(undoButton(*detail), Qt::LeftButton);
    // Pressing the box's own Cancel button must close the question without reaching the undo
    // function, so `asked` stays empty.
    confirmation(*detail)->button(QMessageBox::Cancel)->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_FALSE(detail->undoing());
    EXPECT_FALSE(detail->confirmUndo());
}

TEST_F(DetailPane, EscapeClosesAndReplayToggles)
{
    ActivityEvent e = call(Status::Done);
    e.frames = {{0, "a"}, {1, "b"}};
    e.output = "ab";
    auto detail = pane(e);
    // Key shortcuts work in the active window, so the pane is activated, waited for and focused
    // before Escape is sent.
    QApplication::setActiveWindow(detail.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(detail.get()));
    detail->setFocus();
    QTest::keyClick(detail.get(), Qt::Key_Escape);
    EXPECT_EQ(closed, 1);

    auto* replay = detail->findChild<QToolButton*>("replayButton");
    ASSERT_TRUE(replay);
    EXPECT_EQ(replay->text(), "Replay");
    replay->click();
    EXPECT_TRUE(router.replay());
    // The replay flag lives in the router, not in the pane; this pass lets the pane follow it
    // before the view is looked for.
    QCoreApplication::processEvents();
    EXPECT_TRUE(detail->findChild<ReplayView*>());
    // Looked up again instead of reusing the pointer, as the pane may have made a new button when
    // the replay opened.
    replay = detail->findChild<QToolButton*>("replayButton");
    EXPECT_EQ(replay->text(), "Close replay");
    replay->click();
    EXPECT_FALSE(router.replay());
    // Checked without an event pass in between: the view must be out of the pane by the time
    // click() returns, since one merely marked with deleteLater() would still be found.
    EXPECT_FALSE(detail->findChild<ReplayView*>());

    // A running call has frames but no replay, and shows the placeholder.
    ActivityEvent running = call(Status::Running);
    running.frames = {{0, "x"}};
    auto live = pane(running, false);
    EXPECT_FALSE(live->findChild<QToolButton*>("replayButton"));
    EXPECT_FALSE(live->findChild<QToolButton*>("closeButton"));
    EXPECT_EQ(live->findChild<CodeBlock*>("outputBlock")->text(), "Waiting for output\u2026");
    // The same title as outputTitle() gives, "Live output", but in capitals.
    EXPECT_EQ(live->findChild<SectionLabel*>("outputLabel")->text(), "LIVE OUTPUT");
}

TEST_F(DetailPane, NotesOfDeniedAndFailedCalls)
{
    struct Row {
        Status status;
        QColor text;
    };
    // Both kinds of call show their detail as a note and differ in colour: a refusal is in the
    // normal text colour, a failure in red.
    for (const Row& row : {Row{Status::Denied, Theme::current().primary}, Row{Status::Failed, Theme::red()}}) {
        ActivityEvent e = call(row.status);
        e.detail = "Not allowed on prod";
        auto detail = pane(e);
        auto* note = detail->findChild<QLabel*>("detailNoteText");
        ASSERT_TRUE(note);
        EXPECT_EQ(note->palette().color(QPalette::WindowText), row.text);
    }
}

// One undo, not two: the real hub undo over the real log and store, with a plug the test holds.
class OneUndo : public DetailPane {
protected:
    void SetUp() override
    {
        // Goes first, because the temporary folder, the keyring and the loaded undo store are used
        // below.
        DetailPane::SetUp();
        log = std::make_unique<ActivityLog>(ActivityLog::Options{temp.filePath("Activity"), [] { return kNow; }, kZone});
        QCoro::waitFor(log->loaded());
        center = std::make_unique<ApprovalCenter>(ApprovalCenter::Options{.now = [] { return kNow; }});
        plug = std::make_unique<test::UndoPlug>(QStringLiteral("data"), calls);
        // Made last, as it takes plain pointers to the log, the approvals and the store. It is
        // also the last member declared, so it is destroyed before them.
        undo = std::make_unique<HubUndo>(HubUndo::Options{
            .activity = log.get(),
            .approvals = center.get(),
            .undoStore = store.get(),
            .plug = [this](const QString& id) -> Plug* { return id == "data" ? plug.get() : nullptr; },
            .now = [] { return kNow; },
        });
    }
    void TearDown() override
    {
        // The log's writes are waited for before the base takes the keyring away and the temporary
        // folder is removed.
        QCoro::waitFor(log->flush());
        DetailPane::TearDown();
    }

    // Like pane(), but the undo goes to the hub, so the record and the event change as they do in
    // the app. The event has to be in the log already, since the result of the lookup is used
    // unchecked.
    std::unique_ptr<EventDetail> realPane(const QUuid& id)
    {
        EventDetail::Options options{store.get(), &router, [this](QUuid eventID) { return undo->undoEvent(eventID); }, [] {}, [] { return kNow; },
                                     kCalendar};
        auto detail = std::make_unique<EventDetail>(*log->event(id), std::move(options));
        // The host hands in the event again on every change of the log.
        QObject::connect(log.get(), &ActivityLog::eventsChanged, detail.get(), [this, d = detail.get(), id] {
            // The pane is the context of the connection, so Qt drops the connection along with it
            // and `d` is not used after that. An event that has left the log leaves the pane as it
            // was.
            if (auto e = log->event(id))
                d->setEvent(*e);
        });
        detail->resize(720, 900);
        detail->show();
        return detail;
    }

    // Presses "Undo" and then the button of the confirmation it opens. The pane must be offering
    // the undo, as neither lookup is checked for null.
    void pressUndo(EventDetail& d)
    {
        QTest::mouseClick(undoButton(d), Qt::LeftButton);
        QTest::mouseClick(confirmation(d)->findChild<QPushButton*>("confirmUndoButton"), Qt::LeftButton);
    }

    test::CallLog calls;
    std::unique_ptr<ActivityLog> log;
    std::unique_ptr<ApprovalCenter> center;
    std::unique_ptr<test::UndoPlug> plug;
    std::unique_ptr<HubUndo> undo;
};

// Two panes over one event each start an undo while the first is still running in the plug. A
// pane's disabled button protects that pane alone, so it is the hub that has to turn the second
// one away.
TEST_F(OneUndo, APaneMadeAgainWhileTheFirstUndoRunsCannotUndoTwice)
{
    ActivityEvent change = call(Status::Running);
    // There is no record yet. The record needs the id that append() returns, so the event gets its
    // undo id afterwards, through update().
    change.undoID.reset();
    const QUuid id = log->append(change);
    UndoRecord record;
    record.eventID = id;
    record.kind = UndoRecord::Kind::sql;
    record.summary = "Put back 1 row";
    record.createdAt = kNow;
    record.statements = {"UPDATE orders SET state = 'new' WHERE id = 7"};
    store->insert(record);
    store->save(record);
    // Set before finish(), so the event already names its undo when it becomes Done, the status
    // that offers the button.
    log->update(id, [&](ActivityEvent& e) { e.undoID = record.id; });
    log->finish(id, Status::Done, QStringLiteral("1 row"), std::nullopt);

    // Keeps the first undo open inside the plug, so that the second press falls in the middle of
    // it.
    plug->hold();
    auto first = realPane(id);
    pressUndo(*first);
    QCoreApplication::processEvents();
    EXPECT_TRUE(first->undoing());

    // Another call picked and this one picked again: a new pane, which still offers "Undo".
    auto second = realPane(id);
    // The event is still Done while the first undo runs, so the new pane has no reason to hide the
    // button.
    ASSERT_TRUE(undoButton(*second));
    pressUndo(*second);
    spin([&] { return !second->undoing(); });
    // The second request ends with a message while the first is still held: it is refused, not
    // queued behind it.
    EXPECT_EQ(labelText(*second, "undoError"), "Nothing to undo for this change.");

    plug->release();
    spin([&] { return !first->undoing(); });
    // The plug was given one undo for two confirmed presses.
    EXPECT_EQ(plug->given.size(), 1);
    EXPECT_EQ(log->event(id)->status, Status::Undone);
    // The first pane learns of the new status through the log's signal, which hands it the event
    // again.
    EXPECT_EQ(first->findChild<Tag*>("statusTag")->text(), "Undone");
    EXPECT_FALSE(undoButton(*first));
    EXPECT_TRUE(labelText(*first, "undoError").isEmpty());
}

} // namespace
} // namespace tmk
