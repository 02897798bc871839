// A background job that prints 200 MB in 64 KB writes, through a fake ssh (the ssh program
// setting): BM_JobOutput runs it as job_start does (one decoder, the newest-2,000,000 cap, every
// chunk a frame into a real activity log) until it ends; BM_PlainRead reads the same program
// with a QProcess and drops the output. Goal: within 1.5x.
#include "activity/ActivityLog.h"
#include "plugs/servers/JobsPlug.h"
#include "plugs/servers/SSHEndpoint.h"
#include "state/Store.h"
#include "tools/ActivityFrames.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tmk;

// 200 * 1,048,576 = 209,715,200 bytes, which must stay equal to the script's 3200 blocks of
// 65,536.
constexpr qint64 kBytes = 200LL * 1024 * 1024;

// Passes frames on to the log with the two arguments swapped. It holds only a reference, so the
// log has to outlive it.
class LogFrames final : public ActivityFrames {
public:
    explicit LogFrames(ActivityLog& log) : m_log(log) {}
    void appendFrame(const QString& chunk, const QUuid& eventID) override { m_log.appendFrame(eventID, chunk); }

private:
    ActivityLog& m_log;
};

struct Fixture {
    QTemporaryDir dir;
    // Initialized from dir, so it must stay declared after it.
    QString program = dir.filePath(QStringLiteral("ssh"));
    std::unique_ptr<Store> store;

    Fixture()
    {
        QFile script(program);
        script.open(QIODevice::WriteOnly);
        // The script ignores its arguments, so it prints the same bytes however it is started.
        // fullblock makes dd fill each block from the pipe; without it a short read would count as
        // a block and the total would fall under kBytes. status=none keeps dd's summary out of the
        // merged output that BM_PlainRead counts.
        script.write("#!/bin/sh\n"
                     "tr '\\0' x < /dev/zero | dd bs=65536 count=3200 iflag=fullblock status=none\n");
        // Closed before anything runs it: this flushes the text, and Linux can refuse to execute a
        // file still open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        SSHEndpoint::configure({program, {}, {}});
        store = std::make_unique<Store>(Store::Options{dir.filePath(QStringLiteral("data")), {}, nullptr,
                                                       [] { return std::optional<bool>(false); }});
        Connection box = Connection::make(QStringLiteral("bench-box"), ConnectionKind::Ssh);
        box.host = QStringLiteral("127.0.0.1");
        box.username = QStringLiteral("bench");
        store->upsertConnection(box);
    }
};

Fixture& fixture()
{
    // Made on first use, which is after main has created the application object, and then shared
    // by both benchmarks.
    static Fixture f;
    return f;
}

// Runs one tool call to its end in two steps, prepare and then run, blocking on each. The status
// polls leave eventID null; job_start passes the logged event's id.
RunOutput call(JobsPlug& plug, const QString& tool, const QJsonObject& args, const QUuid& eventID = {})
{
    const Prepared p = QCoro::waitFor(plug.prepare(tool, args, MCPClient{}));
    ToolContext context;
    context.eventID = eventID;
    return QCoro::waitFor(p.run(context));
}

void BM_JobOutput(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir activityDir;
        ActivityLog log(ActivityLog::Options{activityDir.filePath(QStringLiteral("Activity")), {}, QTimeZone::utc()});
        QCoro::waitFor(log.loaded());
        LogFrames frames(log);
        // The shared pointer refers to an object local to this iteration, so it is set before the
        // job starts and cleared below before that object goes away.
        ActivityFrames::setShared(&frames);
        ActivityEvent event;
        event.tool = QStringLiteral("job_start");
        event.plug = QStringLiteral("jobs");
        // The event has to be in the log first, since its id is what the job's frames are appended
        // under.
        const QUuid eventID = log.append(event);
        JobsPlug plug(*f.store, JobsPlug::Options{});
        state.ResumeTiming();

        const QString started = call(plug, QStringLiteral("job_start"),
                                     {{QStringLiteral("target"), QStringLiteral("bench-box")}, {QStringLiteral("command"), QStringLiteral("x")}},
                                     eventID).result.text;
        // Takes the 8 characters after the 12 of "Started job ", so "Started job 1a2b3c4d" gives
        // "1a2b3c4d". It depends on the reply's exact wording.
        const QString id = started.mid(QStringLiteral("Started job ").size(), 8);
        // Asked as an app would, now and then, not after every chunk.
        QElapsedTimer since;
        since.start();
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
            // Events keep being handled between polls, but the status is asked at most once per 20
            // ms, so the job's end can be noticed about that much late.
            if (since.elapsed() < 20)
                continue;
            since.restart();
            const RunOutput status = call(plug, QStringLiteral("job_status"), {{QStringLiteral("id"), id}});
            // A missing "running" value reads as false and ends the loop too.
            if (!status.result.structured->value(QStringLiteral("running")).toBool())
                break;
        }
        QCoreApplication::processEvents(); // the frames still queued
        state.PauseTiming();
        ActivityFrames::setShared(nullptr);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void BM_PlainRead(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardInputFile(QProcess::nullDevice());
        qint64 read = 0;
        // Takes each chunk out as it arrives and keeps only its size, so the output never piles up
        // in the process's buffer.
        QObject::connect(&process, &QProcess::readyRead, [&] { read += process.readAll().size(); });
        process.start(f.program, {});
        process.waitForStarted();
        while (process.state() != QProcess::NotRunning)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // Picks up what was still buffered when the process ended.
        read += process.readAll().size();
        // One lost block would leave 209,649,664 bytes, and the throughput below, which assumes
        // kBytes per iteration, would be wrong.
        if (read != kBytes)
            state.SkipWithError("the program printed less than it should");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

// Real time, because the program's own work happens in other processes and this thread's CPU time
// would leave it out.
BENCHMARK(BM_JobOutput)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
