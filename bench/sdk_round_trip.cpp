// What an MCP server costs the official SDK client (@modelcontextprotocol/sdk, through
// sdk_round_trip.mjs) per ping over stdio, for three servers in one run, rounds interleaved:
//   echo       this program with --echo-server: answers initialize, ping and tools/list at once
//              (the floor: the client's own cost and one pipe each way)
//   reference  the SDK makers' @modelcontextprotocol/server-everything (Node, one process)
//   tandemark  `tandemark --mcp` against the running application (bridge, socket, application)
// Reports the median per-ping time of each and what each adds over echo.
// Goal: tandemark_added_us / reference_added_us <= 1.0.
#include "BenchApp.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <map>

namespace {

constexpr int kRounds = 5;
constexpr int kPings = 2000;
const std::string kSdkFolder = TMK_SOURCE_DIR "/tests/e2e/sdk";

// The text of a string member, or of a number member, after `"key":`; empty when absent.
std::string member(const std::string& line, const std::string& key)
{
    const std::string marker = "\"" + key + "\":";
    const size_t at = line.find(marker);
    if (at == std::string::npos)
        return {};
    size_t start = at + marker.size();
    if (line[start] == '"') {
        const size_t end = line.find('"', start + 1);
        return line.substr(start, end - start + 1);
    }
    const size_t end = line.find_first_of(",}", start);
    return line.substr(start, end - start);
}

int echoServer()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        const std::string id = member(line, "id");
        const std::string method = member(line, "method");
        if (id.empty())
            continue; // a notification
        std::string result = "{}";
        if (method == "\"initialize\"") {
            std::string version = member(line, "protocolVersion");
            if (version.empty())
                version = "\"2025-06-18\"";
            result = "{\"protocolVersion\":" + version + ",\"capabilities\":{\"tools\":{}},\"serverInfo\":{\"name\":\"echo\",\"version\":\"1\"}}";
        } else if (method == "\"tools/list\"") {
            result = "{\"tools\":[]}";
        }
        const std::string reply = "{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"result\":" + result + "}\n";
        if (::write(STDOUT_FILENO, reply.data(), reply.size()) != ssize_t(reply.size()))
            return 0;
    }
    return 0;
}

std::string nodeProgram()
{
    for (const char* path : {"/usr/bin/node", "/usr/local/bin/node"}) {
        if (::access(path, X_OK) == 0)
            return path;
    }
    return {};
}

// One client run; its mean per-ping time in microseconds, or none.
std::optional<double> clientRun(const bench::App& app, const std::vector<std::string>& server)
{
    std::vector<std::string> argv{nodeProgram(), TMK_SOURCE_DIR "/bench/sdk_round_trip.mjs", kSdkFolder, std::to_string(kPings)};
    argv.insert(argv.end(), server.begin(), server.end());
    bench::Child client;
    if (!client.start(argv, app.environment()))
        return std::nullopt;
    ::close(client.in);
    client.in = -1;
    const std::optional<std::string> line = client.line();
    if (!line)
        return std::nullopt;
    const std::string mean = member(*line, "perPingUs");
    return mean.empty() ? std::nullopt : std::optional<double>(std::stod(mean));
}

void BM_SdkPingRoundTrip(benchmark::State& state)
{
    if (nodeProgram().empty() || ::access((kSdkFolder + "/node_modules/@modelcontextprotocol/server-everything").c_str(), R_OK) != 0) {
        state.SkipWithError("node or the SDK packages are missing: run scripts/deps");
        return;
    }
    bench::App app;
    if (!app.up()) {
        state.SkipWithError("the application did not start");
        return;
    }
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const std::vector<std::pair<std::string, std::vector<std::string>>> servers{
        {"echo", {self, "--echo-server"}},
        {"reference", {nodeProgram(), kSdkFolder + "/node_modules/@modelcontextprotocol/server-everything/dist/index.js", "stdio"}},
        {"tandemark", {bench::tandemarkPath(), "--mcp"}},
    };
    for (auto _ : state) {
        std::map<std::string, std::vector<double>> times;
        for (int round = 0; round < kRounds; ++round) {
            for (const auto& [name, command] : servers) {
                const std::optional<double> perPing = clientRun(app, command);
                if (!perPing) {
                    state.SkipWithError((name + " did not answer").c_str());
                    return;
                }
                times[name].push_back(*perPing);
            }
        }
        const double echo = bench::percentile(times["echo"], 0.5);
        const double reference = bench::percentile(times["reference"], 0.5);
        const double tandemark = bench::percentile(times["tandemark"], 0.5);
        state.counters["echo_us"] = echo;
        state.counters["reference_us"] = reference;
        state.counters["tandemark_us"] = tandemark;
        state.counters["reference_added_us"] = reference - echo;
        state.counters["tandemark_added_us"] = tandemark - echo;
        state.counters["added_ratio"] = (tandemark - echo) / std::max(reference - echo, 1e-9);
    }
}
BENCHMARK(BM_SdkPingRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--echo-server")
        return echoServer();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
