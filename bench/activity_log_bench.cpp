// The activity log's whole cost for 100,000 typical calls (append, a few frames, finish, the
// writer's lines on disk, then the day file read back with the log's reader), against the bare
// cost of encoding the same events, writing them with one buffered QFile and decoding them back.
// Goal: ours within 2x of the baseline.
#include "activity/ActivityDayFiles.h"
#include "activity/ActivityLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kEvents = 100000;

// Only the session id and the number in the input differ from call to call. Both benchmarks build
// their events here, so this cost weighs on both sides alike.
tmk::ActivityEvent typicalEvent(int i, const QDateTime& at)
{
    tmk::ActivityEvent e;
    e.sessionID = QUuid::createUuid();
    e.clientKey = QStringLiteral("claude-code");
    e.clientName = QStringLiteral("Claude Code");
    e.tool = QStringLiteral("db_query");
    e.plug = QStringLiteral("data");
    e.connectionName = QStringLiteral("orders/prod");
    e.title = QStringLiteral("Read recent orders");
    e.input = QStringLiteral("SELECT id, total, placed_at FROM orders WHERE id > %1 LIMIT 5").arg(i);
    e.startedAt = at;
    return e;
}

// Five rows that start at i: for i = 7 the first is "7 | 10.50 | ..." and the last "11 | 14.50 |
// ...".
QString typicalOutput(int i)
{
    QString out = QStringLiteral("id | total | placed_at\n");
    for (int row = 0; row < 5; ++row)
        out += QStringLiteral("%1 | %2.50 | 2025-03-20T10:00:00Z\n").arg(i + row).arg(10 + row);
    return out + QStringLiteral("(5 rows)");
}

// Everything in the loop body is timed, including making and removing the temporary folder and
// destroying the log.
void BM_ActivityLog(benchmark::State& state)
{
    const QDateTime at = QDateTime::currentDateTimeUtc();
    for (auto _ : state) {
        QTemporaryDir temp;
        const QString folder = temp.filePath(QStringLiteral("Activity"));
        qint64 read = 0;
        {
            // The log's clock returns one fixed instant, so the date can't change in the middle of
            // a run. The log is awaited until loaded before the first append.
            tmk::ActivityLog log(tmk::ActivityLog::Options{folder, [at] { return at; }, QTimeZone::systemTimeZone()});
            QCoro::waitFor(log.loaded());
            for (int i = 0; i < kEvents; ++i) {
                // The returned id ties the two frames and the finish to this event.
                const QUuid id = log.append(typicalEvent(i, at));
                log.appendFrame(id, QStringLiteral("id | total | placed_at\n"));
                log.appendFrame(id, QStringLiteral("%1 | 10.50 | 2025-03-20T10:00:00Z\n").arg(i));
                log.finish(id, tmk::ActivityEvent::Status::Done, typicalOutput(i));
            }
            // The flush has to finish before the files are read back, or lines still on their way
            // to disk would be missing from the count.
            QCoro::waitFor(log.flush());
            // Adds up all day files in the folder, so the total doesn't depend on how many files
            // the log made.
            for (const QString& name : tmk::ActivityDayFiles::dayFiles(folder))
                read += tmk::ActivityDayFiles::readDayFile(QDir(folder).filePath(name)).events.size();
        }
        benchmark::DoNotOptimize(read);
        // A log that lost events would look faster; a wrong count turns the run into an error
        // instead of a good time.
        if (read != kEvents)
            state.SkipWithError("lines missing");
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

// Does the same job without the log: events with equal fields, output and two frames, one encoded
// line each, then a decode of every line.
void BM_Baseline(benchmark::State& state)
{
    const QDateTime at = QDateTime::currentDateTimeUtc();
    for (auto _ : state) {
        QTemporaryDir temp;
        const QString path = temp.filePath(QStringLiteral("day.jsonl"));
        {
            // This scope closes the file, which writes out QFile's buffer, before the same path is
            // opened for reading.
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            for (int i = 0; i < kEvents; ++i) {
                tmk::ActivityEvent e = typicalEvent(i, at);
                e.status = tmk::ActivityEvent::Status::Done;
                e.endedAt = at;
                e.output = typicalOutput(i);
                e.frames = {{0.1, QStringLiteral("id | total | placed_at\n")},
                            {0.2, QStringLiteral("%1 | 10.50 | 2025-03-20T10:00:00Z\n").arg(i)}};
                file.write(*e.encode() + '\n');
            }
        }
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        qint64 read = 0;
        // Each event ends in a newline, so the split leaves one empty piece at the end: "a\nb\n"
        // gives "a", "b" and "". The check below skips it.
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty() && tmk::ActivityEvent::decode(line).ok())
                ++read;
        }
        benchmark::DoNotOptimize(read);
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

// Wall time also counts waiting for the disk and work on other threads, which the main thread's
// CPU time would leave out.
BENCHMARK(BM_ActivityLog)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // QCoro::waitFor runs an event loop, which needs the application object to exist first.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
