// The two bulk paths into the Store, each against its floor in the same run.
// - pull: another computer's 10,000 connections (half of them edits of held ones, half new)
//   merged into 10,000 held ones, against decoding the same key-value bytes alone. Goal: at most
//   2x. A merge that looks up each record by a walk of the list fails this.
// - backupImport: a backup of 2,000 connections and 2,000 rules imported into an empty store,
//   against one saveState of the store it gives. Goal: at most 3x. One save per record fails this.
//   backupFirstSaveBaseline is that save with nothing known from an earlier one, as the import's is.
// Both stores sync, so the push is in what is measured. `goals` alternates each goal's two sides
// and reports the ratios.
#include "state/Backup.h"
#include "state/SharedJSON.h"
#include "state/StateFile.h"
#include "state/Store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

namespace {

// Serves one fixed record key, as another computer left it; the store's own writes go nowhere.
class IncomingKeyValueStore : public tmk::KeyValueSync {
public:
    QString key;
    QByteArray value;

    std::optional<QByteArray> data(const QString& k) const override { return k == key ? std::optional<QByteArray>(value) : std::nullopt; }
    std::optional<QStringList> stringList(const QString&) const override { return std::nullopt; }
    std::optional<bool> boolean(const QString&) const override { return std::nullopt; }
    bool hasValue(const QString& k) const override { return k == key; }
    void setData(const QString&, const QByteArray&) override {}
    void setStringList(const QString&, const QStringList&) override {}
    void setBoolean(const QString&, bool) override {}
    void remove(const QString&) override {}
    void synchronize() override {}
};

std::unique_ptr<tmk::Store> syncingStore(const QString& folder, tmk::KeyValueSync* kvs)
{
    tmk::Store::Options options;
    options.dataFolder = folder;
    options.keyValueStore = kvs;
    options.syncSwitch = [] { return std::optional<bool>(true); };
    return std::make_unique<tmk::Store>(std::move(options));
}

tmk::Connection connection(int i)
{
    tmk::Connection c = tmk::Connection::make(QStringLiteral("db-%1").arg(i), tmk::ConnectionKind::Postgres);
    c.host = QStringLiteral("db%1.internal.example").arg(i);
    c.port = 5432;
    c.tags = {QStringLiteral("team-a"), QStringLiteral("eu")};
    return c;
}

struct PullFixture {
    QTemporaryDir dir;
    IncomingKeyValueStore* kvs = new IncomingKeyValueStore();
    std::unique_ptr<tmk::Store> store;
    QList<tmk::Connection> held;

