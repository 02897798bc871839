// A change put back from the Activity section, end to end in process: a real hub with the app's
// plugs, db_query writing to a SQLite file through the data plug, the view offscreen listing the
// call, and its "Undo" restoring the row.
#include "activity/ActivityLog.h"
#include "activity/UndoStore.h"
#include "app/AppPlugs.h"
#include "hub/Hub.h"
#include "hub/UndoRecords.h"
#include "platform/MemorySecretBackend.h"
#include "safety/ApprovalCenter.h"
#include "state/Keychain.h"
#include "state/Store.h"
#include "support/FakeNotifications.h"
#include "ui/activity/ActivityList.h"
#include "ui/activity/ActivityView.h"
#include "ui/activity/EventDetail.h"
#include "ui/shell/Router.h"
#include "ui/shell/Tag.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sqlite3.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tmk {
namespace {

// Name, arguments and client are taken by value, so they live in the coroutine's frame across the
// suspension. The hub and out are references and must outlive the call. out stays empty until the
// call has finished, which lets the test poll has_value().
QCoro::Task<> callInto(Hub& hub, QString name, QJsonObject arguments, MCPClient client, std::optional<MCPToolResult>& out)
{
    auto call = hub.callTool(std::move(name), std::move(arguments), std::move(client));
    out = co_await call;
}

QString valueOf(const QString& path)
{
    sqlite3* db = nullptr;
    QString value = QStringLiteral("<none>");
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT v FROM t WHERE id = 1", -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        // Finalizing a null statement does nothing, so this also covers a failed prepare.
        sqlite3_finalize(statement);
    }
    // Outside the if, because sqlite3_open_v2() usually hands back a handle even when it fails,
    // and that handle has to be closed too.
    sqlite3_close(db);
    return value;
}

