/*
 * Drives storage and search tool calls through a complete hub and lets tests look at both ends:
 * the reply, and the requests and objects at the server. A call enters the hub, any approval it
 * needs is granted from the event loop, and the plug's request reaches the scripted fake, which
 * answers from a map in memory. The connection's key is found through the process-wide Keychain,
 * so two worlds must not be alive at once. A test can also move the same connection to a real
 * gateway and check it with direct requests.
 */
#pragma once

// One hub whose "storage" and "search" plugs are the real StoragePlug and SearchPlug, with the real Store, ActivityLog,
// ApprovalCenter and UndoStore in a temporary folder, keys in an in-memory keyring, and a
// recording fake that keeps objects like a small S3 store unless a test scripts it otherwise.
// Every approval asked is noted and approved.
#include "activity/ActivityLog.h"
#include "activity/UndoStore.h"
#include "hub/Hub.h"
#include "platform/MemorySecretBackend.h"
#include "plugs/content/S3Client.h"
#include "plugs/content/SearchPlug.h"
#include "plugs/content/StoragePlug.h"
#include "safety/ApprovalCenter.h"
#include "state/Keychain.h"
#include "state/Store.h"
#include "support/CephS3Server.h"
#include "support/FakeNotifications.h"
#include "support/HubFakes.h"
#include "support/MemoryUndoRecords.h"
#include "support/TestHttpServer.h"
#include "ChildFixture.h"

#include <QCoreApplication>
#include <QMap>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tmk::test {

// Holds a slash and a plus sign, so its percent-encoded form differs from the raw one.
inline const QString storageWorldSecret = QStringLiteral("w0rld-secret/+key");

// Callbacks capture the address of this object, so it must stay where it was built. Members are
// destroyed in reverse order: the hub goes before the store, approval center, logs and notifier it
// points to, and the folder goes last.
struct StorageWorld {
    using Answer = TestHttpServer::Answer;
    using Recorded = TestHttpServer::Recorded;

    StorageWorld()
        : store(Store::Options{folder.path(), {}, nullptr, [] { return std::optional<bool>(false); }})
        , activity(ActivityLog::Options{folder.path() + QStringLiteral("/Activity"), {}, QTimeZone::utc()})
    {
        Keychain::clearTable();
        // The in-memory backend must be in place before the connection's key is stored or looked
        // up.
        Keychain::setBackend(secrets);
        fake.setScript([this](const Recorded& r) { return answer(r); });
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and
        // cannot be used in a constructor.
        EXPECT_TRUE(fake.start());
        connection = Connection::make(QStringLiteral("files"), ConnectionKind::S3);
        // Set only after the start, when the fake has a port to put in its address.
        connection.host = fake.url();
        connection.username = QStringLiteral("AKIDWORLD");
        connection.database = QStringLiteral("logs");
        connection.tier = Tier::Dev;
        store.upsertConnection(connection);
        secrets->putItem(Keychain::connectionAccount(connection.id), {storageWorldSecret.toUtf8(), false});

        center.presenter = [this](const ApprovalRequest& request) {
            asked.append(request);
            // The answer is queued, so it arrives after the presenter has returned and not in the
            // middle of the request. The id is copied because the request reference may be gone by
            // then.
            QMetaObject::invokeMethod(
                &center, [this, id = request.id] { center.resolve(id, ApprovalAnswer::approve(QStringLiteral("You"))); },
                Qt::QueuedConnection);
        };

        Hub::Options options;
        options.store = &store;
        options.approvalCenter = &center;
        options.activity = &activity;
        options.undoRecords = &undo;
        options.undoStore = &undoStore;
        options.notifier = &notifier;
        // Drops each callback, so nothing the hub schedules through this timer will fire during a
        // test.
        options.startTimer = [](std::chrono::milliseconds, std::function<void()>) {};
        // The hub owns the plug it is handed; the raw pointer kept here serves prepare() and is
        // good only while the hub keeps that plug. Ids other than the two real ones get a plug
        // without tools.
        options.plugFactory = [this](const QString& id, Store& s) -> std::unique_ptr<Plug> {
            if (id == QLatin1String("storage")) {
                auto made = std::make_unique<StoragePlug>(s);
                plug = made.get();
                return made;
            }
            if (id == QLatin1String("search"))
                return std::make_unique<SearchPlug>(s);
            return std::make_unique<FakePlug>(id, QList<ToolSpec>{});
        };
        hub = std::make_unique<Hub>(std::move(options));
        QCoreApplication::processEvents();
    }
    ~StorageWorld()
    {
        // Waits for pending undo work while the folder and the store behind it still exist;
        // members are destroyed only after this body ends.
        QCoro::waitFor(undoStore.flush());
        Keychain::clearTable();
        Keychain::setBackend(nullptr);
    }

