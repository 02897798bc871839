// Loading 1,000 undo files through the store against a plain loop that reads and opens the same
// files with the same key and decoder. The store should stay within 1.5x: a key read or key setup
// per file would show here.
#include "activity/UndoStore.h"
#include "platform/Crypto.h"
#include "platform/MemorySecretBackend.h"
#include "platform/PlatformPaths.h"
#include "state/Keychain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

namespace {

// Both benchmarks compare what they loaded with this number, so a file that is skipped turns into
// an error and not into a better time.
constexpr int kFiles = 1000;

struct Folder {
    QTemporaryDir temp;
    QString path;
    QByteArray key;
    std::shared_ptr<tmk::MemorySecretBackend> backend = std::make_shared<tmk::MemorySecretBackend>();

    Folder()
    {
        path = temp.filePath(QStringLiteral("Undo"));
        tmk::PlatformPaths::makeFolder(path);
        // 32 bytes make an AES-256 key. The baseline uses this copy directly, while the store has
        // to get it through the keychain.
        key = tmk::crypto::randomBytes(32).value();
        // Stored under the account name UndoStore itself defines, so that it finds the key these
        // files are sealed with.
        backend->putItem(tmk::UndoStore::keyAccount, {key, false});
        tmk::Keychain::setBackend(backend);
        for (int i = 0; i < kFiles; ++i) {
            tmk::UndoRecord record;
            record.kind = tmk::UndoRecord::Kind::sql;
            record.connectionName = QStringLiteral("orders");
            record.summary = QStringLiteral("Put back 3 rows in orders");
            record.statements = {QStringLiteral("UPDATE orders SET total = 10 WHERE id = %1").arg(i),
                                 QStringLiteral("UPDATE orders SET total = 11 WHERE id = %1").arg(i + 1),
                                 QStringLiteral("INSERT INTO orders (id, total) VALUES (%1, 12)").arg(i + 2)};
            // The id is the one a new record comes with, and it has to differ per record: two
            // equal ones would share a file and leave fewer than kFiles.
            QFile file(path + QLatin1Char('/') + tmk::UndoStore::fileName(record.id));
            file.open(QIODevice::WriteOnly);
            file.write(tmk::crypto::aesGcmSeal(key, *record.encode()).value());
        }
    }
};

Folder& folder()
{
    static Folder instance;
    return instance;
}

void BM_UndoStoreLoad(benchmark::State& state)
{
    Folder& f = folder();
    for (auto _ : state) {
        // Done on each pass and inside the timing, so that a key remembered from the pass before
        // does not hide the cost of reading it.
        tmk::Keychain::clearTable();
        tmk::UndoStore store(tmk::UndoStore::Options{f.path, {}});
        QCoro::waitFor(store.load());
        if (store.records().size() != kFiles)
            state.SkipWithError("not every file loaded");
    }
}

void BM_Baseline(benchmark::State& state)
{
    Folder& f = folder();
    for (auto _ : state) {
        qsizetype loaded = 0;
        // Listing the folder is part of the floor, since the store has to find its files too.
        for (const QFileInfo& info : QDir(f.path).entryInfoList(QDir::Files, QDir::Name)) {
            QFile file(info.absoluteFilePath());
            file.open(QIODevice::ReadOnly);
            // GCM checks the data as it decrypts, so a wrong key or a damaged file gives no value
            // and is not counted.
            const auto plain = tmk::crypto::aesGcmOpen(f.key, file.readAll());
            if (plain && tmk::UndoRecord::decode(plain.value()))
                ++loaded;
        }
        if (loaded != kFiles)
            state.SkipWithError("not every file opened");
    }
}

// Wall time is used so that waiting for files, or for work outside the main thread, counts on both
// sides.
BENCHMARK(BM_UndoStoreLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The static Folder keeps its own reference, so the backend object itself lives on until the
    // program ends.
    tmk::Keychain::setBackend(nullptr);
    return 0;
}