TEST(ActivityUndoE2E, AChangeIsPutBackFromTheActivitySection)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Keychain is process-wide, so the memory backend is installed before any store is made and
    // taken out again on the last line of the test.
    auto secrets = std::make_shared<MemorySecretBackend>();
    Keychain::setBackend(secrets);

    const QString file = folder.filePath("lite.db");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT); INSERT INTO t VALUES (1, 'a');", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    {
        // This block ends the life of the store, logs, hub and view before the Keychain backend is
        // reset and the temporary folder is removed.
        Store store(Store::Options{folder.path(), {}, nullptr, [] { return std::optional<bool>(false); }});
        Connection lite = Connection::make(QStringLiteral("lite"), ConnectionKind::Sqlite);
        lite.tier = Tier::Dev;
        lite.database = file;
        store.upsertConnection(lite);

        ActivityLog activity(ActivityLog::Options{folder.filePath("Activity"), {}, QTimeZone::systemTimeZone()});
        QCoro::waitFor(activity.loaded());
        UndoStore undoStore(UndoStore::Options{folder.filePath("Undo"), {}});
        QCoro::waitFor(undoStore.load());
        std::unique_ptr<UndoRecords> undoRecords = UndoRecords::over(undoStore);
        // The timer function drops its callback, so no approval timeout can fire during the test.
        // The hub gets the same kind of timer below.
        ApprovalCenter center(ApprovalCenter::Options{.startTimer = [](std::chrono::milliseconds, std::function<void()>) {}});
        test::FakeNotifications notifier;
        Hub::Options options;
        // The options hold plain pointers and the hub owns none of these objects. They are
        // declared before it and outlive it.
        options.store = &store;
        options.approvalCenter = &center;
        options.activity = &activity;
        options.undoRecords = undoRecords.get();
        options.undoStore = &undoStore;
        options.notifier = &notifier;
        options.startTimer = [](std::chrono::milliseconds, std::function<void()>) {};
        options.plugFactory = makeAppPlug;
        auto hub = std::make_unique<Hub>(std::move(options));

        // The built-in dev defaults let the write run, and it leaves an undo point.
        const MCPClient client{QStringLiteral("Fake App"), QStringLiteral("1.0"), QStringLiteral("/opt/fake/app"), MCPClient::Transport::Stdio};
        std::optional<MCPToolResult> result;
        auto call = callInto(*hub, "db_query", QJsonObject{{"target", "lite"}, {"sql", "UPDATE t SET v='b' WHERE id=1"}}, client, result);
        // qWaitFor() runs the event loop while it polls, which is what lets the coroutine go on.
        // It gives up after 20 seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
        ASSERT_FALSE(result->isError) << result->text.toStdString();
        EXPECT_EQ(valueOf(file), "b");
        ASSERT_FALSE(activity.events().isEmpty());
        // A copy, taken while the write is still the newest event. The undo later puts its own
        // event at the front, so first() would then name another one.
        const ActivityEvent change = activity.events().first();
        ASSERT_TRUE(change.undoID);
        ASSERT_TRUE(undoStore.unusedRecord(change.id));

        Router router;
        // The undo callback captures the hub pointer by reference, so the hub has to exist
        // whenever the button can be pressed.
        ActivityView view({&activity, &undoStore, &router, [&hub](QUuid id) { return hub->undoEvent(id); }, {}, Calendar::system(), false});
        view.resize(1200, 900);
        view.show();
        // The end of the reload is not enough on its own: the row must also be in the list before
        // it is read below.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view.model().reloading() && view.list()->indexOf(change.id).isValid(); }, 10000));
        EXPECT_EQ(view.list()->eventAt(view.list()->indexOf(change.id))->status, ActivityEvent::Status::Done);
        EXPECT_NE(change.risk, Risk::Read); // the row's "Change" mark

        view.model().pickEvent(change.id);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.detail() != nullptr; }, 5000));
        auto* undo = view.detail()->findChild<QPushButton*>("undoButton");
        ASSERT_TRUE(undo);
        EXPECT_EQ(view.detail()->findChild<QLabel*>("undoSummary")->text(), undoStore.unusedRecord(change.id)->summary);
        undo->click();
        // The question box is looked up as soon as click() returns, so it has to open without
        // blocking in a nested event loop.
        auto* box = view.detail()->findChild<QMessageBox*>("confirmUndo");
        ASSERT_TRUE(box);
        box->findChild<QPushButton*>("confirmUndoButton")->click();

        // The event is looked up again on each poll and tested for presence first, as change is a
        // copy and keeps its old status.
        ASSERT_TRUE(QTest::qWaitFor([&] { return activity.event(change.id) && activity.event(change.id)->status == ActivityEvent::Status::Undone; }, 20000));
        // The log's status and the detail pane's own undoing state are waited for separately,
        // since one may change before the other. From here the pane is fetched afresh, and the
        // earlier button and box pointers are not used again.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.detail() && !view.detail()->undoing(); }, 5000));
        // Runs the event loop a little longer, so that queued updates and deferred deletions are
        // done before the widgets are inspected.
        QTest::qWait(10);
        EXPECT_EQ(valueOf(file), "a");
        ASSERT_TRUE(view.detail());
        EXPECT_EQ(view.detail()->findChild<Tag*>("statusTag")->text(), "Undone");
        EXPECT_FALSE(view.detail()->findChild<QPushButton*>("undoButton"));
        // The undo itself heads the list, made by "You".
        const ActivityEvent newest = activity.events().first();
        EXPECT_TRUE(newest.title.startsWith("Undo: ")) << newest.title.toStdString();
        EXPECT_EQ(newest.clientName, "You");

        // The hub goes before the flushes, so it can add nothing more to the stores while they
        // write out. Both flushes finish while the folder still exists.
        hub.reset();
        QCoro::waitFor(undoStore.flush());
        QCoro::waitFor(activity.flush());
    }
    Keychain::setBackend(nullptr);
}

} // namespace
} // namespace tmk
