// The condenser's keyword filter over 5 MB of log lines, against splitting the same text at
// "\n" and lower-casing every line, the least any line filter does. Goal: within 3x.
#include "plugs/content/LocalCondenser.h"

#include <QCoreApplication>
#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

// Built on the first call and shared by both benchmarks, which fetch it before their timed loops,
// so generating it is not measured.
const QString& logText()
{
    static const QString text = [] {
        static const char* services[] = {"api-gateway", "payments", "Search-Indexer", "auth", "mailer"};
        static const char* messages[] = {
            "GET /v1/orders/%1 200 12ms",
            "request %1 finished in 8ms",
            "Connection pool at %1 of 64, waiting 0",
            "cache miss for key user:%1:profile",
            "retrying upstream call %1 after 250ms",
        };
        QString log;
        log.reserve(5'300'000);
        // The limit is in QChars, so the text takes about 10 MB in memory; the reserve above
        // leaves room for the last line.
        for (int i = 0; log.size() < 5'000'000; ++i) {
            // The counter drives every field: i = 3725 gives 12:02:05.725 and service 0. Minutes
            // wrap after 3,600 lines, so times repeat.
            QString line = QStringLiteral("2026-01-01T12:%1:%2.%3Z INFO  [%4] ")
                               .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                               .arg(i % 60, 2, 10, QLatin1Char('0'))
                               .arg(i % 1000, 3, 10, QLatin1Char('0'))
                               .arg(QLatin1String(services[i % 5]));
            // One line in 2,000 is what the question is about.
            if (i % 2000 == 1999)
                line += QStringLiteral("ERROR payment declined: Timeout talking to the card processor (order %1)").arg(i);
            else
                line += QString::fromLatin1(messages[i % 5]).arg(i);
            log += line;
            log += QLatin1Char('\n');
        }
        return log;
    }();
    return text;
}

// "declined" and "timeout" occur only in the rare ERROR lines, the latter there as "Timeout";
// "payment" is also part of the service name "payments" on every fifth line.
const QString kQuestion = QStringLiteral("Why was the payment declined with a timeout?");

void matchingLines(benchmark::State& state)
{
    const QString& text = logText();
    for (auto _ : state)
        benchmark::DoNotOptimize(tmk::LocalCondenser::matchingLines(text, kQuestion));
    // Counts two bytes per QChar, as the baseline does, so the two rates compare directly.
    state.SetBytesProcessed(state.iterations() * text.size() * qint64(sizeof(QChar)));
}

void splitAndLowerBaseline(benchmark::State& state)
{
    const QString& text = logText();
    for (auto _ : state) {
        // The final newline yields one extra empty string, which adds nothing to the total.
        const QStringList lines = text.split(QLatin1Char('\n'));
        qsizetype total = 0;
        for (const QString& line : lines)
            total += line.toLower().size();
        // Using the summed lengths keeps the lower-casing from being optimised away.
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * text.size() * qint64(sizeof(QChar)));
}

BENCHMARK(matchingLines)->Unit(benchmark::kMillisecond);
BENCHMARK(splitAndLowerBaseline)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Removes the benchmark flags it recognises from argv.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
