// 500 `tandemark --mcp` bridges at once against one application, each sending 1,000 pings with
// ids of its own; every reply must match its request. Reports replies per second and errors.
// Goal: 500 concurrent bridges with no error.
#include "BenchApp.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>

namespace {

// Together 500,000 pings. Each one ends up in either replies or errors, so the two counters always
// add up to that number.
constexpr int kBridges = 500;
constexpr int kPings = 1000;

void BM_ConcurrentBridges(benchmark::State& state)
{
    bench::App app;
    if (!app.up()) {
        state.SkipWithError("the application did not start");
        return;
    }
    for (auto _ : state) {
        std::atomic<long> replies{0};
        std::atomic<long> errors{0};
        // The clock starts before the threads do and stops after the last join, so replies_per_s
        // also carries the starting and ending of all the bridges.
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (int b = 0; b < kBridges; ++b) {
            // b is captured by value because the loop goes on changing it. The rest is captured by
            // reference, which holds because every thread is joined before these locals go away.
            threads.emplace_back([&, b] {
                bench::Child bridge;
                if (!app.startBridge(bridge)) {
                    errors += kPings;
                    return;
                }
                for (int i = 0; i < kPings; ++i) {
                    // The id names both bridge and ping, such as "b3-17", so a reply meant for
                    // another bridge or an earlier ping can't pass as the right one.
                    const std::string id = "\"b" + std::to_string(b) + "-" + std::to_string(i) + "\"";
                    // Compared byte for byte: the same fields in another order would count as an
                    // error.
                    const std::string expected = "{\"id\":" + id + ",\"jsonrpc\":\"2.0\",\"result\":{}}";
                    if (!bridge.send("{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"method\":\"ping\"}\n")) {
                        // Counts this ping and all that can no longer be sent: a stop at i = 400
                        // adds 600.
                        errors += kPings - i;
                        return;
                    }
                    const std::optional<std::string> line = bridge.line();
                    if (!line) {
                        int status = 0;
                        // Doesn't block. A first number of 0 in the message means the bridge had
                        // not exited yet, and then the two that follow say nothing.
                        const pid_t done = ::waitpid(bridge.pid, &status, WNOHANG);
                        std::fprintf(stderr, "bridge %d ended at %d: %d %d %d\n", b, i, int(done), WIFSIGNALED(status) ? WTERMSIG(status) : -1, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
                        errors += kPings - i;
                        return;
                    }
                    if (*line == expected) {
                        ++replies;
                    } else if (errors++ == 0) {
                        std::fprintf(stderr, "unexpected reply: %s\n", line->c_str());
                    }
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["replies_per_s"] = double(replies.load()) / seconds;
        state.counters["errors"] = double(errors.load());
        state.counters["replies"] = double(replies.load());
    }
}
// A single iteration already holds all the round trips.
BENCHMARK(BM_ConcurrentBridges)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
