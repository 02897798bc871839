// Shell and Redis classifiers over large inputs. Run by hand:
//   build/bench/command_risk --benchmark_filter='Classify|Lex'
// The shell classifier should stay within 3x of the lexer alone, and both linear in the size.
#include "safety/RedisCommandRisk.h"
#include "safety/ShellCommandRisk.h"
#include "safety/ShellLexer.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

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

// Repeats the table's lines in order, each ended by a newline, until the text holds at least the
// given number of characters. It stops after a whole line, so no quote or substitution is cut in
// two, and the result can run over by part of one line.
QString shellScript(qsizetype bytes)
{
    QString script;
    // The 200 spare characters are room for that last line, as every row is far shorter; the
    // appends then never reallocate.
    script.reserve(bytes + 200);
    for (size_t k = 0; script.size() < bytes; ++k) {
        script.append(QString::fromUtf8(shellLines[k % std::size(shellLines)]));
        script.append(u'\n');
    }
    return script;
}

void BM_ClassifyShellCommand(benchmark::State& state)
{
    const QString script = shellScript(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(tmk::classifyShellCommand(script));
    // The rate counts UTF-16 units, which equal bytes here because the table is plain ASCII.
    state.SetBytesProcessed(int64_t(state.iterations()) * script.size());
    // The fit uses the real length, not the requested one, since the script overshoots slightly.
    state.SetComplexityN(script.size());
}
// Doubling from 65,536 to 1,048,576 gives five sizes, enough points for the linear fit.
BENCHMARK(BM_ClassifyShellCommand)->RangeMultiplier(2)->Range(64 << 10, 1 << 20)->Complexity(benchmark::oN);

// Takes the same scripts and sizes as the classifier, so rows of equal size can be divided
// directly for the ratio.
void BM_LexShell(benchmark::State& state)
{
    const QString script = shellScript(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(tmk::ShellLexer::lex(script));
    state.SetBytesProcessed(int64_t(state.iterations()) * script.size());
    state.SetComplexityN(script.size());
}
BENCHMARK(BM_LexShell)->RangeMultiplier(2)->Range(64 << 10, 1 << 20)->Complexity(benchmark::oN);

void BM_ClassifyRedisCommand(benchmark::State& state)
{
    // The shapes differ on purpose: FLUSHALL names no key, MSET has keys at every second word,
    // BLMPOP gives its key count (2) before them, and SORT has a second key after STORE.
    const std::vector<QStringList> commands{
        {"GET", "k"},
        {"set", "k", "v"},
        {"MSET", "a", "1", "b", "2"},
        {"CLIENT", "KILL", "ID", "7"},
        {"FLUSHALL"},
        {"SORT", "k", "BY", "w_*", "LIMIT", "0", "10", "STORE", "d"},
        {"BLMPOP", "0", "2", "a", "b", "LEFT"},
    };
    // Summed across all iterations, 76 characters for each pass over the seven commands, so it is
    // not multiplied by the iteration count below.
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
