// Scenes of the main window and its home screen, over a real Store, ApprovalCenter,
// ActivityLog, UndoStore and MCP service in a private folder.
#include "Scenes.h"

#include "activity/ActivityLog.h"
#include "activity/UndoStore.h"
#include "mcp/HttpListener.h"
#include "mcp/McpService.h"
#include "mcp/SocketEndpoint.h"
#include "platform/Threads.h"
#include "platform/UserDefaults.h"
#include "safety/ApprovalCenter.h"
#include "state/Store.h"
#include "support/FakeAIAppSetup.h"
#include "support/MemoryKeyValueStore.h"
#include "ui/shell/Card.h"
#include "ui/shell/Divider.h"
#include "ui/shell/EventRow.h"
#include "ui/shell/HomeView.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/Router.h"
#include "ui/shell/Theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace tmk {
namespace {

// Must stay above the two constants that are built from it. On 23 December Berlin is one hour
// ahead of UTC, so the fixed time is 14:30 UTC.
const QTimeZone kZone("Europe/Berlin");
const QDateTime kNow(QDate(2026, 12, 23), QTime(15, 30), kZone);
const Calendar kCalendar{kZone, QLocale(QLocale::English, QLocale::UnitedStates)};

// This endpoint and the listener below let the MCP service start without opening a socket or a
// port, so scenes do not clash with each other or with a running app.
struct Socket : SocketEndpoint {
    Result<void> start() override { return {}; }
    void drain() override {}
    void stop() override {}
};
struct Listener : HttpListener {
    Result<void> startListener(quint16) override { return {}; }
    void stopListener() override {}
};

// The services one scene shows, owned by its picture's widget.
struct World : QObject {
    QTemporaryDir folder;
    Store* store;
    ApprovalCenter* approvals;
    ActivityLog* activity;
    UndoStore* undo;
    Router* router;
    std::unique_ptr<UserDefaults> defaults;
    // Built on the defaults above. Members are destroyed in reverse order, so the service goes
    // before the defaults that it was given.
    std::unique_ptr<McpService> service;
    test::FakeAIAppSetup setup;

    // Denying the open requests lets the coroutines from wait() finish. This has to happen in the
    // destructor's body, while the members and the child services still exist.
    ~World() override
    {
        approvals->denyAll(QStringLiteral("scene over"));
        QCoreApplication::processEvents();
    }

