// Speed of the classifiers. Run by hand:
//   build/bench/classifier_bench --benchmark_filter='Inspect|Tokenize|Classify|Lex'
// SQL: inspect against tokenize of the same generated script (the goal is at most 3x), and
// linear growth with the number of statements. Shell: the classifier within 3x of the lexer
// alone over the same script, both linear in the size. Redis: a few commands per iteration.
#include "safety/RedisCommandRisk.h"
#include "safety/SQLInspector.h"
#include "safety/ShellCommandRisk.h"
#include "safety/ShellLexer.h"

#include <benchmark/benchmark.h>

#include <optional>
#include <vector>

using namespace tmk::SQLInspector;

namespace {

// Mixes plain queries with the harder cases: semicolons inside quotes and dollar quotes, comments,
// writes hidden in a WITH or EXPLAIN, and calls with side effects.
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

// Goes round the 20 rows in order, so 10,000 means 500 rounds and a longer script has the same mix
// as a short one. That keeps the growth figures comparable.
QString script(int statementCount)
{
    QString out;
    for (int i = 0; i < statementCount; ++i) {
        out += QString::fromUtf8(kRows[i % std::size(kRows)]);
        out += QStringLiteral(";\n");
    }
    return out;
}

// Turns the benchmark's number into a dialect; 0, like any other number not listed, means that no
// dialect is given.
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

// The script is built before the loop, so only tokenizing is timed.
void BM_SqlTokenize(benchmark::State& state)
{
    const QString text = script(10000);
    const auto dialect = dialectOf(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(tokenize(text, dialect));
    // A QString holds two bytes per UTF-16 unit, hence the 2.
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size() * 2);
}
// Runs once for each of 0 to 3, so all three dialects and the case without one get a line of their
// own.
BENCHMARK(BM_SqlTokenize)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Uses the same script and the same numbers as BM_SqlTokenize, so the lines with equal numbers can
// be divided by each other.
void BM_SqlInspect(benchmark::State& state)
{
    const QString text = script(10000);
    const auto dialect = dialectOf(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(inspect(text, dialect));
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size() * 2);
}
BENCHMARK(BM_SqlInspect)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Fixes the dialect and varies only the length, so a change in time per row comes from the size
// alone.
void BM_SqlInspectGrowth(benchmark::State& state)
{
    const QString text = script(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(inspect(text, Dialect::Postgres));
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size() * 2);
    state.SetComplexityN(state.range(0));
}
// Complexity fits the times to a straight line through the sizes; a large RMS in the output means
// growth is not linear.
BENCHMARK(BM_SqlInspectGrowth)->RangeMultiplier(2)->Range(1000, 16000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// Times both calls together, so one turning worse than linear shows in the sum but not which of
// the two it was. The byte count takes the text once, although both calls read it.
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

// Table rows and everyday commands; none leaves a quote or here-document open.
const char* const shellLines[] = {
    "ls -la",
    "cat /etc/hosts | grep x",
    "rm -rf /tmp/x",
    "ls; rm x",
    "echo hi && touch f",
    "echo 'a; rm x'",
    "echo $(ls; rm x)",
    "ls > out.txt 2>&1",
    "sudo -u root rm -rf /srv/x",
    "FOO=1 BAR=2 timeout 10s nice -n 5 ls",
    "bash -c 'rm -rf /tmp/x'",
    "find . -name '*.log' -exec rm {} +",
    "psql -c 'SELECT * FROM t WHERE id = 1' -c 'DELETE FROM t'",
    "mysql -e \"UPDATE t SET a = 1 WHERE id = 2\"",
    "redis-cli -h db -n 1 GET k",
    "git -C /srv/repo log --oneline -n 20",
    "docker compose -f x.yml logs --tail 100 web",
    "kubectl -n prod get pods -o wide",
    "systemctl status nginx --no-pager",
    "curl -sSL https://example.com/api | jq '.items[] | .name'",
    "wget -qO- https://example.com",
    "awk '{print $1}' access.log | sort | uniq -c | sort -rn | head",
    "echo \"$(date) `hostname`\" >> /tmp/log",
    "if [ -f x ]; then cat x; else echo none; fi",
    "cat <<'EOF'\nbody line\nEOF",
    "tar czf /tmp/b.tgz /srv/data && scp /tmp/b.tgz backup:/srv",
    "journalctl -u nginx --since today | tail -n 50",
    "apt list --installed",
};

// Adds whole lines until the size is reached and never cuts one, so no quote is left open at the
// end. The result can run over by part of a line, and the extra 200 in the reserve leaves room for
// that.
QString shellScript(qsizetype bytes)
{
    QString script;
    script.reserve(bytes + 200);
    for (size_t k = 0; script.size() < bytes; ++k) {
        script.append(QString::fromUtf8(shellLines[k % std::size(shellLines)]));
        script.append(u'\n');
    }
    return script;
}

// Shares its sizes and script with BM_LexShell, which gives the lexer's share of this time.
void BM_ClassifyShellCommand(benchmark::State& state)
{
    const QString script = shellScript(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(tmk::classifyShellCommand(script));
    // Counts characters, not the two bytes each takes in memory as the SQL benchmarks do, so this
    // rate compares with BM_LexShell but not with those.
    state.SetBytesProcessed(int64_t(state.iterations()) * script.size());
    // Uses the real length, which can be a little above the size asked for.
    state.SetComplexityN(script.size());
}
// Five sizes, doubling from 65,536 to 1,048,576 characters.
BENCHMARK(BM_ClassifyShellCommand)->RangeMultiplier(2)->Range(64 << 10, 1 << 20)->Complexity(benchmark::oN);

// The baseline for the shell classifier: lexing alone, with no judgement of the commands.
void BM_LexShell(benchmark::State& state)
{
    const QString script = shellScript(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(tmk::ShellLexer::lex(script));
    state.SetBytesProcessed(int64_t(state.iterations()) * script.size());
    state.SetComplexityN(script.size());
}
BENCHMARK(BM_LexShell)->RangeMultiplier(2)->Range(64 << 10, 1 << 20)->Complexity(benchmark::oN);

// The commands differ in where their keys stand: right after the name, in every second place,
// behind a count as in BLMPOP, after STORE, or nowhere. One is in lower case.
void BM_ClassifyRedisCommand(benchmark::State& state)
{
    const std::vector<QStringList> commands{
        {"GET", "k"},
        {"set", "k", "v"},
        {"MSET", "a", "1", "b", "2"},
        {"CLIENT", "KILL", "ID", "7"},
        {"FLUSHALL"},
        {"SORT", "k", "BY", "w_*", "LIMIT", "0", "10", "STORE", "d"},
        {"BLMPOP", "0", "2", "a", "b", "LEFT"},
    };
    // Grows inside the loop by 76 characters per iteration, the length of all words together. The
    // reported time is for all seven commands, each classified and searched for its keys.
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const QStringList& words : commands) {
            benchmark::DoNotOptimize(tmk::classifyRedisCommand(words));
            benchmark::DoNotOptimize(tmk::redisKeysTouched(words));
            for (const QString& w : words)
                bytes += w.size();
        }
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ClassifyRedisCommand);

} // namespace

BENCHMARK_MAIN();
