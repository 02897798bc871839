// Round trips of one ping through `tandemark --mcp` to the running application, against the
// floor of the same line through a raw Unix-socket echo in the same folder, measured in the
// same run. Goal: the bridge's p50 within 3x of the floor's p50, its p99 within 5x of the floor's.
#include "BenchApp.h"

#include <benchmark/benchmark.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRoundTrips = 5000;
// Both sides send these same bytes. The newline ends the message; without it the echo and the line
// readers would wait forever.
const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n";

double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// A thread echoing every line it reads back on one accepted connection.
std::vector<double> floorRoundTrips(const std::string& path)
{
    ::unlink(path.c_str());
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    // The listener is already bound and listening, so the client below can connect even before
    // this thread reaches accept. The thread ends when the client closes and read returns 0.
    std::thread echo([listener] {
        const int fd = ::accept(listener, nullptr, nullptr);
        std::string buffer;
        char chunk[65536];
        ssize_t n;
        while ((n = ::read(fd, chunk, sizeof chunk)) > 0) {
            buffer.append(chunk, size_t(n));
            size_t newline;
            // One read can bring several lines or part of one, so every complete line is sent back
            // and the rest waits for more.
            while ((newline = buffer.find('\n')) != std::string::npos) {
                ::send(fd, buffer.data(), newline + 1, MSG_NOSIGNAL);
                buffer.erase(0, newline + 1);
            }
        }
        ::close(fd);
    });
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    std::vector<double> times;
    // Reserved up front so that growing the vector doesn't disturb the round trips.
    times.reserve(kRoundTrips);
    std::string buffer;
    char chunk[65536];
    for (int i = 0; i < kRoundTrips; ++i) {
        const auto start = Clock::now();
        ::send(client, kPing.data(), kPing.size(), MSG_NOSIGNAL);
        // A stream may deliver the line in pieces, so the time runs until the newline has arrived.
        while (buffer.find('\n') == std::string::npos) {
            const ssize_t n = ::read(client, chunk, sizeof chunk);
            if (n <= 0)
                break;
            buffer.append(chunk, size_t(n));
        }
        // If the read failed there is no newline: find returns npos, adding 1 wraps to 0, and
        // nothing is erased.
        buffer.erase(0, buffer.find('\n') + 1);
        times.push_back(microseconds(Clock::now() - start));
    }
    ::close(client);
    // The client has to be closed before this join, since only that ends the echo's read loop. The
    // listener is closed after the thread is done with it.
    echo.join();
    ::close(listener);
    ::unlink(path.c_str());
    return times;
}

// Starts the application once, outside the timing. Each iteration then measures the bridge first
// and the floor right after it, so both see the same machine under similar load.
void BM_BridgePingRoundTrip(benchmark::State& state)
{
    bench::App app;
    if (!app.up()) {
        state.SkipWithError("the application did not start");
        return;
    }
    for (auto _ : state) {
        bench::Child bridge;
        if (!app.startBridge(bridge)) {
            state.SkipWithError("the bridge did not start");
            return;
        }
        std::vector<double> times;
        times.reserve(kRoundTrips);
        for (int i = 0; i < kRoundTrips; ++i) {
            // The next ping leaves only after the last reply came, so this measures latency with
            // one message under way, not throughput.
            const auto start = Clock::now();
            if (!bridge.send(kPing) || !bridge.line()) {
                state.SkipWithError("the bridge stopped answering");
                return;
            }
            times.push_back(microseconds(Clock::now() - start));
        }
        // Ends the bridge before the floor is measured, so it takes no processor time from it; the
        // application keeps running.
        bridge.end();
        const std::vector<double> floor = floorRoundTrips(app.root() + "/echo.sock");
        state.counters["bridge_p50_us"] = bench::percentile(times, 0.50);
        state.counters["bridge_p99_us"] = bench::percentile(times, 0.99);
        state.counters["floor_p50_us"] = bench::percentile(floor, 0.50);
        state.counters["floor_p99_us"] = bench::percentile(floor, 0.99);
        // percentile() returns 0 for an empty list, and the tiny minimum keeps that from dividing
        // by zero. A bridge at 60 µs over a floor of 20 µs gives 3, right at the goal.
        state.counters["p50_vs_floor"] = bench::percentile(times, 0.50) / std::max(bench::percentile(floor, 0.50), 1e-9);
        state.counters["p99_vs_floor"] = bench::percentile(times, 0.99) / std::max(bench::percentile(floor, 0.99), 1e-9);
    }
}
BENCHMARK(BM_BridgePingRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