    // Sets up all services on the temporary folder and the fixed time. With running set to false
    // the service is built but not started, which is the state that the starting scene shows.
    explicit World(bool running = true)
    {
        Store::Options options;
        options.dataFolder = folder.path();
        // Keeps the values in memory, so a scene does not touch the user's real key store.
        options.keyValueStore = new test::MemoryKeyValueStore();
        options.syncSwitch = [] { return std::optional<bool>(false); };
        store = new Store(std::move(options), this);
        ApprovalCenter::Options centre;
        // Deadlines never fire, because the callback is thrown away.
        centre.startTimer = [](std::chrono::milliseconds, std::function<void()>) {};
        centre.now = [] { return kNow; };
        approvals = new ApprovalCenter(std::move(centre), this);
        activity = new ActivityLog({folder.filePath(QStringLiteral("Activity")), [] { return kNow; }, kZone}, this);
        undo = new UndoStore({folder.filePath(QStringLiteral("Undo")), [] { return kNow; }}, this);
        // The callback reads the store each time it is called, so connections added after this
        // constructor are found too. It may capture this because the router is a child of the
        // World.
        router = new Router(Router::Options{[this] { return store->connections(); }}, this);
        defaults = std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("defaults.json")));
        // The service receives a factory for its socket and a finished listener. The factory
        // ignores the callback it is handed, as the socket never has anything to report.
        service = std::make_unique<McpService>([](std::function<void(int)>) -> std::unique_ptr<SocketEndpoint> { return std::make_unique<Socket>(); },
                                               std::make_unique<Listener>(), *defaults, 0);
        if (running)
            service->start();
    }

    // Leaves a request open in the approval centre without blocking the scene. The answer comes
    // from denyAll, either in the paused scene or in the destructor.
    void wait(const QString& title)
    {
        ApprovalRequest request;
        request.id = QUuid::createUuid();
        request.title = title;
        request.reason = title;
        [](ApprovalCenter* c, ApprovalRequest r) -> Detached { co_await c->request(std::move(r)); }(approvals, request);
    }

    // Adds one event to the log, with its age in minutes, and returns what append gives back.
    // Times and output are derived from the arguments, so a scene states just what its row should
    // show.
    QUuid call(const QString& title, const QString& input, const QString& plug, ActivityEvent::Status status, Risk risk, int minutesAgo,
               std::optional<Tier> tier = std::nullopt, const QString& client = QStringLiteral("Claude Code"), int outputChars = 0)
    {
        ActivityEvent event;
        event.title = title;
        event.input = input;
        event.plug = plug;
        event.status = status;
        event.risk = risk;
        event.tier = tier;
        event.clientName = client;
        event.startedAt = kNow.addSecs(-60 * minutesAgo).toUTC();
        // A finished call lasts a little longer the older it is, which gives the rows different
        // durations: 2 minutes ago gives 494 milliseconds, 95 minutes ago gives 3935.
        if (!isEventInProgress(event))
            event.endedAt = event.startedAt.addMSecs(420 + 37 * minutesAgo);
        // The length of the output matters here, not its text. With the default of 0 the output is
        // empty.
        event.output = QString(outputChars, QLatin1Char('x'));
        return activity->append(event);
    }

    // Just the name varies; the kind and the host are the same for each connection, even for those
    // named after a cache or a server.
    void connection(const QString& name)
    {
        Connection c;
        c.name = name;
        c.kind = ConnectionKind::Postgres;
        c.host = QStringLiteral("db.internal");
        store->upsertConnection(c);
    }

    // Opens a session for a client whose name and identity are both the key, so the raw key stands
    // where a display name could be.
    void liveApp(const QString& key)
    {
        MCPClient client;
        client.name = key;
        client.identity = key;
        activity->touchSession(client);
    }

    // Adds three AI apps to the setup, each with a folder of its own that really exists below the
    // temporary one. One of them, Claude Code, is also marked as installed, so the picture holds
    // both states.
    void apps()
    {
        const auto present = [&](const QString& id, const QString& name, const QString& symbol) {
            const QString path = folder.filePath(QStringLiteral("apps/") + id);
            QDir().mkpath(path);
            AIClientTarget target = test::FakeAIAppSetup::target(id, path);
            target.name = name;
            target.symbol = symbol;
            setup.targetList.append(target);
        };
        present(QStringLiteral("claude-code"), QStringLiteral("Claude Code"), QStringLiteral("terminal"));
        present(QStringLiteral("codex"), QStringLiteral("Codex"), QStringLiteral("terminal"));
        present(QStringLiteral("vscode"), QStringLiteral("Visual Studio Code"), QStringLiteral("folder"));
        setup.installed.insert(QStringLiteral("claude-code"));
    }

    // Fills the services with a full day: three connections, two live apps, nine calls from oldest
    // to newest, one open approval and two undo records. Call it once for each World, as a second
    // run would add the calls again.
    void busyDay()
    {
        connection(QStringLiteral("prod-db"));
        connection(QStringLiteral("cache"));
        connection(QStringLiteral("web-1"));
        liveApp(QStringLiteral("claude-code"));
        liveApp(QStringLiteral("codex"));
        apps();
        // 60 * 20 minutes is 20 hours, which puts this call at 19:30 on the day before. The other
        // eight calls are from today, the earliest at 13:55.
        call(QStringLiteral("Yesterday's cleanup"), QStringLiteral("rm -rf /tmp/build"), QStringLiteral("servers"), ActivityEvent::Status::Done,
             Risk::Destructive, 60 * 20);
        call(QStringLiteral("List tables on staging"), QStringLiteral("\\dt"), QStringLiteral("data"), ActivityEvent::Status::Done, Risk::Read, 95,
             Tier::Staging, QStringLiteral("Codex"), 5200);
        call(QStringLiteral("DELETE FROM sessions"), QStringLiteral("DELETE FROM sessions\nWHERE expired"), QStringLiteral("data"),
             ActivityEvent::Status::Denied, Risk::Destructive, 50, Tier::Prod);
        call(QStringLiteral("Write config.yaml"), QStringLiteral("~/deploy/config.yaml"), QStringLiteral("files"), ActivityEvent::Status::Undone,
             Risk::Write, 40);
        call(QStringLiteral("Restart nginx on web-1"), QStringLiteral("sudo systemctl restart nginx"), QStringLiteral("servers"),
             ActivityEvent::Status::Failed, Risk::Write, 14, Tier::Prod, QStringLiteral("Codex"), 300);
        call(QStringLiteral("SET session:42"), QStringLiteral("SET session:42 \"{...}\" EX 3600"), QStringLiteral("cache"),
             ActivityEvent::Status::Done, Risk::Write, 6, Tier::Dev, QStringLiteral("Claude Code"), 40);
        // Four calls of the day carry output: 5200, 300, 40 and this one's 12000 characters, 17540
        // together.
        call(QStringLiteral("SELECT on prod-db"), QStringLiteral("SELECT id, email FROM users WHERE created_at > now() - interval '1 day'"),
             QStringLiteral("data"), ActivityEvent::Status::Done, Risk::Read, 2, Tier::Prod, QStringLiteral("Claude Code"), 12000);
        call(QStringLiteral("Fetch docs.example.com"), QStringLiteral("https://docs.example.com/api"), QStringLiteral("web"),
             ActivityEvent::Status::Running, Risk::Read, 0);
        call(QStringLiteral("UPDATE orders on prod-db"), QStringLiteral("UPDATE orders SET status = 'late' WHERE due < now()"),
             QStringLiteral("data"), ActivityEvent::Status::Waiting, Risk::Write, 0, Tier::Prod);
        // Belongs to the waiting call just logged. The log and the approval centre are not linked
        // here, so the title is repeated to make both tell the same story.
        wait(QStringLiteral("UPDATE orders on prod-db"));
        undo->insert(UndoRecord{});
        undo->insert(UndoRecord{});
    }

    // Hands out plain pointers to the World's services, including the address of a member and the
    // pointer inside a unique_ptr. The World must therefore outlive each view built from these
    // options; own() ties the two lifetimes together.
    HomeModel::Options model()
    {
        HomeModel::Options o;
        o.store = store;
        o.activity = activity;
        o.approvals = approvals;
        o.router = router;
        o.service = service.get();
        o.undo = undo;
        o.setup = &setup;
        o.now = [] { return kNow; };
        o.calendar = kCalendar;
        return o;
    }

    // The last step of a scene. Pending events run first, so that queued updates reach the views
    // before the picture is taken; then the picture becomes the owner of the World.
    QWidget* own(QWidget* picture)
    {
        QCoreApplication::processEvents();
        setParent(picture);
        return picture;
    }

    // Places the main window inside a plain widget of fixed size, so the picture measures 1180 by
    // 780 whatever size the window itself would choose. The help actions are empty functions, so
    // triggering one does nothing.
    QWidget* mainWindow()
    {
        MainWindow::Options options;
        options.home.model = model();
        options.help.openHelp = [] {};
        options.help.showWelcome = [] {};
        options.help.sendFeedback = [] {};
        options.help.reportBug = [] {};
        auto* picture = new QWidget;
        picture->setFixedSize(1180, 780);
        auto* layout = new QVBoxLayout(picture);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new MainWindow(std::move(options)));
        return own(picture);
    }

    QWidget* home()
    {
        auto* picture = new QWidget;
        picture->setFixedSize(1000, 860);
        auto* layout = new QVBoxLayout(picture);
        layout->setContentsMargins(0, 0, 0, 0);
        // The view is made without a parent; adding it to the layout makes it a child of the
        // picture, which then deletes it.
        layout->addWidget(new HomeView({model(), {}}));
        return own(picture);
    }
};

