// Saving and loading the state file of a large store, against the bare cost of the same bytes
// through QJsonDocument and QSaveFile. Goal: each within 2x of its baseline. saveState writes an
// unchanged store, saveAfterOneChange what one edit costs, saveFirst a save with nothing known
// from an earlier one (the first of a run).
#include "state/StateFile.h"
#include "state/Store.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Nothing to sync in a benchmark.
class QuietKeyValueStore : public tmk::KeyValueSync {
public:
    // A sync store that holds nothing: the readers answer nullopt or false and the writers drop
    // what they get, so no record can come in from outside and change the fixture's counts.
    std::optional<QByteArray> data(const QString&) const override { return std::nullopt; }
    std::optional<QStringList> stringList(const QString&) const override { return std::nullopt; }
    std::optional<bool> boolean(const QString&) const override { return std::nullopt; }
    bool hasValue(const QString&) const override { return false; }
    void setData(const QString&, const QByteArray&) override {}
    void setStringList(const QString&, const QStringList&) override {}
    void setBoolean(const QString&, bool) override {}
    void remove(const QString&) override {}
    void synchronize() override {}
};

// The members are destroyed in reverse order, so the store is gone before QTemporaryDir deletes
// the folder it writes to. Keep dir declared first.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<tmk::Store> store;
    QJsonObject document;

    Fixture()
    {
        tmk::Store::Options options;
        options.dataFolder = dir.filePath(QStringLiteral("Tandemark"));
        options.keyValueStore = new QuietKeyValueStore();
        options.syncSwitch = [] { return std::optional<bool>(false); };
        store = std::make_unique<tmk::Store>(std::move(options));
        QList<tmk::Connection> connections;
        // saveAfterOneChange picks its connection modulo 1000, so that number has to follow this
        // count.
        for (int i = 0; i < 1000; ++i) {
            tmk::Connection c = tmk::Connection::make(QStringLiteral("db-%1").arg(i), tmk::ConnectionKind::Postgres);
            c.host = QStringLiteral("db%1.internal.example/x").arg(i);
            c.tags = {QStringLiteral("team-a"), QStringLiteral("eu")};
            connections.append(c);
        }
        // The parentheses make 100 default-constructed items. Rules and proxies are made the same
        // way; connections and clients are the records given names of their own.
        QList<tmk::VaultItem> vault(100);
        QList<tmk::SafetyRule> rules(200);
        QList<tmk::ClientSettings> clients;
        for (int i = 0; i < 50; ++i) {
            tmk::ClientSettings c;
            c.key = QStringLiteral("/usr/bin/app-%1").arg(i);
            c.name = QStringLiteral("App %1").arg(i);
            clients.append(c);
        }
        QList<tmk::ProxyServer> proxies(20);
        store->setAllConnections(connections);
        store->setAllVaultItems(vault);
        store->setAllRules(rules);
        store->setAllClients(clients);
        store->setProxyServers(proxies);
        // Taken after all the setters, so the baseline writes the same records. It is a snapshot:
        // notes that saveAfterOneChange adds later do not reach it.
        document = store->savedState().toJson();
    }
    // loadBaseline reads this path directly, so it has to name the file that saveState writes.
    QString path() const { return store->dataFolder() + QStringLiteral("/state.json"); }
};

Fixture& fixture()
{
    // Built on the first call, which the benchmarks make ahead of their timed loops, so the setup
    // is in no figure.
    static Fixture f;
    return f;
}

void saveState(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        f.store->saveState();
}

// What a user's change costs: one connection edited, and the whole file written again.
void saveAfterOneChange(benchmark::State& state)
{
    Fixture& f = fixture();
    int n = 0;
    for (auto _ : state) {
        // c is a copy, so the store changes only through upsertConnection. n is raised after it
        // picks the index: the first pass gives connection 0 the note "edit 1", and pass 1001
        // comes back to it with "edit 1001".
        tmk::Connection c = f.store->allConnections()[n++ % 1000];
        c.notes = QStringLiteral("edit %1").arg(n);
        f.store->upsertConnection(c);
    }
}

// The first save of a run, when no record's text is known yet.
void saveFirst(benchmark::State& state)
{
    Fixture& f = fixture();
    // Taken once outside the loop, so the figure leaves out collecting the records from the store.
    const tmk::SavedState saved = f.store->savedState();
    for (auto _ : state) {
        // A new StateFile on every pass, because one that had already saved could reuse what it
        // learned then.
        tmk::StateFile file(f.store->dataFolder(), {});
        benchmark::DoNotOptimize(file.save(saved));
    }
}

void saveBaseline(benchmark::State& state)
{
    Fixture& f = fixture();
    const QString path = f.dir.filePath(QStringLiteral("baseline.json"));
    for (auto _ : state) {
        const QByteArray bytes = QJsonDocument(f.document).toJson(QJsonDocument::Compact);
        // QSaveFile writes to a temporary file and puts it in place on commit; without the commit
        // the bytes are dropped. The path lies outside the store's data folder, so state.json is
        // untouched.
        QSaveFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        file.commit();
    }
}

void loadState(benchmark::State& state)
{
    Fixture& f = fixture();
    // Makes sure there is a file to read even when a filter runs this benchmark alone.
    f.store->saveState();
    for (auto _ : state) {
        tmk::StateFile file(f.store->dataFolder(), {});
        benchmark::DoNotOptimize(file.load());
    }
}

void loadBaseline(benchmark::State& state)
{
    Fixture& f = fixture();
    f.store->saveState();
    for (auto _ : state) {
        QFile file(f.path());
        file.open(QIODevice::ReadOnly);
        // Reading and parsing are both timed, but no records are built from the JSON.
        benchmark::DoNotOptimize(QJsonDocument::fromJson(file.readAll()));
    }
}

BENCHMARK(saveState)->Unit(benchmark::kMillisecond);
// Benchmarks run in the order they are registered, so the notes written here are part of what
// saveFirst and the two loads work on.
BENCHMARK(saveAfterOneChange)->Unit(benchmark::kMillisecond);
BENCHMARK(saveFirst)->Unit(benchmark::kMillisecond);
BENCHMARK(saveBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(loadState)->Unit(benchmark::kMillisecond);
BENCHMARK(loadBaseline)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The fixture is first built inside RunSpecifiedBenchmarks, so its Qt objects are made with
    // the application already in place.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