    PullFixture()
    {
        kvs->key = QStringLiteral("tmk.connections");
        for (int i = 0; i < 10'000; ++i)
            held.append(connection(i));
        QJsonArray incoming;
        for (int i = 0; i < 5'000; ++i) {
            tmk::Connection edited = held[i * 2]; // every other held record, edited later there
            edited.notes = QStringLiteral("edited on the other computer");
            edited.updatedAt = edited.updatedAt.addSecs(60);
            incoming.append(edited.toJson());
        }
        for (int i = 10'000; i < 15'000; ++i)
            incoming.append(connection(i).toJson());
        kvs->value = tmk::sharedJSON::encode(incoming).value();
        store = syncingStore(dir.filePath(QStringLiteral("Tandemark")), kvs);
        store->setAllConnections(held);
    }
};

PullFixture& pullFixture()
{
    static PullFixture f;
    return f;
}

void pull(benchmark::State& state)
{
    PullFixture& f = pullFixture();
    for (auto _ : state) {
        state.PauseTiming();
        f.store->setAllConnections(f.held);
        state.ResumeTiming();
        f.store->pullFromCloud();
    }
    if (f.store->allConnections().size() != 15'000)
        state.SkipWithError("the pull did not merge");
    state.counters["connections"] = double(f.store->allConnections().size());
}

void pullDecodeBaseline(benchmark::State& state)
{
    PullFixture& f = pullFixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(tmk::sharedJSON::decode(f.kvs->value));
}

struct ImportFixture {
    QTemporaryDir dir;
    QString file;
    std::unique_ptr<tmk::Store> imported; // the last import's store, for the baseline

    ImportFixture()
    {
        QDir().mkpath(dir.filePath(QStringLiteral("empty")));
        IncomingKeyValueStore* kvs = new IncomingKeyValueStore();
        std::unique_ptr<tmk::Store> empty = syncingStore(dir.filePath(QStringLiteral("empty")), kvs);
        tmk::Support::Backup backup = tmk::Support::makeBackup(*empty);
        for (int i = 0; i < 2'000; ++i) {
            backup.connections.append(connection(i));
            tmk::SafetyRule rule;
            rule.id = QUuid::createUuid();
            rule.note = QStringLiteral("rule %1").arg(i);
            backup.rules.append(rule);
        }
        file = dir.filePath(QStringLiteral("backup.json"));
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(tmk::sharedJSON::encode(backup.toJson()).value());
    }
    // An empty store in a fresh folder.
    std::unique_ptr<tmk::Store> freshStore(int n)
    {
        const QString folder = dir.filePath(QStringLiteral("run-%1").arg(n));
        QDir(folder).removeRecursively();
        return syncingStore(folder, new IncomingKeyValueStore());
    }
};

ImportFixture& importFixture()
{
    static ImportFixture f;
    return f;
}

void backupImport(benchmark::State& state)
{
    ImportFixture& f = importFixture();
    int n = 0;
    QString message;
    for (auto _ : state) {
        state.PauseTiming();
        f.imported.reset();
        f.imported = f.freshStore(n++ % 2);
        state.ResumeTiming();
        message = tmk::Support::importBackupFile(*f.imported, f.file);
    }
    if (!message.startsWith(QStringLiteral("Imported 2000 connections.")) || f.imported->allRules().size() != 2'000)
        state.SkipWithError("the import did not add everything");
}

void backupSaveBaseline(benchmark::State& state)
{
    ImportFixture& f = importFixture();
    if (!f.imported) {
        f.imported = f.freshStore(0);
        tmk::Support::importBackupFile(*f.imported, f.file);
    }
    for (auto _ : state)
        f.imported->saveState();
}

// The same store written with nothing known from an earlier save, as the import's own save is.
void backupFirstSaveBaseline(benchmark::State& state)
{
    ImportFixture& f = importFixture();
    if (!f.imported) {
        f.imported = f.freshStore(0);
        tmk::Support::importBackupFile(*f.imported, f.file);
    }
    const tmk::SavedState saved = f.imported->savedState();
    for (auto _ : state) {
        tmk::StateFile file(f.imported->dataFolder(), {});
        benchmark::DoNotOptimize(file.save(saved));
    }
}


double threadMilliseconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Both goals from alternated runs: each side's least CPU time over the same stretch of machine
// load, so a busy moment cannot favour one side. pullRatio and importRatio are the goals' figures.
void goals(benchmark::State& state)
{
    PullFixture& f = pullFixture();
    ImportFixture& g = importFixture();
    double pullLeast = 1e9, decodeLeast = 1e9, importLeast = 1e9, saveLeast = 1e9;
    int n = 0;
    for (auto _ : state) {
        f.store->setAllConnections(f.held);
        double t = threadMilliseconds();
        f.store->pullFromCloud();
        pullLeast = std::min(pullLeast, threadMilliseconds() - t);
        t = threadMilliseconds();
        benchmark::DoNotOptimize(tmk::sharedJSON::decode(f.kvs->value));
        decodeLeast = std::min(decodeLeast, threadMilliseconds() - t);

        g.imported.reset();
        g.imported = g.freshStore(n++ % 2);
        t = threadMilliseconds();
        tmk::Support::importBackupFile(*g.imported, g.file);
        importLeast = std::min(importLeast, threadMilliseconds() - t);
        const tmk::SavedState saved = g.imported->savedState();
        tmk::StateFile file(g.imported->dataFolder(), {});
        t = threadMilliseconds();
        benchmark::DoNotOptimize(file.save(saved));
        saveLeast = std::min(saveLeast, threadMilliseconds() - t);
    }
    state.counters["pullMs"] = pullLeast;
    state.counters["decodeMs"] = decodeLeast;
    state.counters["pullRatio"] = pullLeast / decodeLeast;
    state.counters["importMs"] = importLeast;
    state.counters["firstSaveMs"] = saveLeast;
    state.counters["importRatio"] = importLeast / saveLeast;
}

} // namespace

BENCHMARK(goals)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(pull)->Unit(benchmark::kMillisecond);
BENCHMARK(pullDecodeBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(backupImport)->Unit(benchmark::kMillisecond);
BENCHMARK(backupSaveBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(backupFirstSaveBaseline)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
