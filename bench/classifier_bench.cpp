// Speed of the SQL inspector: inspect against tokenize of the same generated script (the
// goal is at most 3x), and linear growth with the number of statements.
#include "safety/SQLInspector.h"

#include <benchmark/benchmark.h>

#include <optional>

using namespace tmk::SQLInspector;

namespace {

const char* const kRows[] = {
    "SELECT id, name FROM customers WHERE city = 'Oslo' ORDER BY name",
    "SELECT count(*) FROM orders o JOIN items i ON i.order_id = o.id WHERE o.paid",
    "select * from t",
    "DELETE FROM t WHERE id IN (SELECT id FROM u WHERE x)",
    "UPDATE t SET a = (SELECT 1 WHERE true)",
    "/* cleanup */ DROP TABLE t",
    "SELECT 'a;b', $$c;d$$, \"quoted name\" FROM t",
    "INSERT INTO a VALUES (1), (2), (3)",
    "SELECT pg_terminate_backend(42)",
    "SELECT nextval('s')",
    "SELECT my_func(1)",
    "EXPLAIN ANALYZE DELETE FROM t",
    "WITH x AS (DELETE FROM t RETURNING *) SELECT * FROM x",
    "SELECT * INTO new_t FROM t",
    "SELECT * FROM t FOR UPDATE",
    "SELECT 1 # 2, pg_terminate_backend(4242)",
    "SELECT * FROM t /*! INTO OUTFILE '/tmp/x' */",
    "SELECT a, b, lower(c), coalesce(d, 0) FROM t WHERE e BETWEEN 1 AND 10 -- note",
    "VACUUM",
    "SELECT json_extract(doc, '$.a.b') FROM docs WHERE created_at > now() - INTERVAL '1 day'",
};

QString script(int statementCount)
{
    QString out;
    for (int i = 0; i < statementCount; ++i) {
        out += QString::fromUtf8(kRows[i % std::size(kRows)]);
        out += QStringLiteral(";\n");
    }
    return out;
}

std::optional<Dialect> dialectOf(int64_t index)
{
    switch (index) {
    case 1:
        return Dialect::Postgres;
    case 2:
        return Dialect::MySQL;
    case 3:
        return Dialect::SQLite;
    default:
        return std::nullopt;
    }
}

void BM_SqlTokenize(benchmark::State& state)
{
    const QString text = script(10000);
    const auto dialect = dialectOf(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(tokenize(text, dialect));
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size() * 2);
}
BENCHMARK(BM_SqlTokenize)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_SqlInspect(benchmark::State& state)
{
    const QString text = script(10000);
    const auto dialect = dialectOf(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(inspect(text, dialect));
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size() * 2);
}
BENCHMARK(BM_SqlInspect)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_SqlInspectGrowth(benchmark::State& state)
{
    const QString text = script(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(inspect(text, Dialect::Postgres));
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size() * 2);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SqlInspectGrowth)->RangeMultiplier(2)->Range(1000, 16000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

void BM_SqlLimitedAndMutation(benchmark::State& state)
{
    const QString text = script(int(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(limited(text, 100));
        benchmark::DoNotOptimize(mutation(text));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size() * 2);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SqlLimitedAndMutation)->RangeMultiplier(2)->Range(1000, 16000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
