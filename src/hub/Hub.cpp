/*
 * Holds the plugs and the services they share, and runs their life from creation to quit. The
 * constructor takes each service from Options or a fallback, builds the plugs, queues a proxy
 * restart and starts the periodic sweep of idle connections. SharedHubHost passes server calls to
 * the one shared hub, and the resource coroutines move to the main thread before they read hub
 * state. shutdown() takes things down in a fixed order: waiting approvals, running calls, proxy,
 * plugs, and last the pools and tunnels.
 */
#include "hub/Hub.h"

#include "activity/ActivityLog.h"
#include "platform/AppInfo.h"
#include "platform/Notifications.h"
#include "platform/Threads.h"
#include "safety/ApprovalCenter.h"
#include "tools/ActivityFrames.h"
#include "hub/Approvals.h"
#include "hub/HubOverview.h"
#include "hub/HubUndo.h"
#include "tools/MemoryStateLoader.h"
#include "tools/ProxyControl.h"
#include "tools/SchemaSummarySource.h"
#include "tools/SessionPool.h"
#include "hub/StubPlug.h"
#include "tools/Tunnels.h"
#include "hub/UndoRecords.h"
#include "state/Store.h"

#include <QFile>
#include <QLoggingCategory>
#include <QThreadPool>
#include <QTimer>

#include <qcoro/qcorofuture.h>

