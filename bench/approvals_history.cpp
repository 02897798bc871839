// The approvals screen's history over the most a range query returns: decisions, the page, and
// the app and plug choices, against one pass of the filter's match over the same events.
// Goal: within 2x of the baseline.
#include "activity/ActivityEvent.h"
#include "ui/activity/HistoryFilter.h"
#include "ui/approvals/ApprovalsModel.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace {

using tmk::ActivityEvent;

// Built at the first call and then returned by reference, so both benchmarks work on the very same
// events.
const QList<ActivityEvent>& events()
{
    static const QList<ActivityEvent> list = [] {
        QList<ActivityEvent> out;
        const QDateTime start(QDate(2026, 3, 2), QTime(12, 0), QTimeZone::utc());
        // For i = 10 this gives app3, the plug files, tool_10 and a denied, asked call without an
        // approver but with the timeout text. That text appears only on denied calls, since every
        // multiple of 10 is also one of 5.
        for (int i = 0; i < 50000; ++i) {
            ActivityEvent e;
            e.id = QUuid::createUuid();
            e.clientKey = QStringLiteral("/usr/bin/app%1").arg(i % 7);
            e.clientName = QStringLiteral("App %1").arg(i % 7);
            e.plug = QStringList{"data", "servers", "files", "web"}.at(i % 4);
            e.tool = QStringLiteral("tool_%1").arg(i % 13);
            e.title = QStringLiteral("Update row %1 in orders").arg(i);
            e.input = QStringLiteral("UPDATE orders SET paid = true WHERE id = %1").arg(i);
            // Newest first, one second apart; the oldest falls at 22:06:41 the evening before.
            e.startedAt = start.addSecs(-i);
            e.status = i % 5 == 0 ? ActivityEvent::Status::Denied : ActivityEvent::Status::Done;
            e.asked = i % 3 != 0;
            e.approvedBy = i % 5 == 0 ? QString() : QStringLiteral("You on this computer");
            e.detail = i % 10 == 0 ? QStringLiteral("No answer in time, so it was not run.") : QString();
            out.append(e);
        }
        return out;
    }();
    return list;
}

// The matcher is made once from the filter, so the loop times only matching. The search word is
// the same as in approvalsHistory, which keeps the two comparable.
void baselineFilterPass(benchmark::State& state)
{
    tmk::HistoryFilter filter;
    filter.search = QStringLiteral("orders");
    const tmk::HistoryMatch matches(filter);
    events(); // made once, outside the timing
    for (auto _ : state) {
        int n = 0;
        for (const ActivityEvent& e : events())
            n += matches(e) ? 1 : 0;
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(baselineFilterPass)->Unit(benchmark::kMillisecond);

void approvalsHistory(benchmark::State& state)
{
    tmk::ApprovalsModel::Options options;
    // Ignores the asked range and hands over the full list without ever suspending.
    options.load = [](QDateTime, QDateTime) -> QCoro::Task<QList<ActivityEvent>> { co_return events(); };
    tmk::ApprovalsModel model(options);
    tmk::HistoryFilter filter = model.filter();
    filter.search = QStringLiteral("orders");
    model.setFilter(filter);
    model.appear(); // loads at once: the loader is ready
    for (auto _ : state) {
        // Sets the value the model already has on purpose. If the setter returned early for an
        // unchanged decision, this loop would time little more than the three reads below.
        model.setDecision(tmk::ApprovalsModel::Decision::All); // decisions and choices again
        benchmark::DoNotOptimize(model.pageItems().size());
        benchmark::DoNotOptimize(model.appChoices().size());
        benchmark::DoNotOptimize(model.plugChoices().size());
    }
}
BENCHMARK(approvalsHistory)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Made before any benchmark builds a model.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
