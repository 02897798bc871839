// memory_set into a memory of 10,000 notes: the main thread's time per call (the CPU column;
// the file is written on the plug's writer thread meanwhile), against encoding the same state
// once. Goal: within 1.5x of the baseline.
#include "plugs/servers/MemoryPlug.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QTimeZone>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<tmk::MemoryPlug> plug;
    tmk::MCPClient client{QStringLiteral("Bench"), QStringLiteral("1"), QString(), tmk::MCPClient::Transport::Stdio};

    Fixture()
    {
        plug = std::make_unique<tmk::MemoryPlug>(tmk::MemoryPlug::Options{dir.path(), {}, tmk::Calendar{}});
        // Loaded, as at start-up, rather than set one by one.
        tmk::MemoryPlug::State memory;
        const QDateTime at = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3600, QTimeZone::utc());
        for (int i = 0; i < 10000; ++i)
            memory.notes.insert(QStringLiteral("project/%1/notes").arg(i),
                                {QStringLiteral("A note of some length about project %1.").arg(i), QStringLiteral("Bench"),
                                 at.addSecs(i % 600)});
        plug->loadState(*tmk::MemoryPlug::encode(memory));
    }
    void set(const QString& key, const QString& value)
    {
        const tmk::Prepared p = QCoro::waitFor(plug->prepare(QStringLiteral("memory_set"),
                                                             QJsonObject{{QStringLiteral("key"), key}, {QStringLiteral("value"), value}},
                                                             client));
        benchmark::DoNotOptimize(QCoro::waitFor(p.run(tmk::ToolContext{})));
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void memorySet(benchmark::State& state)
{
    Fixture& f = fixture();
    int n = 0;
    for (auto _ : state) {
        f.set(QStringLiteral("project/%1/notes").arg(n % 10000), QStringLiteral("edit %1").arg(n));
        ++n;
    }
}

void encodeBaseline(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(tmk::MemoryPlug::encode(f.plug->state()));
}

BENCHMARK(memorySet)->Unit(benchmark::kMillisecond);
BENCHMARK(encodeBaseline)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