    // The small store: GET, PUT and DELETE of /<bucket>/<key>; `override` answers first when set.
    Answer answer(const Recorded& r)
    {
        // An override that returns none falls through to the small store, so a test can script one
        // request and leave the rest alone.
        if (override) {
            if (std::optional<Answer> a = override(r))
                return *a;
        }
        // The query is cut before decoding, so an encoded question mark inside a key stays part of
        // it: "/logs/a%3Fb?x=1" becomes "/logs/a?b".
        const QString path = QUrl::fromPercentEncoding(r.target.left(r.target.indexOf('?') < 0 ? r.target.size()
                                                                                              : r.target.indexOf('?')));
        if (r.method == "PUT") {
            objects[path] = r.body;
            return TestHttpServer::answer(200);
        }
        // Deleting a key that is not there also gives 204, as S3 does.
        if (r.method == "DELETE") {
            objects.remove(path);
            return TestHttpServer::answer(204);
        }
        // Must come before the lookup, since a listing names a bucket and would otherwise get
        // NoSuchKey. The listing is empty whatever the map holds.
        if (r.target.contains("list-type=2"))
            return TestHttpServer::answer(200, "<ListBucketResult></ListBucketResult>", "application/xml");
        if (!objects.contains(path))
            return TestHttpServer::answer(404, "<Error><Code>NoSuchKey</Code><Message></Message></Error>",
                                          "application/xml");
        return TestHttpServer::answer(200, objects[path], "text/plain");
    }

    // Moves the connection to the run's gateway, into a bucket of its own made here; false
    // (the test failed) when that bucket cannot be made.
    bool moveToGateway(const CephS3Endpoint& to)
    {
        // Only the address is kept, so the endpoint must outlive its use by this world.
        gateway = &to;
        connection.host = to.endpoint;
        connection.username = to.accessKey;
        // Id128 gives 32 hex digits without dashes; 20 of them after "tmk-" make a 24-character
        // name, within the 63 that S3 allows.
        connection.database = QStringLiteral("tmk-") + QUuid::createUuid().toString(QUuid::Id128).left(20);
        store.upsertConnection(connection);
        // The connection keeps its id, so this key takes the place of the fake's. The table is
        // cleared afterwards so that lookups start afresh with the new key.
        secrets->putItem(Keychain::connectionAccount(connection.id), {to.secretKey.toUtf8(), false});
        Keychain::clearTable();
        // With an empty key the PUT addresses the bucket itself and creates it.
        const auto made = onGateway(QStringLiteral("PUT"), QString());
        EXPECT_TRUE(made && made->status == 200) << (made ? made->body.toStdString() : std::string("no answer"));
        return made && made->status == 200;
    }
    // One request to the gateway, in the connection's bucket, past the plug; none when it failed.
    std::optional<HttpTransport::Answer> onGateway(const QString& method, const QString& key, const QByteArray& body = {})
    {
        const S3Client client = S3Client::make(connection, gateway->secretKey, {&gatewayTransport});
        const Outcome<HttpTransport::Answer> answer = await(
            client.send(method, connection.database, key, QMap<QString, QString>{}, body, std::nullopt));
        EXPECT_TRUE(answer.value) << answer.error.toStdString();
        return answer.value;
    }

    // Takes the full path through the hub. Waiting here runs the event loop, which is what
    // delivers the queued approval.
    MCPToolResult call(const QString& tool, const QJsonObject& arguments)
    {
        return QCoro::waitFor(hub->callTool(tool, arguments, client));
    }
    // Cuts the trailing change id, which a test cannot know in advance: "Saved\n(change id: 7)"
    // becomes "Saved". A reply without one is returned whole.
    static QString replyText(const MCPToolResult& result)
    {
        const qsizetype at = result.text.indexOf(QStringLiteral("\n(change id: "));
        return at < 0 ? result.text : result.text.left(at);
    }
    // Goes straight to the plug, so the hub neither asks for approval nor runs the call.
    Outcome<Prepared> prepare(const QString& tool, const QJsonObject& arguments)
    {
        return await(plug->prepare(tool, arguments, client));
    }
    // Requests the fake saw for this path (method and target).
    QList<QByteArray> seen() const
    {
        QList<QByteArray> out;
        for (const Recorded& r : fake.requests())
            out << r.method + ' ' + r.target;
        return out;
    }

    QTemporaryDir folder;
    std::shared_ptr<MemorySecretBackend> secrets = std::make_shared<MemorySecretBackend>();
    Store store;
    ActivityLog activity;
    // Confirms the owner at once, so no call waits for a person.
    ApprovalCenter center{ApprovalCenter::Options{.confirmOwner = [](QString) -> QCoro::Task<OwnerCheck> {
        co_return OwnerCheck::confirmed();
    }}};
    MemoryUndoRecords undo;
    UndoStore undoStore{UndoStore::Options{folder.path() + QStringLiteral("/Undo"), {}}};
    FakeNotifications notifier;
    TestHttpServer fake;
    QMap<QString, QByteArray> objects; // "/<bucket>/<key>" -> bytes
    std::function<std::optional<Answer>(const Recorded&)> override;
    Connection connection;
    QList<ApprovalRequest> asked;
    StoragePlug* plug = nullptr;
    std::unique_ptr<Hub> hub;
    const CephS3Endpoint* gateway = nullptr; // set by moveToGateway
    HttpTransport gatewayTransport;
    MCPClient client{QStringLiteral("Fake App"), QStringLiteral("1.0"), QStringLiteral("/opt/fake/app"),
                     MCPClient::Transport::Stdio};
};

} // namespace tmk::test
