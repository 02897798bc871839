// The line difference of two 20,000-line texts with 1% of the lines changed, against a baseline
// that only splits both texts into lines and hashes every line. Goal: within 10x of it.
//   build/bench/diff_lines
#include "ui/shell/DiffLines.h"

#include <QHash>
#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

struct Texts {
    QString before;
    QString after;
};

const Texts& texts()
{
    static const Texts made = [] {
        QStringList before, after;
        for (int i = 0; i < 20000; ++i) {
            const QString line = QStringLiteral("line %1: some configuration value = %2").arg(i).arg(i * 7);
            before << line;
            after << (i % 100 == 50 ? QStringLiteral("changed %1").arg(i) : line);
        }
        return Texts{before.join(QLatin1Char('\n')), after.join(QLatin1Char('\n'))};
    }();
    return made;
}

void baselineSplitAndHash(benchmark::State& state)
{
    const Texts& t = texts();
    for (auto _ : state) {
        size_t sum = 0;
        for (const QString* text : {&t.before, &t.after})
            for (const QString& line : text->split(QLatin1Char('\n')))
                sum += qHash(line);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(baselineSplitAndHash)->Unit(benchmark::kMillisecond);

void diffLines20000(benchmark::State& state)
{
    const Texts& t = texts();
    for (auto _ : state)
        benchmark::DoNotOptimize(tmk::diffLines(t.before, t.after));
}
BENCHMARK(diffLines20000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
