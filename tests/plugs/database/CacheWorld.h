/*
 * Gives a cache test a whole in-process setup and runs tools through the hub as a client app
 * would. The constructor starts both servers, saves a connection to each, installs a presenter
 * that approves, and then builds the hub from pointers to the other members. A tool call passes
 * through the hub to the plug and over the pool to the server, while the redis and memcached
 * members reach the servers directly to prepare and check data. Because of those pointers the
 * order of the members matters: the hub is declared after what it points at, so it is destroyed
 * first.
 */
#pragma once

#include "activity/ActivityLog.h"
#include "activity/UndoStore.h"
#include "hub/Hub.h"
#include "platform/MemorySecretBackend.h"
#include "plugs/database/CachePlug.h"
#include "plugs/database/RedisPool.h"
#include "safety/ApprovalCenter.h"
#include "state/Keychain.h"
#include "state/Store.h"
#include "support/FakeNotifications.h"
#include "support/HubFakes.h"
#include "support/MemcachedServerFixture.h"
#include "support/MemoryUndoRecords.h"
#include "support/RedisServerFixture.h"
#include "CacheTesting.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// g++ 12 warns about every member a designated initializer leaves to its default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tmk::test {

// One hub whose "cache" plug is the real CachePlug over its own pool, with the real Store,
// ActivityLog and ApprovalCenter in a temporary folder and the in-memory undo list; a real
// redis-server and memcached with a saved dev connection each. Every approval asked is noted
// and approved.
struct CacheWorld {
    CacheWorld()
        : store(Store::Options{folder.path(), {}, nullptr, [] { return std::optional<bool>(false); }})
        , activity(ActivityLog::Options{folder.path() + QStringLiteral("/Activity"), {}, QTimeZone::utc()})
    {
        // The backend is set through a static call and so is shared by the whole process. It is in
        // place before any connection is saved, and the destructor takes it out again.
        Keychain::setBackend(secrets);
        QString error;
        redisUp = redis.start(&error);
        // A constructor can't use gtest's ASSERT macros, which return from the function. The two
        // flags carry the outcome to the fixtures, whose SetUp stops the test.
        EXPECT_TRUE(redisUp) << error.toStdString();
        memcachedUp = memcached.start(&error);
        EXPECT_TRUE(memcachedUp) << error.toStdString();

        redisConnection = Connection::make(QStringLiteral("cache-redis"), ConnectionKind::Redis);
        redisConnection.host = QStringLiteral("127.0.0.1");
        redisConnection.port = redis.port();
        store.upsertConnection(redisConnection);
        memcachedConnection = Connection::make(QStringLiteral("cache-mc"), ConnectionKind::Memcached);
        memcachedConnection.host = QStringLiteral("127.0.0.1");
        memcachedConnection.port = memcached.port();
        store.upsertConnection(memcachedConnection);

        center.presenter = [this](const ApprovalRequest& request) {
            asked.append(request);
            // The answer is queued, so it arrives after the presenter has returned. The id is
            // copied because the request is only a reference that may be gone by then.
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
        options.redisPool = &pool;
        // Timers never fire, so work the hub puts off by a timer does not run during a test.
        options.startTimer = [](std::chrono::milliseconds, std::function<void()>) {};
        options.plugFactory = [this](const QString& id, Store& s) -> std::unique_ptr<Plug> {
            if (id == QLatin1String("cache")) {
                auto made = std::make_unique<CachePlug>(s, CachePlug::Options{&pool, nullptr, std::chrono::milliseconds(15000)});
                // The hub owns the plug; this plain pointer lets prepare() reach it and is valid
                // only while the hub keeps it.
                plug = made.get();
                return made;
            }
            return std::make_unique<FakePlug>(id, QList<ToolSpec>{});
        };
        hub = std::make_unique<Hub>(std::move(options));
        // Lets events queued during the hub's construction run before the first call.
        QCoreApplication::processEvents();
    }
    ~CacheWorld()
    {
        // Undo data is flushed before the pool closes, and the secret backend goes last. Closing
        // finishes through the event loop, so qWaitFor keeps it turning.
        QCoro::waitFor(undoStore.flush());
        QFuture<void> closed = pool.closeAll();
        EXPECT_TRUE(QTest::qWaitFor([&] { return closed.isFinished(); }));
        Keychain::setBackend(nullptr);
    }

    MCPToolResult call(const QString& tool, const QJsonObject& arguments)
    {
        // waitFor runs the event loop until the task ends, which is also what delivers the queued
        // approvals.
        return QCoro::waitFor(hub->callTool(tool, arguments, client));
    }
    MCPToolResult redisCommand(const QJsonValue& command)
    {
        return call(QStringLiteral("redis_command"), QJsonObject{{"target", "cache-redis"}, {"command", command}});
    }
    MCPToolResult memcachedCommand(const QString& command, std::optional<QString> value = std::nullopt)
    {
        QJsonObject arguments{{"target", "cache-mc"}, {"command", command}};
        // Without a value the argument is left out, which is not the same as passing an empty
        // string.
        if (value)
            arguments.insert(QStringLiteral("value"), *value);
        return call(QStringLiteral("memcached_command"), arguments);
    }
    Settled<Prepared> prepare(const QString& tool, const QJsonObject& arguments)
    {
        // Goes straight to the plug, past the hub and its approvals. settle() is needed because
        // prepare can throw a ToolError.
        return settle(plug->prepare(tool, arguments, client));
    }
    // The reply without the change id line the hub adds.
    static QString replyText(const MCPToolResult& result)
    {
        // "OK" followed by a change id line gives "OK"; a text without that line comes back whole.
        const qsizetype at = result.text.indexOf(QStringLiteral("\n(change id: "));
        return at < 0 ? result.text : result.text.left(at);
    }
    static bool hasChangeId(const MCPToolResult& result) { return result.text.contains(QStringLiteral("(change id: ")); }

    std::optional<QByteArray> memcachedGet(const QString& key)
    {
        return memcached.exchange("get " + key.toUtf8() + "\r\n");
    }

    // Declared first, so the folder exists before the stores that write into it and is removed
    // after them.
    QTemporaryDir folder;
    std::shared_ptr<MemorySecretBackend> secrets = std::make_shared<MemorySecretBackend>();
    Store store;
    ActivityLog activity;
    // The owner check confirms at once, so no test waits for a person.
    ApprovalCenter center{ApprovalCenter::Options{.confirmOwner = [](QString) -> QCoro::Task<OwnerCheck> {
        co_return OwnerCheck::confirmed();
    }}};
    MemoryUndoRecords undo;
    UndoStore undoStore{UndoStore::Options{folder.path() + QStringLiteral("/Undo"), {}}};
    FakeNotifications notifier;
    RedisServer redis;
    MemcachedServer memcached;
    bool redisUp = false;
    bool memcachedUp = false;
    RedisPool pool{RedisPool::Options{{}, std::nullopt, std::chrono::milliseconds(5000), std::chrono::milliseconds(10000)}};
    Connection redisConnection;
    Connection memcachedConnection;
    QList<ApprovalRequest> asked;
    CachePlug* plug = nullptr;
    std::unique_ptr<Hub> hub;
    MCPClient client{QStringLiteral("Fake App"), QStringLiteral("1.0"), QStringLiteral("/opt/fake/app"),
                     MCPClient::Transport::Stdio};
};

} // namespace tmk::test