namespace tmk {

namespace {

Q_LOGGING_CATEGORY(lcHub, "tmk.hub")

std::function<Hub::Options()>& sharedOptions()
{
    // A static inside the function exists from its first use, so configureShared() does not depend
    // on the order in which globals are set up.
    static std::function<Hub::Options()> options;
    return options;
}

Hub* sharedHub = nullptr;

// Forwards to the shared hub, making it at the first call.
class SharedHubHost final : public MCPServerHost {
public:
    // Hub::shared() asserts the main thread before the hub's own coroutine starts, so these
    // forwarders must be called there, even for methods that switch threads themselves.
    QCoro::Task<QJsonArray> listTools(MCPClient client) override { return Hub::shared().listTools(std::move(client)); }
    QCoro::Task<MCPToolResult> callTool(QString name, QJsonObject arguments, MCPClient client) override
    {
        return Hub::shared().callTool(std::move(name), std::move(arguments), std::move(client));
    }
    QCoro::Task<MCPToolResult> callStoppableTool(QString name, QJsonObject arguments, MCPClient client,
                                                 CallStop stop) override
    {
        return Hub::shared().callStoppableTool(std::move(name), std::move(arguments), std::move(client),
                                               std::move(stop));
    }
    QCoro::Task<QJsonArray> listResources(MCPClient client) override
    {
        return Hub::shared().listResources(std::move(client));
    }
    QCoro::Task<std::optional<QJsonObject>> readResource(QString uri, MCPClient client) override
    {
        return Hub::shared().readResource(std::move(uri), std::move(client));
    }
    void recordClient(const MCPClient& client) override { Hub::shared().recordClient(client); }
};

// The approval center in the hub's Approvals: quit and pause deny what still waits there.
class CenterApprovals final : public Approvals {
public:
    explicit CenterApprovals(ApprovalCenter& center) : m_center(center) {}
    void denyAll(const QString& reason) override { m_center.denyAll(reason); }

private:
    ApprovalCenter& m_center;
};

// Streamed output of running calls into the shared hub's log.
class LogFrames final : public ActivityFrames {
public:
    explicit LogFrames(ActivityLog& log) : m_log(log) {}
    // The arguments change places here: the log takes the event id first.
    void appendFrame(const QString& chunk, const QUuid& eventID) override { m_log.appendFrame(eventID, chunk); }

private:
    ActivityLog& m_log;
};

// Waits on a worker thread; the pools report no failures, so anything thrown is dropped.
void settleBlocking(QFuture<void> future)
{
    try {
        future.waitForFinished();
    } catch (...) {
    }
}

// The waiting form for coroutines: the thread stays free, and a failure is dropped so that
// shutdown() goes on to the next pool.
QCoro::Task<> settle(QFuture<void> future)
{
    try {
        co_await future;
    } catch (...) {
    }
}

} // namespace

const QStringList& Hub::plugIds()
{
    // "proxy" must stay last, because buildPlugs() takes the proxy control from the last plug
    // built from this list.
    static const QStringList ids{
        QStringLiteral("data"),    QStringLiteral("servers"), QStringLiteral("cache"),   QStringLiteral("search"),
        QStringLiteral("storage"), QStringLiteral("web"),     QStringLiteral("files"),   QStringLiteral("network"),
        QStringLiteral("devops"),  QStringLiteral("jobs"),    QStringLiteral("memory"),  QStringLiteral("proxy"),
    };
    return ids;
}

Hub::Hub(Options options, QObject* parent) : QObject(parent)
{
    // Set first, as the hub's own activity log below takes its folder from the store.
    m_store = options.store ? options.store : &Store::shared();
    m_center = options.approvalCenter ? options.approvalCenter : &ApprovalCenter::shared();
    if (options.approvals) {
        m_approvals = options.approvals;
    } else {
        m_centerApprovals = std::make_unique<CenterApprovals>(*m_center);
        m_approvals = m_centerApprovals.get();
    }
    if (options.activity) {
        m_activity = options.activity;
    } else {
        m_ownActivity = std::make_unique<ActivityLog>(
            ActivityLog::Options{m_store->dataFolder() + QStringLiteral("/Activity"), options.now, QTimeZone::systemTimeZone()});
        m_activity = m_ownActivity.get();
    }
    m_undo = options.undoRecords ? options.undoRecords : &UndoRecords::shared();
    m_notifier = options.notifier; // null: postNotification, whose service is reached only when used
    // The log above receives a copy of options.now, so this move has to come after it.
    m_now = options.now ? std::move(options.now) : [] { return QDateTime::currentDateTimeUtc(); };
    m_calendar = options.calendar;
    m_sqlPool = options.sqlPool ? options.sqlPool : &SessionPool::none();
    m_redisPool = options.redisPool ? options.redisPool : &SessionPool::none();
    m_tunnels = options.tunnels ? options.tunnels : &Tunnels::none();
    m_quitBudget = options.quitBudget;

    buildPlugs(options.plugFactory, options.extraPlugs);
    m_undoer = std::make_unique<HubUndo>(HubUndo::Options{m_activity, m_center, options.undoStore,
                                                          [this](const QString& id) -> Plug* {
                                                              // Searches the list at each call instead of keeping
                                                              // a plug, and gives null for an unknown id.
                                                              for (Plug* plug : plugs())
                                                                  if (plug->id() == id)
                                                                      return plug;
                                                              return nullptr;
                                                          },
                                                          m_now});

    // Runs once creation has returned, so nothing in the restart sees a half-made hub.
    QMetaObject::invokeMethod(
        this, [this] { restartProxyOnMainActor(); }, Qt::QueuedConnection);

    const auto interval = std::chrono::duration_cast<std::chrono::milliseconds>(housekeepingInterval);
    if (options.startTimer) {
        // A supplied timer replaces the QTimer entirely, so the caller decides when sweeps happen.
        options.startTimer(interval, [this] { sweep(); });
    } else {
        auto* timer = new QTimer(this);
        timer->setInterval(interval);
        connect(timer, &QTimer::timeout, this, &Hub::sweep);
        timer->start();
    }
}

Hub::~Hub() = default;

void Hub::buildPlugs(const PlugFactory& factory, const ExtraPlugs& extras)
{
    Plug* memory = nullptr;
    for (const QString& id : plugIds()) {
        // Without a factory, or when it returns null, a stub takes the place. Thus m_plugs holds
        // one entry for each id, in the order of plugIds().
        std::unique_ptr<Plug> plug = factory ? factory(id, *m_store) : nullptr;
        if (!plug) {
            qCWarning(lcHub) << "no plug for" << id << "- a stub stands in";
            plug = std::make_unique<StubPlug>(id);
        }
        // The raw pointer stays valid after the move below, since only ownership passes to the
        // vector and the plug itself does not move.
        if (id == QLatin1String("memory"))
            memory = plug.get();
        m_plugs.push_back(std::move(plug));
    }
    auto* proxy = dynamic_cast<ProxyControl*>(m_plugs.back().get());
    m_proxy = proxy ? proxy : &ProxyControl::none();
    if (extras) {
        for (std::unique_ptr<Plug>& plug : extras(*m_store)) {
            if (plug)
                m_plugs.push_back(std::move(plug));
        }
    }
    loadMemoryState(memory);
}

void Hub::loadMemoryState(Plug* memory)
{
    // The cast gives null both for a null plug and for one that cannot load a state, such as a
    // plain stub.
    auto* loader = dynamic_cast<MemoryStateLoader*>(memory);
    if (!loader)
        return;
    // Read only: a file that is missing, unreadable or not a state is left exactly as it is.
    QFile file(m_store->dataFolder() + QStringLiteral("/memory.json"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    // A read that failed midway may have returned some bytes, and a partial state must not be
    // loaded.
    if (file.error() != QFileDevice::NoError)
        return;
    loader->loadState(bytes);
}

void Hub::sweep()
{
    // Off the main thread, touching no field of the hub: each close waits for the one before.
    // A sweep still running when the next begins is not waited for; the pools order the two.
    SessionPool* sql = m_sqlPool;
    SessionPool* redis = m_redisPool;
    Tunnels* tunnels = m_tunnels;
    // settleBlocking() holds its thread until the future ends, which on the main thread would
    // freeze the event loop.
    QThreadPool::globalInstance()->start([sql, redis, tunnels] {
        settleBlocking(sql->closeIdle(sqlIdleSeconds));
        settleBlocking(redis->closeIdle(redisIdleSeconds));
        settleBlocking(tunnels->closeIdle(tunnelIdleSeconds));
    });
}

void Hub::configureShared(std::function<Options()> options)
{
    // Takes effect only if called before the first shared(), since an existing hub never reads the
    // options again.
    sharedOptions() = std::move(options);
}

Hub& Hub::shared()
{
    Q_ASSERT(isMainThread());
    if (!sharedHub) {
        const auto& options = sharedOptions();
        // sharedHub is still null while the constructor runs, so the options function and the plug
        // factories must not call shared(): each such call would start building another hub.
        sharedHub = new Hub(options ? options() : Options{});
        // Made once and bound to this hub's log by reference, so that log has to last as long as
        // frames can arrive.
        static LogFrames frames(sharedHub->activity());
        ActivityFrames::setShared(&frames);
    }
    return *sharedHub;
}

Hub* Hub::sharedIfMade()
{
    // Null until shared() has run. Use it where asking must not create a hub, for instance at
    // quit.
    return sharedHub;
}

MCPServerHost& Hub::sharedHost()
{
    static SharedHubHost host;
    return host;
}

QCoro::Task<QJsonArray> Hub::listResources(MCPClient client)
{
    co_await resumeOnMainThread();
    co_return HubOverview::listResources(*m_store, client);
}

QCoro::Task<std::optional<QJsonObject>> Hub::readResource(QString uri, MCPClient client)
{
    co_await resumeOnMainThread();
    HubOverview::Gate gate = [this](const MCPClient& caller, const std::optional<QString>& plugId) {
        return this->gate(caller, plugId);
    };
    // The "data" plug, when it can, gives the schema of a database resource.
    HubOverview::SchemaSummary summary;
    // If no "data" plug offers SchemaSummarySource, `summary` stays empty and is passed on that
    // way.
    for (const auto& plug : m_plugs) {
        if (plug->id() != QLatin1String("data"))
            continue;
        if (auto* source = dynamic_cast<SchemaSummarySource*>(plug.get())) {
            summary = [source](Connection connection) { return source->readSchemaSummary(std::move(connection)); };
        }
    }
    auto read = HubOverview::readResource(std::move(uri), std::move(client), *m_store, std::move(gate), std::move(summary));
    std::optional<QJsonObject> content = co_await read;
    co_return content;
}

void Hub::recordClient(const MCPClient& client)
{
    // Not a coroutine and without a thread switch, so it runs on the caller's thread.
    m_store->recordClient(client);
}

QList<Plug*> Hub::plugs() const
{
    // The hub keeps ownership; the pointers are valid only while it lives.
    QList<Plug*> plugs;
    plugs.reserve(qsizetype(m_plugs.size()));
    for (const auto& plug : m_plugs)
        plugs.append(plug.get());
    return plugs;
}

Plug* Hub::lookupTool(const QString& name) const
{
    // The first match wins. Extras come after the standard plugs, so an extra with a tool name
    // already in use does not replace the earlier tool.
    for (const auto& plug : m_plugs) {
        for (const ToolSpec& spec : plug->tools()) {
            if (spec.name == name)
                return plug.get();
        }
    }
    return nullptr;
}

QCoro::Task<> Hub::shutdown()
{
    co_await resumeOnMainThread();
    // Set before the denials, so code they wake already sees that the hub is quitting.
    m_quitting = true;
    m_approvals->denyAll(quitDeniedText);
    // Calls under way finish, and their results, events and undo points are written, before
    // anything they use is closed.
    const auto deadline = std::chrono::steady_clock::now() + m_quitBudget;
    // Woken once: by the last call's end or by the deadline, whichever comes first.
    struct Quiet {
        Hub* hub;
        std::chrono::milliseconds left;
        // Does not suspend when no call is under way or the budget is zero or already spent.
        bool await_ready() const { return hub->m_underWay == 0 || left.count() <= 0; }
        void await_suspend(std::coroutine_handle<> h)
        {
            // Both copies of `wake` share this flag, because resuming a coroutine twice is
            // undefined behaviour. With a budget of 5 s, say, a last call ending after 1 s resumes
            // it, and the timer at 5 s finds the flag set and does nothing.
            auto woken = std::make_shared<bool>(false);
            auto wake = [h, woken] {
                if (!std::exchange(*woken, true))
                    h.resume();
            };
            hub->m_onNoneUnderWay = wake;
            // The hub is the timer's context, so the timer does not fire into a destroyed hub. The
            // capture copies the pointer and does not refer back to this awaiter.
            QTimer::singleShot(left, hub, [hub = hub, wake] {
                hub->m_onNoneUnderWay = {};
                wake();
            });
        }
        void await_resume() const {}
    };
    Quiet quiet{this, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())};
    co_await quiet;
    m_onNoneUnderWay = {};
    // A copy of the keys, so the loop stays valid even if settling a call changes m_running. For
    // the same reason each entry is looked up again and may be null.
    const QList<QUuid> late = m_running.keys();
    for (const QUuid& id : late) {
        std::shared_ptr<Running> running = m_running.value(id);
        // A call that already has its result keeps it and is not marked as failed.
        if (!running || running->result)
            continue;
        qCWarning(lcHub) << "a call was still running at quit";
        // Marked and logged before settle(), so whatever settling wakes finds the call abandoned
        // and its event closed.
        running->abandoned = true;
        m_activity->finish(id, ActivityEvent::Status::Failed, std::nullopt, quitWhileRunningText);
        running->settle(MCPToolResult::error(quitWhileRunningText));
    }
    m_proxy->stopAll();
    // Every plug ends its own work at once; the pools close only after the last has.
    std::vector<QCoro::Task<>> ending;
    // A QCoro task starts running when it is called, so collecting them first lets the shutdowns
    // overlap. Awaiting inside the first loop would run them one after another.
    ending.reserve(m_plugs.size());
    for (const auto& plug : m_plugs)
        ending.push_back(plug->shutdown());
    for (QCoro::Task<>& task : ending)
        co_await std::move(task);
    co_await settle(m_sqlPool->closeAll());
    co_await settle(m_redisPool->closeAll());
    co_await settle(m_tunnels->closeAll());
    co_await resumeOnMainThread();
    // Only after closeAll() on the tunnels has settled, as a tunnel still open might need its key
    // file.
    m_tunnels->removeSSHKeyFolder();
}

QCoro::Task<> Hub::restartProxyOnMainActor()
{
    co_await resumeOnMainThread();
    co_await m_proxy->restart();
}

QDateTime Hub::now() const
{
    // The default clock gives UTC; a clock from Options is returned as it is.
    return m_now();
}

QString Hub::appVersion()
{
    // The qualifier is needed: a bare appVersion() would find this method and call itself without
    // end.
    return tmk::appVersion();
}

} // namespace tmk
