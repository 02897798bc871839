// The files plug inside the hub, as the app builds it: an approved write leaves an undo point in
// the real undo store, and undoing the event puts the old bytes back.
#include "activity/ActivityLog.h"
#include "activity/UndoStore.h"
#include "app/AppPlugs.h"
#include "hub/Hub.h"
#include "hub/UndoRecords.h"
#include "platform/MemorySecretBackend.h"
#include "plugs/content/FilesPlug.h"
#include "safety/ApprovalCenter.h"
#include "state/Keychain.h"
#include "state/Store.h"
#include "support/FakeNotifications.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tmk {
namespace {

// The name, arguments and client are taken by value because the coroutine may outlive the caller's
// temporaries. The hub and out are references and must stay alive until the task ends. out is
// empty until the answer arrives, and write() polls for that.
QCoro::Task<> callInto(Hub& hub, QString name, QJsonObject arguments, MCPClient client, std::optional<MCPToolResult>& out)
{
    auto call = hub.callTool(std::move(name), std::move(arguments), std::move(client));
    out = co_await call;
}

// The two optionals mean different things: the outer one is filled when the undo has finished, and
// the inner one holds the error text, so it is empty after a success.
QCoro::Task<> undoInto(Hub& hub, QUuid eventID, std::optional<std::optional<QString>>& out)
{
    auto undoing = hub.undoEvent(eventID);
    out = co_await undoing;
}

// The app's hub parts over a private folder, with ~/Documents allowed and approve-me.txt in it.
// Approvals are given at once.
class FilesHub : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The backend is set for the whole process, so TearDown takes it out again.
        Keychain::setBackend(secrets);
        store = std::make_unique<Store>(Store::Options{folder.path(), {}, nullptr, [] { return std::optional<bool>(false); }});
        docs = QDir::homePath() + "/Documents";
        QDir().mkpath(docs);
        store->setAllowedFolders({docs});
        // This file lies under the home folder, not in the temporary one, because the tool is
        // called with a ~ path. It is removed in TearDown.
        QFile file(docs + "/approve-me.txt");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old text\n");
        file.close();

        activity = std::make_unique<ActivityLog>(ActivityLog::Options{folder.path() + "/Activity", {}, QTimeZone::utc()});
        // Loading is asynchronous. Waiting here, and for the undo store below, keeps a test from
        // starting on half-loaded records.
        QCoro::waitFor(activity->loaded());
        activity->onFinish = [this](const ActivityEvent& event) { finished.append(event); };
        undoStore = std::make_unique<UndoStore>(UndoStore::Options{folder.path() + "/Undo", {}});
        QCoro::waitFor(undoStore->load());
        undoRecords = UndoRecords::over(*undoStore);
        center = std::make_unique<ApprovalCenter>(ApprovalCenter::Options{
            .confirmOwner = [](QString) -> QCoro::Task<OwnerCheck> { co_return OwnerCheck::confirmed(); },
        });
        // The answer is queued rather than given inside the presenter, so the center finishes
        // presenting before the request is resolved. The id is copied because the request is only
        // a reference, and with the center as context Qt drops the queued call if the center is
        // gone.
        center->presenter = [this](const ApprovalRequest& request) {
            ++asked;
            const QUuid id = request.id;
            ApprovalCenter* c = center.get();
            QMetaObject::invokeMethod(
                c, [c, id] { c->resolve(id, ApprovalAnswer::approve(QStringLiteral("You"))); }, Qt::QueuedConnection);
        };
    }
    void TearDown() override
    {
        // The hub holds plain pointers to the objects below, so it goes first. The stores are then
        // flushed while they still exist, and the undo records go before the undo store they were
        // made over. The null checks cover a SetUp that stopped at a failed ASSERT, since TearDown
        // runs even then.
        hub.reset();
        if (undoStore)
            QCoro::waitFor(undoStore->flush());
        if (activity)
            QCoro::waitFor(activity->flush());
        center.reset();
        undoRecords.reset();
        undoStore.reset();
        activity.reset();
        store.reset();
        Keychain::setBackend(nullptr);
        QFile::remove(docs + "/approve-me.txt");
    }

    void makeHub(Hub::PlugFactory factory)
    {
        Hub::Options options;
        options.store = store.get();
        options.approvalCenter = center.get();
        options.activity = activity.get();
        options.undoRecords = undoRecords.get();
        options.undoStore = undoStore.get();
        options.notifier = &notifier;
        // Drops the callback, so no time limit of the hub can fire during a test.
        options.startTimer = [](std::chrono::milliseconds, std::function<void()>) {};
        options.plugFactory = std::move(factory);
        hub = std::make_unique<Hub>(std::move(options));
        // Runs whatever is already queued before the first call is made.
        QCoreApplication::processEvents();
    }

    // Calls the tool as a client would and runs the event loop for up to ten seconds, which also
    // delivers the queued approval. If no answer comes, the check fails and an error result is
    // returned, so the caller can go on without reading an empty optional.
    MCPToolResult write(const QString& content)
    {
        const MCPClient client{QStringLiteral("Fake App"), QStringLiteral("1.0"), QStringLiteral("/opt/fake/app"), MCPClient::Transport::Stdio};
        std::optional<MCPToolResult> result;
        auto call = callInto(*hub, "files_write", QJsonObject{{"path", "~/Documents/approve-me.txt"}, {"content", content}}, client, result);
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
        return result.value_or(MCPToolResult::error("no answer"));
    }
    QByteArray file() const
    {
        QFile f(docs + "/approve-me.txt");
        // The marker tells a file that cannot be opened from one that is empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir folder;
    std::shared_ptr<MemorySecretBackend> secrets = std::make_shared<MemorySecretBackend>();
    std::unique_ptr<Store> store;
    QString docs;
    std::unique_ptr<ActivityLog> activity;
    QList<ActivityEvent> finished;
    std::unique_ptr<UndoStore> undoStore;
    std::unique_ptr<UndoRecords> undoRecords;
    std::unique_ptr<ApprovalCenter> center;
    int asked = 0;
    test::FakeNotifications notifier;
    std::unique_ptr<Hub> hub;
};

