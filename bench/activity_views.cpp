// The Activity section's derived values (listed events, the page, day groups, tab labels, app
// choices, the overview's rankings, hours and lists) over 50,000 loaded results and 2000 calls
// in memory, against one pass over the same lists that reads the same fields into a vector.
// Goal: all derived values together within 10x of the baseline.
#include "activity/ActivityDayFiles.h"
#include "activity/ActivityLog.h"
#include "ui/activity/ActivityOverview.h"
#include "ui/activity/ActivityWindowModel.h"
#include "ui/shell/Router.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A fixed zone and a fixed "now" give the same day groups and hours on any machine and date. kNow
// uses kZone, so it has to stay below it.
const QTimeZone kZone("Europe/Berlin");
const QDateTime kNow(QDate(2025, 3, 20), QTime(15, 0), kZone);

// Different divisors mix the fields so that filters and rankings have several groups to work on.
// For i = 12 this gives app-5, servers, orders-2, a write, status Done and a duration of 52 ms.
tmk::ActivityEvent typical(int i, const QDateTime& at)
{
    tmk::ActivityEvent e;
    e.sessionID = QUuid::createUuid();
    e.clientKey = QStringLiteral("app-%1").arg(i % 7);
    e.clientName = QStringLiteral("App %1").arg(i % 7);
    e.tool = QStringLiteral("db_query");
    e.plug = i % 3 ? QStringLiteral("data") : QStringLiteral("servers");
    e.connectionName = QStringLiteral("orders-%1").arg(i % 5);
    e.title = QStringLiteral("Read recent orders");
    e.input = QStringLiteral("SELECT id, total FROM orders WHERE id > %1 LIMIT 5").arg(i);
    e.risk = i % 4 ? tmk::Risk::Read : tmk::Risk::Write;
    e.status = i % 11 ? tmk::ActivityEvent::Status::Done : tmk::ActivityEvent::Status::Failed;
    e.startedAt = at.toUTC();
    // Durations run from 40 to 3039 ms, so there is something to rank by slowness.
    e.endedAt = e.startedAt.addMSecs(40 + i % 3000);
    return e;
}

// The shared data of both benchmarks. The model holds plain pointers to the log and the router, so
// it is declared last: members are destroyed in reverse order, the model first and the folder
// after everything that uses it.
struct World {
    QTemporaryDir folder;
    std::unique_ptr<tmk::ActivityLog> log;
    // The router's connection source returns an empty list.
    tmk::Router router{{[] { return QList<tmk::Connection>(); }}};
    std::unique_ptr<tmk::ActivityWindowModel> model;

    World()
    {
        const QString activity = folder.filePath(QStringLiteral("Activity"));
        QDir().mkpath(activity);
        // 50,000 calls of four days ago in one day file, read by the model's load.
        const QDateTime old = kNow.addDays(-4);
        QFile file(QDir(activity).filePath(tmk::ActivityDayFiles::dayName(old, kZone) + QStringLiteral(".jsonl")));
        if (file.open(QIODevice::WriteOnly)) {
            // The minus binds first, so the offset runs from 0 down to -35999 seconds and then
            // starts again at i = 36000. From 15:00 that reaches back to 05:00:01 at the earliest,
            // so every call stays inside the one local day the file is named for.
            for (int i = 0; i < 50000; ++i)
                file.write(*typical(i, old.addSecs(-i % 36000)).encode() + '\n');
        }
        file.close();
        log = std::make_unique<tmk::ActivityLog>(tmk::ActivityLog::Options{activity, [] { return kNow; }, kZone});
        // One call a second, from 14:26:40 up to one second before kNow, all on the current day.
        for (int i = 0; i < 2000; ++i)
            log->append(typical(i, kNow.addSecs(-2000 + i)));
        model = std::make_unique<tmk::ActivityWindowModel>(
            tmk::ActivityWindowModel::Options{log.get(), &router, [] { return kNow; }, {kZone, QLocale(QLocale::English, QLocale::UnitedStates)}});
        model->start();
        // No exec() runs here, so events are processed by hand until the load is done. The short
        // sleep keeps the wait from spinning.
        while (model->reloading()) {
            QCoreApplication::processEvents();
            QThread::usleep(500);
        }
        // Starts from the model's own filter and changes only the search, so its other settings
        // stay as they were. The word is in the title of every call.
        tmk::HistoryFilter f = model->filter();
        f.search = QStringLiteral("orders"); // matches everything, so every row is walked and kept
        model->setFilter(f);
    }
};

// Built on first use by whichever benchmark runs first, and shared after that, so the setup is
// paid once and outside the timed loops. It must not become a global, because it needs the
// QApplication made in main().
World& world()
{
    static World w;
    return w;
}

// The floor: one walk over both lists that copies five fields per event. The vector gets its full
// size up front, so it never has to grow and move its entries.
void BM_Baseline(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        std::vector<std::tuple<QUuid, QString, QString, int, qint64>> read;
        read.reserve(size_t(w.model->results().size() + w.log->events().size()));
        for (const QList<tmk::ActivityEvent>* list : {&w.model->results(), &w.log->events()}) {
            for (const tmk::ActivityEvent& e : *list)
                read.emplace_back(e.id, e.clientKey, e.plug, int(e.status), e.startedAt.toMSecsSinceEpoch());
        }
        benchmark::DoNotOptimize(read.data());
    }
    // Shows how many results the load really delivered, which tells whether the times stand for
    // the intended size.
    state.counters["results"] = double(w.model->results().size());
}
BENCHMARK(BM_Baseline)->Unit(benchmark::kMillisecond);

// One iteration stands for a full refresh of the section, so its time is the sum of all the values
// below. DoNotOptimize keeps the compiler from dropping results nobody reads.
void BM_DerivedValues(benchmark::State& state)
{
    World& w = world();
    const tmk::Calendar calendar{kZone, QLocale(QLocale::English, QLocale::UnitedStates)};
    for (auto _ : state) {
        // The listed events are worked out once and then cut to a page; only that page is grouped
        // by day, not the whole list.
        const tmk::ActivityWindowModel::EventRefs listed = w.model->listedEvents();
        benchmark::DoNotOptimize(tmk::ActivityWindowModel::groupByDay(tmk::ActivityWindowModel::pageOf(listed, 0, 100), kZone));
        for (const auto tab : tmk::ActivityWindowModel::tabs())
            benchmark::DoNotOptimize(w.model->tabLabel(tab));
        benchmark::DoNotOptimize(w.model->appChoices());
        benchmark::DoNotOptimize(w.model->plugChoices());
        // One list feeds all six overview calculations, so the cost of making it counts once per
        // iteration.
        const QList<tmk::ActivityEvent> overview = w.model->overviewEvents();
        benchmark::DoNotOptimize(tmk::ActivityOverview::appBreakdown(overview));
        benchmark::DoNotOptimize(tmk::ActivityOverview::plugBreakdown(overview));
        benchmark::DoNotOptimize(tmk::ActivityOverview::connectionBreakdown(overview));
        benchmark::DoNotOptimize(tmk::ActivityOverview::hourHistogram(overview, calendar, kNow));
        benchmark::DoNotOptimize(tmk::ActivityOverview::needsLookEvents(overview));
        benchmark::DoNotOptimize(tmk::ActivityOverview::slowestEvents(overview));
    }
}
BENCHMARK(BM_DerivedValues)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Has to exist before the benchmarks run, since the first of them builds the World and pumps
    // events.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
