// The path guard on a 12-component path through two symbolic links (one relative, one full),
// against realpath(3) of the same path. Goal: check within 3x of realpath. checkWithInputs
// leaves out reading the allowed and own folders, to show what the walk itself costs.
#include "plugs/content/LocalPathGuard.h"
#include "state/Store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// Nothing to sync in a benchmark.
class QuietKeyValueStore : public tmk::KeyValueSync {
public:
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

struct Fixture {
    QTemporaryDir dir;
    QString root;
    QString path; // <tmp>/<dir>/a/b/c/d/l1/f/g/l2/i/file.txt: 12 components, l1 and l2 links
    QByteArray nativePath;
    std::unique_ptr<tmk::Store> store;
    tmk::LocalPathGuard guard;

    Fixture()
    {
        root = QDir(dir.path()).canonicalPath();
        // The guard reads (and makes) the app's own folders: here, never in the user's home.
        QDir().mkpath(root + "/home");
        QDir().mkpath(root + "/run");
        QFile::setPermissions(root + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("HOME", QFile::encodeName(root + "/home"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/home/.local/share"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/home/.config"));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + "/run"));
        QDir().mkpath(root + "/a/b/c/d/e/f/g");
        QDir().mkpath(root + "/a/b/c/d/e/f/h/i");
        QFile file(root + "/a/b/c/d/e/f/h/i/file.txt");
        file.open(QIODevice::WriteOnly);
        file.write("x\n");
        file.close();
        ::symlink("e", QFile::encodeName(root + "/a/b/c/d/l1").constData());
        ::symlink(QFile::encodeName(root + "/a/b/c/d/e/f/h").constData(), QFile::encodeName(root + "/a/b/c/d/e/f/g/l2").constData());
        path = root + "/a/b/c/d/l1/f/g/l2/i/file.txt";
        nativePath = QFile::encodeName(path);

        tmk::Store::Options options;
        options.dataFolder = root + "/home/.local/share/Tandemark";
        options.keyValueStore = new QuietKeyValueStore();
        options.syncSwitch = [] { return std::optional<bool>(false); };
        store = std::make_unique<tmk::Store>(std::move(options));
        store->setAllowedFolders({root + "/a", root + "/other"});
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void check(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.guard.check(f.path, *f.store));
}

void checkWithInputs(benchmark::State& state)
{
    Fixture& f = fixture();
    const tmk::LocalPathGuard::Inputs inputs = tmk::LocalPathGuard::inputs(*f.store);
    for (auto _ : state)
        benchmark::DoNotOptimize(tmk::LocalPathGuard::resolve(f.path, inputs));
}

void realpathBaseline(benchmark::State& state)
{
    Fixture& f = fixture();
    char resolved[PATH_MAX];
    for (auto _ : state)
        benchmark::DoNotOptimize(::realpath(f.nativePath.constData(), resolved));
}

BENCHMARK(check)->Unit(benchmark::kMicrosecond);
BENCHMARK(checkWithInputs)->Unit(benchmark::kMicrosecond);
BENCHMARK(realpathBaseline)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A refusal would be measured in place of the walk.
    try {
        if (tmk::LocalPathGuard().check(fixture().path, *fixture().store) != fixture().root + "/a/b/c/d/e/f/h/i/file.txt")
            return 1;
    } catch (const tmk::ToolError& error) {
        fprintf(stderr, "refused: %s\n", qPrintable(error.text()));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
