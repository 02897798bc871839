// The home screen's five figures recomputed after one new call, over 2000 calls held in memory
// with 20,000-character outputs, against one pass over the same calls that reads only their
// status and risk. Goal: within 3x of the baseline, which shows that the outputs' character
// counts are kept between redraws and not taken again.
#include "activity/ActivityLog.h"
#include "ui/shell/HomeModel.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kEvents = 2000;

tmk::ActivityEvent call(int i, const QDateTime& at, qsizetype outputChars)
{
    tmk::ActivityEvent e;
    e.sessionID = QUuid::createUuid();
    e.clientKey = QStringLiteral("claude-code");
    e.clientName = QStringLiteral("Claude Code");
    e.tool = QStringLiteral("db_query");
    e.plug = QStringLiteral("data");
    e.title = QStringLiteral("Read orders");
    e.input = QStringLiteral("SELECT * FROM orders WHERE id > %1").arg(i);
    e.status = i % 7 == 0 ? tmk::ActivityEvent::Status::Denied : tmk::ActivityEvent::Status::Done;
    e.risk = i % 3 == 0 ? tmk::Risk::Write : tmk::Risk::Read;
    e.startedAt = at;
    e.endedAt = at.addMSecs(30);
    e.output = QString(outputChars, QLatin1Char('a' + i % 26));
    return e;
}

struct Log {
    QTemporaryDir temp;
    QDateTime now = QDateTime::currentDateTimeUtc();
    tmk::ActivityLog log{tmk::ActivityLog::Options{temp.filePath(QStringLiteral("Activity")), [this] { return now; },
                                                   QTimeZone::systemTimeZone()}};
    Log()
    {
        QCoro::waitFor(log.loaded());
        for (int i = 0; i < kEvents; ++i)
            log.append(call(i, now, 20000));
    }
};

void BM_HomeFigures(benchmark::State& state)
{
    Log fixture;
    tmk::HomeModel::Options options;
    options.activity = &fixture.log;
    options.now = [&fixture] { return fixture.now; };
    tmk::HomeModel model(options);
    benchmark::DoNotOptimize(model.figures()); // the first redraw counts every output once
    int i = kEvents;
    for (auto _ : state) {
        fixture.log.append(call(i++, fixture.now, 200));
        benchmark::DoNotOptimize(model.figures());
    }
}
BENCHMARK(BM_HomeFigures)->Unit(benchmark::kMicrosecond);

void BM_StatusAndRiskPass(benchmark::State& state)
{
    Log fixture;
    int i = kEvents;
    for (auto _ : state) {
        fixture.log.append(call(i++, fixture.now, 200));
        // The same list the figures start from, read for status and risk alone.
        const QList<tmk::ActivityEvent> today = fixture.log.todayEvents();
        qint64 changes = 0, blocked = 0;
        for (const tmk::ActivityEvent& e : today) {
            changes += e.risk != tmk::Risk::Read && e.status == tmk::ActivityEvent::Status::Done;
            blocked += e.status == tmk::ActivityEvent::Status::Denied;
        }
        benchmark::DoNotOptimize(changes + blocked);
    }
}
BENCHMARK(BM_StatusAndRiskPass)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
