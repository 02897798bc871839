#pragma once

// The shell fixture with the rest of what the home screen and the main window observe: a real
// activity log over a private folder with the test's clock and zone, a real undo store that is
// only filled in memory, and a real MCP service over a socket endpoint the test starts or fails.
#include "ShellFixture.h"

#include "activity/ActivityLog.h"
#include "activity/UndoStore.h"
#include "mcp/HttpListener.h"
#include "mcp/McpService.h"
#include "mcp/SocketEndpoint.h"
#include "platform/UserDefaults.h"
#include "safety/Calendar.h"
#include "state/Connection.h"
#include "ui/shell/Router.h"

#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

namespace tmk::test {

class HomeFixture : public ShellFixture {
protected:
    static inline const QTimeZone zone{QByteArrayLiteral("Europe/Berlin")};

    void SetUp() override
    {
        ShellFixture::SetUp();
        now = QDateTime(QDate(2026, 12, 23), QTime(15, 0), zone);
        activity = std::make_unique<ActivityLog>(
            ActivityLog::Options{folder.filePath(QStringLiteral("Activity")), [this] { return now; }, zone});
        QCoro::waitFor(activity->loaded());
        undo = std::make_unique<UndoStore>(UndoStore::Options{folder.filePath(QStringLiteral("Undo")), [this] { return now; }});
        defaults = std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("defaults.json")));
        router = std::make_unique<Router>(Router::Options{[this] { return store->connections(); }});
    }

    void TearDown() override
    {
        service.reset();
        ShellFixture::TearDown();
    }

    Calendar calendar() const { return {zone, QLocale(QLocale::English, QLocale::UnitedStates)}; }

    // A service whose socket starts, or fails with `failure`; started unless `start` is false.
    McpService& makeService(bool start = true, std::optional<QString> failure = std::nullopt)
    {
        struct Socket : SocketEndpoint {
            std::optional<QString> failure;
            Result<void> start() override
            {
                if (failure)
                    return fail(*failure);
                return {};
            }
            void drain() override {}
            void stop() override {}
        };
        struct Listener : HttpListener {
            Result<void> startListener(quint16) override { return {}; }
            void stopListener() override {}
        };
        auto factory = [failure](std::function<void(int)>) -> std::unique_ptr<SocketEndpoint> {
            auto socket = std::make_unique<Socket>();
            socket->failure = failure;
            return socket;
        };
        service = std::make_unique<McpService>(factory, std::make_unique<Listener>(), *defaults, 0);
        if (start)
            service->start();
        return *service;
    }

    // A finished call at `startedAt` (local to the fixture's zone).
    static ActivityEvent call(const QDateTime& startedAt, ActivityEvent::Status status = ActivityEvent::Status::Done,
                              Risk risk = Risk::Read, const QString& output = {})
    {
        ActivityEvent e;
        e.sessionID = QUuid::createUuid();
        e.clientKey = QStringLiteral("claude-code");
        e.clientName = QStringLiteral("Claude Code");
        e.tool = QStringLiteral("db_query");
        e.plug = QStringLiteral("data");
        e.connectionName = QStringLiteral("orders");
        e.title = QStringLiteral("Read orders");
        e.input = QStringLiteral("SELECT * FROM orders");
        e.status = status;
        e.risk = risk;
        e.startedAt = startedAt.toUTC();
        if (!isEventInProgress(e))
            e.endedAt = e.startedAt.addMSecs(250);
        e.output = output;
        return e;
    }

    Connection saveConnection(const QString& name)
    {
        Connection connection;
        connection.name = name;
        connection.kind = ConnectionKind::Postgres;
        connection.host = QStringLiteral("localhost");
        store->upsertConnection(connection);
        return connection;
    }

    void connectClient(const QString& key)
    {
        MCPClient client;
        client.name = key;
        client.identity = key;
        activity->touchSession(client);
    }

    QDateTime now;
    std::unique_ptr<ActivityLog> activity;
    std::unique_ptr<UndoStore> undo;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Router> router;
    std::unique_ptr<McpService> service;
};

} // namespace tmk::test
