// The files plug inside the hub, as the app builds it: an approved write leaves an undo point in
// the real undo store, and undoing the event puts the old bytes back.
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

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tmk {
namespace {

QCoro::Task<> callInto(Hub& hub, QString name, QJsonObject arguments, MCPClient client, std::optional<MCPToolResult>& out)
{
    auto call = hub.callTool(std::move(name), std::move(arguments), std::move(client));
    out = co_await call;
}

QCoro::Task<> undoInto(Hub& hub, QUuid eventID, std::optional<std::optional<QString>>& out)
{
    auto undoing = hub.undoEvent(eventID);
    out = co_await undoing;
}

TEST(FilesChange, AnApprovedWriteIsUndoneThroughTheHub)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto secrets = std::make_shared<MemorySecretBackend>();
    Keychain::setBackend(secrets);
    {
        Store store(Store::Options{folder.path(), {}, nullptr, [] { return std::optional<bool>(false); }});
        const QString docs = QDir::homePath() + "/Documents";
        QDir().mkpath(docs);
        store.setAllowedFolders({docs});
        QFile file(docs + "/approve-me.txt");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old text\n");
        file.close();

        ActivityLog activity(ActivityLog::Options{folder.path() + "/Activity", {}, QTimeZone::utc()});
        QCoro::waitFor(activity.loaded());
        QList<ActivityEvent> finished;
        activity.onFinish = [&finished](const ActivityEvent& event) { finished.append(event); };
        UndoStore undoStore(UndoStore::Options{folder.path() + "/Undo", {}});
        QCoro::waitFor(undoStore.load());
        const auto undoRecords = UndoRecords::over(undoStore);
        int asked = 0;
        ApprovalCenter center(ApprovalCenter::Options{
            .confirmOwner = [](QString) -> QCoro::Task<OwnerCheck> { co_return OwnerCheck::confirmed(); },
        });
        center.presenter = [&center, &asked](const ApprovalRequest& request) {
            ++asked;
            const QUuid id = request.id;
            QMetaObject::invokeMethod(
                &center, [&center, id] { center.resolve(id, ApprovalAnswer::approve(QStringLiteral("You"))); }, Qt::QueuedConnection);
        };
        test::FakeNotifications notifier;

        Hub::Options options;
        options.store = &store;
        options.approvalCenter = &center;
        options.activity = &activity;
        options.undoRecords = undoRecords.get();
        options.undoStore = &undoStore;
        options.notifier = &notifier;
        options.startTimer = [](std::chrono::milliseconds, std::function<void()>) {};
        options.plugFactory = makeAppPlug;
        Hub hub(std::move(options));
        QCoreApplication::processEvents();

        const MCPClient client{QStringLiteral("Fake App"), QStringLiteral("1.0"), QStringLiteral("/opt/fake/app"), MCPClient::Transport::Stdio};
        std::optional<MCPToolResult> result;
        auto call = callInto(hub, "files_write", QJsonObject{{"path", "~/Documents/approve-me.txt"}, {"content", "new\n"}}, client, result);
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
        EXPECT_FALSE(result->isError) << result->text.toStdString();
        EXPECT_TRUE(result->text.startsWith("Saved ~/Documents/approve-me.txt (4 bytes).\n(change id: ")) << result->text.toStdString();
        EXPECT_EQ(asked, 1);
        ASSERT_FALSE(finished.isEmpty());
        const ActivityEvent written = finished.last();
        ASSERT_TRUE(written.undoID);
        QFile changed(docs + "/approve-me.txt");
        ASSERT_TRUE(changed.open(QIODevice::ReadOnly));
        EXPECT_EQ(changed.readAll(), "new\n");
        changed.close();

        std::optional<std::optional<QString>> undone;
        auto undoing = undoInto(hub, written.id, undone);
        ASSERT_TRUE(QTest::qWaitFor([&] { return undone.has_value(); }, 10000));
        EXPECT_FALSE(*undone) << undone->value_or(QString()).toStdString();
        ASSERT_TRUE(changed.open(QIODevice::ReadOnly));
        EXPECT_EQ(changed.readAll(), "old text\n");
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() >= 2; }, 10000));
        const ActivityEvent undoEvent = finished.last();
        EXPECT_EQ(undoEvent.connectionName, "This computer");
        EXPECT_FALSE(undoEvent.connectionID && !undoEvent.connectionID->isNull());

        QCoro::waitFor(undoStore.flush());
        QCoro::waitFor(activity.flush());
    }
    Keychain::setBackend(nullptr);
}

} // namespace
} // namespace tmk
