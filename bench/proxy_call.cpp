// The proxy plug's own cost.
//  - Calls: 2,000 sequential echo calls through ProxyPlug (prepare and run) on a warm child of
//    mcp_child_server_driver, against the same tools/call lines written to an identical child by
//    a bare QProcess loop with the same framing, in the same run. Goal: within 1.5x.
//  - Listing: the plug's tools() over 5 servers with 200 cached tools each, against building the
//    same 1,000 ToolSpecs once from prebuilt objects. Goal: within 3x (no reparsing on each read).
// Compare the times per iteration; for medians run with --benchmark_repetitions=9.
#include "platform/Json.h"
#include "plugs/content/ProxyPlug.h"
#include "state/Store.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <qcoro/qcorotask.h>

#include <memory>

namespace {

using namespace tmk;

// Found relative to this program: from build/bench it is
// build/bench/../tests/mcp_child_server_driver, so the driver has to be built as well.
QString driver()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../tests/mcp_child_server_driver");
}

// The folder is declared before the store and so is removed after the store is gone. Plugs made
// here keep a raw pointer to the store, so callers declare the World before the plug.
struct World {
    QTemporaryDir dir;
    std::unique_ptr<Store> store;

    World()
    {
        Store::Options options;
        options.dataFolder = dir.filePath(QStringLiteral("Tandemark"));
        options.syncSwitch = [] { return std::optional<bool>(false); };
        store = std::make_unique<Store>(std::move(options));
    }
    std::unique_ptr<ProxyPlug> plug(int servers, QStringList arguments)
    {
        QList<ProxyServer> list;
        for (int i = 0; i < servers; ++i) {
            ProxyServer s;
            s.name = QStringLiteral("Bench %1").arg(i);
            s.command = driver();
            s.args = arguments;
            list.append(s);
        }
        // Saved before the plug is made, so that its restart finds the list.
        store->setProxyServers(list);
        ProxyPlug::Options options;
        options.store = store.get();
        options.childrenFile = dir.filePath(QStringLiteral("children.json"));
        auto made = std::make_unique<ProxyPlug>(std::move(options));
        // Waited for here, so that starting the children stays out of the callers' timed loops.
        QCoro::waitFor(made->restart());
        return made;
    }
};

// Takes the arguments by value, so the coroutine owns them across its suspensions; the plug is a
// reference and must live until the task ends. A thrown error and an error result both come back
// as false.
QCoro::Task<bool> callOnce(ProxyPlug& plug, QJsonObject arguments)
{
    try {
        // The server "Bench 0" and its tool "echo" make bench_0__echo, so renaming the servers in
        // World::plug means changing this name too.
        Prepared prepared = co_await plug.prepare(QStringLiteral("bench_0__echo"), arguments, MCPClient{});
        RunOutput output = co_await prepared.run(ToolContext{});
        co_return !output.result.isError;
    } catch (...) {
        co_return false;
    }
}

void ProxyCalls(benchmark::State& state)
{
    World world;
    auto plug = world.plug(1, {});
    const QJsonObject arguments{{QStringLiteral("message"), QStringLiteral("hello")}};
    for (auto _ : state) {
        // Each call finishes before the next starts. An iteration is 2,000 calls, so 100 ms per
        // iteration means 50 microseconds per call.
        for (int i = 0; i < 2000; ++i) {
            if (!QCoro::waitFor(callOnce(*plug, arguments))) {
                state.SkipWithError("a call failed");
                return;
            }
        }
    }
    QCoro::waitFor(plug->shutdown());
}

void BareChildCalls(benchmark::State& state)
{
    QProcess child;
    child.start(driver(), {});
    child.waitForStarted();
    qint64 id = 0;
    const auto exchange = [&](const QJsonObject& message) {
        // One message per line: compact JSON escapes line breaks inside strings, so the added
        // newline can only mean the end of the message.
        child.write(*json::writeCompact(message) + '\n');
        // A read may bring only part of a line, so it waits again until a whole one is buffered.
        while (!child.canReadLine())
            child.waitForReadyRead(10000);
        const QByteArray line = child.readLine();
        benchmark::DoNotOptimize(json::parse(line));
    };
    // The handshake takes id 1 outside the timed loop, and the calls count on from 2.
    exchange({{"jsonrpc", "2.0"}, {"id", ++id}, {"method", "initialize"}, {"params", QJsonObject()}});
    const QJsonObject params{{"name", "echo"}, {"arguments", QJsonObject{{"message", "hello"}}}};
    for (auto _ : state) {
        for (int i = 0; i < 2000; ++i)
            exchange({{"jsonrpc", "2.0"}, {"id", ++id}, {"method", "tools/call"}, {"params", params}});
    }
    // Gives the child an end of input, so it can finish by itself before QProcess is destroyed,
    // which would kill a running child.
    child.closeWriteChannel();
    child.waitForFinished();
}

void ProxyToolList(benchmark::State& state)
{
    World world;
    auto plug = world.plug(5, {QStringLiteral("--tools"), QStringLiteral("200")});
    // 5 servers of 200 tools. A shorter list would be quicker to return and make the plug look
    // better than it is. This first read is also outside the timed loop.
    if (plug->tools().size() != 1000) {
        state.SkipWithError("the children did not list 1,000 tools");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(plug->tools());
    QCoro::waitFor(plug->shutdown());
}

void PrebuiltSpecs(benchmark::State& state)
{
    // The JSON objects are made once, untimed, so the loop measures only turning them into specs
    // and collecting those.
    QList<std::pair<QJsonObject, ProxyServer>> objects;
    for (int s = 0; s < 5; ++s) {
        ProxyServer server;
        server.name = QStringLiteral("Bench %1").arg(s);
        for (int i = 1; i <= 200; ++i)
            objects.append({QJsonObject{{"name", QStringLiteral("tool%1").arg(i)}, {"inputSchema", QJsonObject{{"type", "object"}}}}, server});
    }
    for (auto _ : state) {
        QList<ToolSpec> specs;
        specs.reserve(objects.size());
        for (const auto& [object, server] : objects)
            specs.append(*ProxyPlug::toolSpec(object, server));
        benchmark::DoNotOptimize(specs);
    }
}

// The children's work is in other processes, so the wall time is the column to compare for the two
// call benchmarks; the CPU column leaves that work out.
BENCHMARK(ProxyCalls)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BareChildCalls)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ProxyToolList)->Unit(benchmark::kMicrosecond);
BENCHMARK(PrebuiltSpecs)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Needed before any benchmark runs: driver() asks it for the program's folder, and the plug's
    // tasks are waited for on its event loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