TEST_F(FilesHub, AnApprovedWriteIsUndoneThroughTheHub)
{
    makeHub(makeAppPlug);
    const MCPToolResult result = write("new\n");
    EXPECT_FALSE(result.isError) << result.text.toStdString();
    // "new\n" is four bytes. Only the start is compared, as the change id differs from run to run.
    EXPECT_TRUE(result.text.startsWith("Saved ~/Documents/approve-me.txt (4 bytes).\n(change id: ")) << result.text.toStdString();
    EXPECT_EQ(asked, 1);
    ASSERT_FALSE(finished.isEmpty());
    // Copied rather than referenced, because the undo below appends to the same list.
    const ActivityEvent written = finished.last();
    ASSERT_TRUE(written.undoID);
    EXPECT_EQ(file(), "new\n");

    std::optional<std::optional<QString>> undone;
    auto undoing = undoInto(*hub, written.id, undone);
    ASSERT_TRUE(QTest::qWaitFor([&] { return undone.has_value(); }, 10000));
    // An empty inner optional means the undo worked; otherwise its text is printed with the
    // failure.
    EXPECT_FALSE(*undone) << undone->value_or(QString()).toStdString();
    EXPECT_EQ(file(), "old text\n");
    // The event for the undo may be reported after the undo itself has returned, so the test waits
    // for a second entry before reading the last one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() >= 2; }, 10000));
    const ActivityEvent undoEvent = finished.last();
    EXPECT_EQ(undoEvent.connectionName, "This computer");
    // Accepts both a missing id and a null one.
    EXPECT_FALSE(undoEvent.connectionID && !undoEvent.connectionID->isNull());
}

TEST_F(FilesHub, AnOldFileThatCannotBeReadIsReplacedWithoutAnUndoPointAndTheEventSaysSo)
{
    // CI runs as root, which reads every file: the plug's snapshot reader stands in for the
    // file that can't be read.
    makeHub([](const QString& id, Store& store) -> std::unique_ptr<Plug> {
        // Only the files plug is replaced; the others are built as in the app.
        if (id != QLatin1String("files"))
            return makeAppPlug(id, store);
        FilesPlug::Options options;
        options.store = &store;
        // Only the reading of the old bytes fails. The file on disk stays writable, so the write
        // itself can go through.
        options.snapshotReader = [](const QString&) -> Result<QByteArray> { return fail("Could not read ~/Documents/approve-me.txt: permission denied."); };
        return std::make_unique<FilesPlug>(std::move(options));
    });
    const MCPToolResult result = write("new\n");
    EXPECT_FALSE(result.isError) << result.text.toStdString();
    // The whole text is compared this time, which proves that no change id line follows when there
    // is no undo point.
    EXPECT_EQ(result.text, "Saved ~/Documents/approve-me.txt (4 bytes).");
    EXPECT_EQ(file(), "new\n");
    ASSERT_FALSE(finished.isEmpty());
    const ActivityEvent written = finished.last();
    // The reader's message is carried unchanged after the prefix, so the reason for the missing
    // undo point ends up in the event.
    EXPECT_EQ(written.detail, "Undo point not saved: Could not read ~/Documents/approve-me.txt: permission denied.");
    EXPECT_FALSE(written.undoID);
    EXPECT_TRUE(undoStore->records().isEmpty());
}

} // namespace
} // namespace tmk