const screens::Register ready(QStringLiteral("main-home-ready"), [] {
    auto* world = new World;
    world->busyDay();
    return world->mainWindow();
});

// Starts from the same busy day, so it can be compared with the ready scene.
const screens::Register paused(QStringLiteral("main-home-paused"), [] {
    auto* world = new World;
    world->busyDay();
    world->store->setPaused(true);
    // Setting the store to paused is not relied on to close the open approval; it is denied here
    // by hand. The matching event in the log is not changed by this scene and was logged as
    // waiting.
    world->approvals->denyAll(QStringLiteral("Tandemark was paused."));
    return world->mainWindow();
});

// The service is never started, and there are no connections or calls; just the AI apps are known.
const screens::Register starting(QStringLiteral("main-home-starting"), [] {
    auto* world = new World(false);
    world->apps();
    return world->mainWindow();
});

const screens::Register empty(QStringLiteral("home-empty"), [] {
    auto* world = new World;
    return world->home();
});

// Draws the same six events twice, first as full rows and then as compact ones, so both forms can
// be compared in one picture. The events differ in status, risk, tier and age, from 300 minutes
// ago to this moment.
const screens::Register rows(QStringLiteral("event-rows"), [] {
    auto* world = new World;
    using S = ActivityEvent::Status;
    world->call(QStringLiteral("Undone: write notes.md"), QStringLiteral("~/notes.md"), QStringLiteral("files"), S::Undone, Risk::Write, 300);
    world->call(QStringLiteral("DROP TABLE audit"), QStringLiteral("DROP TABLE audit"), QStringLiteral("data"), S::Denied, Risk::Destructive, 120,
                Tier::Prod);
    world->call(QStringLiteral("Restart nginx on web-1"), QStringLiteral("sudo systemctl restart nginx"), QStringLiteral("servers"), S::Failed,
                Risk::Write, 30, Tier::Staging, QStringLiteral("Codex"));
    // Both texts are too long on purpose, and the input also has a line break, to show how a row
    // shortens them.
    world->call(QStringLiteral("A title long enough that it has to be cut off before it reaches the status column at the side"),
                QStringLiteral("SELECT * FROM a_table_with_a_long_name\nWHERE something = 'a value that also goes on and on'"),
                QStringLiteral("data"), S::Done, Risk::Read, 3, Tier::Dev);
    world->call(QStringLiteral("Fetch docs.example.com"), QStringLiteral("https://docs.example.com"), QStringLiteral("web"), S::Running, Risk::Read, 0);
    world->call(QStringLiteral("UPDATE orders on prod-db"), QStringLiteral("UPDATE orders SET late = true"), QStringLiteral("data"), S::Waiting,
                Risk::Write, 0, Tier::Prod);
    auto* picture = new QWidget;
    picture->setAutoFillBackground(true);
    picture->setBackgroundRole(QPalette::Window);
    picture->setFixedWidth(680);
    auto* outer = new QVBoxLayout(picture);
    outer->setContentsMargins(Theme::screenPadding, Theme::screenPadding, Theme::screenPadding, Theme::screenPadding);
    outer->setSpacing(14);
    for (const bool compact : {false, true}) {
        auto* card = new Card(6);
        auto* column = new QVBoxLayout;
        column->setSpacing(0);
        card->setContentLayout(column);
        // A reference to the log's own list, so nothing may be appended while the rows are being
        // built.
        const QList<ActivityEvent>& events = world->activity->events();
        for (qsizetype i = 0; i < events.size(); ++i) {
            column->addWidget(new EventRow(events[i], {.compact = compact, .now = [] { return kNow; }, .calendar = kCalendar}));
            // Dividers go between rows and not after the last one: six events give five dividers
            // in each card.
            if (i + 1 < events.size()) {
                auto* indent = new QHBoxLayout;
                // A layout is used here because the divider has to start 52 pixels in from the
                // left while the rows keep the full width.
                indent->setContentsMargins(52, 0, 0, 0);
                indent->addWidget(new Divider);
                column->addLayout(indent);
            }
        }
        outer->addWidget(card);
    }
    return world->own(picture);
});

} // namespace
} // namespace tmk
