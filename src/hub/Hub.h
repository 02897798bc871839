#pragma once

#include "activity/ActivityEvent.h"
#include "safety/Calendar.h"
#include "mcp/MCPServerHost.h"
#include "tools/Plug.h"

#include <QDateTime>
#include <QHash>
#include <QUuid>
#include <QObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tmk {

class ActivityLog;
class ApprovalCenter;
class Approvals;
class HubUndo;
class Notifications;
class ProxyControl;
class SessionPool;
class Store;
class Tunnels;
class UndoRecords;
class UndoStore;

// The one long-lived object that owns the twelve plugs and answers the MCP cores. Lives on the
// main thread and is touched only there; its only work elsewhere is the housekeeping sweep.
//
// Every tools/call of a plug's tool goes through one coroutine on the main thread: gate,
// prepare, safety decision, auto-approve or the wait for an answer, undo snapshot, run, undo
// point and change id, and one activity event.
class Hub : public QObject, public MCPServerHost {
    Q_OBJECT
public:
    // Makes the plug of one id. The hub asks for the ids of plugIds() in that order, proxy
    // last. The "proxy" plug may also implement ProxyControl and the "memory" plug
    // MemoryStateLoader; one that does not gets the no-op.
    using PlugFactory = std::function<std::unique_ptr<Plug>(const QString& id, Store& store)>;
    // Makes plugs of ids of their own, added after the twelve in the order given.
    using ExtraPlugs = std::function<std::vector<std::unique_ptr<Plug>>(Store& store)>;
    // Starts a repeating timer on the main thread whose first firing comes one interval later.
    using TimerStarter = std::function<void(std::chrono::milliseconds interval, std::function<void()> fire)>;

    // Null neighbours default to the application's shared ones, or to their no-op forms where
    // their own subsystems do not exist yet.
    struct Options {
        Store* store = nullptr;          // null: Store::shared()
        PlugFactory plugFactory;         // empty: a StubPlug for every id
        ExtraPlugs extraPlugs;           // empty, as in the shipped app: none
        Approvals* approvals = nullptr;  // null: the approval center below
        ApprovalCenter* approvalCenter = nullptr; // null: ApprovalCenter::shared()
        ActivityLog* activity = nullptr;  // null: a log of the hub's own in <data folder>/Activity
        UndoRecords* undoRecords = nullptr; // null: UndoRecords::shared()
        UndoStore* undoStore = nullptr;     // of undo_change; null: UndoStore::shared(), taken at the first undo
        Notifications* notifier = nullptr;  // null: postNotification
        std::function<QDateTime()> now;     // empty: the system clock
        Calendar calendar;                  // the user's, for the hour of a rule and auto-approve
        SessionPool* sqlPool = nullptr;  // null: SessionPool::none()
        SessionPool* redisPool = nullptr;
        Tunnels* tunnels = nullptr;      // null: Tunnels::none()
        TimerStarter startTimer;         // empty: a QTimer owned by the hub
        // How long quitting waits for calls already under way before it finishes them as failed.
        std::chrono::milliseconds quitBudget{10000};
    };

    // The denial of every call still waiting for an answer at quit.
    static inline const QString quitDeniedText = QStringLiteral("Tandemark quit.");
    // The failure of a call still running when the quit budget ran out.
    static inline const QString quitWhileRunningText = QStringLiteral("Tandemark quit while this was running.");

    static constexpr std::chrono::seconds housekeepingInterval{300};
    static constexpr double sqlIdleSeconds = 600;
    static constexpr double redisIdleSeconds = 600;
    static constexpr double tunnelIdleSeconds = 900;

    // "data", "servers", "cache", "search", "storage", "web", "files", "network", "devops",
    // "jobs", "memory", "proxy": the order of building, of tools/list and of tool lookup.
    static const QStringList& plugIds();

    // Creation: builds the plugs, loads the memory plug's state, queues the proxy restart to run
    // after this returns, and starts the 300-second housekeeping timer. Main thread.
    explicit Hub(Options options, QObject* parent = nullptr);
    ~Hub() override;

    // Registers how the shared hub is made; called once at start-up, before anything asks.
    static void configureShared(std::function<Options()> options);
    // The shared hub, made on the first call (main thread only) and never released.
    static Hub& shared();
    // The shared hub, or null while nothing has asked for it.
    static Hub* sharedIfMade();
    // A host for MCP cores that makes the shared hub only at its first call; safe to take on
    // any thread (its calls arrive on the main thread).
    static MCPServerHost& sharedHost();

    // MCPServerHost, on the main thread.
    QCoro::Task<QJsonArray> listTools(MCPClient client) override;
    QCoro::Task<MCPToolResult> callTool(QString name, QJsonObject arguments, MCPClient client) override;
    // A call still waiting for the user when `stop` fires is denied, "The AI app stopped waiting.";
    // one that already runs goes on.
    QCoro::Task<MCPToolResult> callStoppableTool(QString name, QJsonObject arguments, MCPClient client,
                                                 CallStop stop) override;
    QCoro::Task<QJsonArray> listResources(MCPClient client) override;
    QCoro::Task<std::optional<QJsonObject>> readResource(QString uri, MCPClient client) override;
    void recordClient(const MCPClient& client) override;

