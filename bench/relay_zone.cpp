// The record zone's cost against the bare file work. Goals: fetchChanges with nothing changed
// over 300 record files within 3x of listing and stat-ing them with QDir::entryInfoList;
// uploadEvents of 50 events into a zone that knows 150 within 2x of writing the same 50 files'
// bytes with QSaveFile.
#include "platform/FolderRecordZone.h"
#include "platform/MemorySecretBackend.h"
#include "platform/UserDefaults.h"
#include "safety/ApprovalCenter.h"
#include "safety/CloudRelay.h"
#include "safety/TrustedDevices.h"
#include "state/Keychain.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Measures two record zone operations, each beside a baseline that does similar file work with
// plain Qt classes. The wait() overloads run a coroutine to its end on this thread's event loop,
// so the benchmark bodies can stay ordinary blocking code. Each benchmark works in its own
// temporary folder, and records are told apart by start times one second apart. Setup such as
// filling the zone or encoding records happens before the timed loop.
template <typename T>
T wait(QCoro::Task<T> task)
{
    std::optional<T> out;
    auto wrapper = [&out](QCoro::Task<T> inner) -> QCoro::Task<> { out.emplace(co_await std::move(inner)); };
    QCoro::waitFor(wrapper(std::move(task)));
    return std::move(*out);
}

// Serves tasks without a result, for which the template's std::optional<T> cannot be formed with T
// = void.
void wait(QCoro::Task<> task)
{
    QCoro::waitFor(std::move(task));
}

tmk::ZoneRecord eventLike(int i)
{
    tmk::ActivityEvent event;
    event.title = QStringLiteral("Call %1").arg(i);
    event.output = QString(2000, 'o');
    event.startedAt = QDateTime::fromMSecsSinceEpoch(1774001730'000 + i * 1000, Qt::UTC);
    return tmk::CloudRelay::eventRecord(event);
}

// A zone of 300 event records.
void fill(tmk::FolderRecordZone& zone)
{
    // The zone is saved first, so the records go into a zone that exists.
    wait(zone.saveZone());
    QList<tmk::ZoneRecord> records;
    for (int i = 0; i < 300; ++i)
        records << eventLike(i);
    wait(zone.modify(records, {}));
}

void BM_FetchNothingChanged(benchmark::State& state)
{
    QTemporaryDir dir;
    tmk::FolderRecordZone zone(dir.filePath("Sync"));
    fill(zone);
    // Fetching without a token gives one for the zone's present state. The loop reuses that same
    // token, so each pass asks about a zone that has not changed since.
    auto first = wait(zone.fetchChanges(std::nullopt));
    const QByteArray token = first->token;
    for (auto _ : state) {
        auto changes = wait(zone.fetchChanges(token));
        benchmark::DoNotOptimize(changes.ok());
    }
}

void BM_ListAndStatBaseline(benchmark::State& state)
{
    QTemporaryDir dir;
    tmk::FolderRecordZone zone(dir.filePath("Sync"));
    fill(zone);
    for (auto _ : state) {
        const QFileInfoList files = QDir(zone.zoneFolder()).entryInfoList({"*.record"}, QDir::Files);
        qint64 sizes = 0;
        // Adding up sizes and times makes each file's metadata really be read, not just its name.
        for (const QFileInfo& f : files)
            sizes += f.size() + f.lastModified().toMSecsSinceEpoch();
        benchmark::DoNotOptimize(sizes);
    }
}

void BM_UploadEvents(benchmark::State& state)
{
    QTemporaryDir dir;
    tmk::Keychain::setBackend(std::make_shared<tmk::MemorySecretBackend>());
    tmk::FolderRecordZone zone(dir.filePath("Sync"));
    tmk::UserDefaults defaults(dir.filePath("defaults.json"));
    tmk::ApprovalCenter center(tmk::ApprovalCenter::Options{
        {}, [](std::chrono::milliseconds, std::function<void()>) {}, {}, {}, {}});
    tmk::TrustedDevices devices;
    // The timer callbacks drop the function they are given, so delayed work handed to them does
    // not run during the measurement.
    tmk::CloudRelay relay(tmk::CloudRelay::Options{&zone, {}, [](std::chrono::milliseconds, std::function<void()>) {},
                                                   &defaults, &center, &devices, [](const QByteArray&) {}});
    // Start times run on from the given index: batch(50) covers seconds 50 to 99 after the base
    // time, so batches whose starts are 50 apart never overlap.
    auto batch = [](int from) {
        QList<tmk::ActivityEvent> events;
        for (int i = 0; i < 50; ++i) {
            tmk::ActivityEvent e;
            e.output = QString(2000, 'o');
            e.startedAt = QDateTime::fromMSecsSinceEpoch(1774001730'000 + (from + i) * 1000, Qt::UTC);
            events << e;
        }
        return events;
    };
    // Batches from 0, 50 and 100 give the relay its 150 known events.
    for (int i = 0; i < 3; ++i)
        wait(relay.uploadEvents(batch(i * 50)));
    // Continues after the three warm-up batches: the first timed one starts at 150, the next at
    // 200, so no event is sent twice.
    int round = 3;
    for (auto _ : state)
        wait(relay.uploadEvents(batch(50 * round++)));
}

void BM_SaveFileBaseline(benchmark::State& state)
{
    QTemporaryDir dir;
    // Encoded before the loop, so the baseline pays for writing the bytes and not for producing
    // them.
    QList<QByteArray> files;
    for (int i = 0; i < 50; ++i)
        files << *tmk::FolderRecordZone::encodeRecord(eventLike(i));
    int round = 0;
    for (auto _ : state) {
        for (int i = 0; i < files.size(); ++i) {
            // The round number in the name makes each pass create new files instead of replacing
            // the previous ones.
            QSaveFile file(dir.filePath(QStringLiteral("%1-%2.record").arg(round).arg(i)));
            file.open(QIODevice::WriteOnly);
            file.write(files[i]);
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            file.commit();
        }
        ++round;
    }
}

// Wall-clock time is used here and below, since CPU time would leave out waiting for the disk.
BENCHMARK(BM_FetchNothingChanged)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListAndStatBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UploadEvents)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveFileBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Clears the backend that BM_UploadEvents installed and left in place.
    tmk::Keychain::setBackend(nullptr);
    return 0;
}
