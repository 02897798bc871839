// One allowed fake_read call through the whole tool-call pipeline (gate, prepare, decision,
// activity append and finish, the change-id and recorded-output rules) against calling the same
// fake plug's prepare and run directly, in the same run, for 1 and for 16 callers at once. Each
// run yields to the event loop once, so 16 callers are really in flight together.
// Goal: the pipeline adds under 0.5 ms per call at the median, and the activity record never
// waits on a disk flush (the log's writer thread does the disk work).
// Compare items_per_second (calls per second); for medians run with --benchmark_repetitions=9.
#include "activity/ActivityLog.h"
#include "safety/ApprovalCenter.h"
#include "hub/Hub.h"
#include "hub/StubPlug.h"
#include "hub/UndoRecords.h"
#include "state/Store.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <coroutine>

namespace {

using namespace tmk;

// Resumes the caller from the event loop, as a plug that waits on a pool or a child does.
struct Yield {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

class ReadPlug : public Plug {
public:
    QString id() const override { return QStringLiteral("data"); }
    QList<ToolSpec> tools() const override
    {
        ToolSpec spec;
        spec.name = QStringLiteral("fake_read");
        spec.title = QStringLiteral("Read");
        spec.summary = QStringLiteral("Reads.");
        spec.readOnly = true;
        spec.plug = id();
        return {spec};
    }
    QCoro::Task<Prepared> prepare(QString tool, QJsonObject arguments, MCPClient) override
    {
        Prepared prepared;
        prepared.title = QStringLiteral("Read ") + tool;
        prepared.input = arguments.value(QStringLiteral("key")).toString();
        prepared.risk = Risk::Read;
        prepared.tier = Tier::Dev;
        prepared.targetName = QStringLiteral("dev-box");
        prepared.run = [](ToolContext) -> QCoro::Task<RunOutput> {
            co_await Yield{};
            RunOutput output;
            output.result = MCPToolResult::ok(QStringLiteral("value of the key\n(1 row)"));
            co_return output;
        };
        co_return prepared;
    }
};

class NoUndo final : public UndoRecords {
public:
    void insertAtFront(const UndoRecord&) override {}
    void save(const UndoRecord&) override {}
};

struct Setup {
    Setup()
        : store(Store::Options{folder.path(), {}, nullptr, [] { return std::optional<bool>(false); }, {}, nullptr})
        , activity(ActivityLog::Options{folder.path() + QStringLiteral("/Activity"), {}, QTimeZone::utc()})
    {
        Hub::Options options;
        options.store = &store;
        options.approvalCenter = &center;
        options.activity = &activity;
        options.undoRecords = &undo;
        options.startTimer = [](std::chrono::milliseconds, std::function<void()>) {};
        options.plugFactory = [](const QString& id, Store&) -> std::unique_ptr<Plug> {
            if (id == QLatin1String("data"))
                return std::make_unique<ReadPlug>();
            return std::make_unique<StubPlug>(id);
        };
        hub = std::make_unique<Hub>(std::move(options));
        QCoreApplication::processEvents();
    }

    QTemporaryDir folder;
    Store store;
    ActivityLog activity;
    ApprovalCenter center;
    NoUndo undo;
    std::unique_ptr<Hub> hub;
    ReadPlug direct;
    MCPClient client{QStringLiteral("Bench"), QStringLiteral("1"), QStringLiteral("/opt/bench"), MCPClient::Transport::Stdio};
    const QJsonObject arguments{{QStringLiteral("key"), QStringLiteral("user:1")}};
};

QCoro::Task<> throughHub(Setup& s, int& done)
{
    auto call = s.hub->callTool(QStringLiteral("fake_read"), s.arguments, s.client);
    const MCPToolResult result = co_await call;
    benchmark::DoNotOptimize(result.text.size());
    ++done;
}

QCoro::Task<> direct(Setup& s, int& done)
{
    auto preparing = s.direct.prepare(QStringLiteral("fake_read"), s.arguments, s.client);
    Prepared prepared = co_await preparing;
    auto running = prepared.run(ToolContext{s.client, QUuid::createUuid(), std::nullopt});
    const RunOutput output = co_await running;
    benchmark::DoNotOptimize(output.result.text.size());
    ++done;
}

template <QCoro::Task<> (*Call)(Setup&, int&)>
void runCalls(benchmark::State& state)
{
    Setup s;
    const int callers = int(state.range(0));
    std::vector<QCoro::Task<>> tasks;
    tasks.reserve(size_t(callers));
    for (auto _ : state) {
        int done = 0;
        tasks.clear();
        for (int i = 0; i < callers; ++i)
            tasks.push_back(Call(s, done));
        while (done < callers)
            QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * callers);
}

void BM_Pipeline(benchmark::State& state)
{
    runCalls<throughHub>(state);
}

void BM_DirectPlug(benchmark::State& state)
{
    runCalls<direct>(state);
}

BENCHMARK(BM_Pipeline)->Arg(1)->Arg(16)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DirectPlug)->Arg(1)->Arg(16)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