    // Every tool the app may use, in list order: the hub's own three, then each plug's tools
    // unless the plug is switched off for all apps or for this one.
    QList<ToolSpec> toolsForClient(const MCPClient& client) const;
    // find_tools: every tool of the app one of whose query words is in its name, title or summary.
    MCPToolResult findTools(const QString& query, const MCPClient& client) const;
    // describe_tool: the tool's sent form as pretty JSON and as structured content.
    MCPToolResult describeTool(const QString& name, const MCPClient& client) const;
    // find_tools, describe_tool and call_tool, in that order.
    static const QList<ToolSpec>& gatewayTools();

    // The refusal of a blocked app, a pause or a switched-off plug (tested in that order); none
    // when the call may go on. Without a plug id only the first two apply.
    std::optional<QString> gate(const MCPClient& client, const std::optional<QString>& plugId) const;
    // A call that is not a meta tool: undo_change, or a plug's tool through the whole pipeline.
    QCoro::Task<MCPToolResult> runPlugTool(QString name, QJsonObject arguments, MCPClient client,
                                           CallStop stop = {});
    // undo_change after its gate: the app's own change, put back once the user approves.
    QCoro::Task<MCPToolResult> undoChange(QString changeID, MCPClient client, CallStop stop = {});
    // The detail screen's undo, and undo_change's: none when put back, else why not.
    QCoro::Task<std::optional<QString>> undoEvent(QUuid eventID);

    ActivityLog& activity() const { return *m_activity; }
    ApprovalCenter& approvalCenter() const { return *m_center; }

    // The twelve plugs in hub order, the proxy plug twelfth, then any extra plugs.
    QList<Plug*> plugs() const;
    ProxyControl& proxy() const { return *m_proxy; }
    Store& store() const { return *m_store; }

    // The first plug, in hub order, offering a tool of exactly this name; switched-off plugs
    // included (the gate refuses their calls). Null when none does.
    Plug* lookupTool(const QString& name) const;

    // At quit, awaited before the process ends: waiting approvals denied with "Tandemark quit."
    // (and any call that asks from now on), calls already under way waited for up to the quit
    // budget, those still running then finished as failed and recorded; then child servers
    // stopped, pools and tunnels closed one after the other, and the SSH key folder removed back
    // on the main thread.
    QCoro::Task<> shutdown();
    // Tool calls between their start and their reply.
    int callsUnderWay() const { return m_underWay; }


    // Brings the proxied servers in line with the saved list. Run after creation and after the
    // other servers' settings are saved.
    QCoro::Task<> restartProxyOnMainActor();

    // The server version of initialize and of the overview.
    static QString appVersion();

private:
    void buildPlugs(const PlugFactory& factory, const ExtraPlugs& extras);
    void loadMemoryState(Plug* memory);
    void sweep();
    QDateTime now() const;
    // One call in its plug's run. Settled once: by the run's own end, or by quitting once its
    // budget is spent, whichever comes first; the pipeline awaits the settling.
    struct Running {
        std::optional<MCPToolResult> result;
        bool abandoned = false; // quitting finished the call; a late end records nothing
        std::coroutine_handle<> waiter;

        void settle(MCPToolResult outcome)
        {
            if (result)
                return;
            result = std::move(outcome);
            if (std::coroutine_handle<> h = std::exchange(waiter, {}))
                h.resume();
        }
        // What the pipeline awaits; a copy of it still reaches the one state.
        struct Settled {
            std::shared_ptr<Running> running;
            bool await_ready() const noexcept { return running->result.has_value(); }
            void await_suspend(std::coroutine_handle<> h) noexcept { running->waiter = h; }
            MCPToolResult await_resume() const { return *running->result; }
        };
    };
    QCoro::Task<MCPToolResult> runPrepared(Prepared prepared, QUuid eventID, MCPClient client);
    QCoro::Task<MCPToolResult> runPreparedNow(Prepared prepared, QUuid eventID, MCPClient client,
                                              std::shared_ptr<Running> running);
    QCoro::Task<MCPToolResult> runPlugToolNow(QString name, QJsonObject arguments, MCPClient client, CallStop stop);
    void setUnderWay(int count);
    // The event of a call that reached its plug's prepare, as built before the decision.
    ActivityEvent baseEvent(const QUuid& sessionID, const MCPClient& client, const QString& tool,
                            const QString& plug) const;

    Store* m_store = nullptr;
    Approvals* m_approvals = nullptr;
    ApprovalCenter* m_center = nullptr;
    ActivityLog* m_activity = nullptr;
    UndoRecords* m_undo = nullptr;
    std::unique_ptr<HubUndo> m_undoer;
    Notifications* m_notifier = nullptr;
    std::function<QDateTime()> m_now;
    Calendar m_calendar;
    std::unique_ptr<ActivityLog> m_ownActivity;
    std::unique_ptr<Approvals> m_centerApprovals;
    SessionPool* m_sqlPool = nullptr;
    SessionPool* m_redisPool = nullptr;
    Tunnels* m_tunnels = nullptr;
    std::vector<std::unique_ptr<Plug>> m_plugs;
    ProxyControl* m_proxy = nullptr;
    std::chrono::milliseconds m_quitBudget{10000};
    bool m_quitting = false;
    int m_underWay = 0;
    std::function<void()> m_onNoneUnderWay; // the quit's wait, woken when the last call ends
    QHash<QUuid, std::shared_ptr<Running>> m_running;
};

} // namespace tmk
