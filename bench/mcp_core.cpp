// The protocol core's own cost: parse, dispatch and write of one message, against the bare
// QJsonDocument cost of parsing the same request and writing the same reply. Goal: within 2x.
#include "mcp/MCPServerCore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

// Answers in place, so the core runs with no event loop.
class InPlaceHost : public tmk::MCPServerHost {
public:
    QJsonArray tools;

    // A copy: QCoro 0.8 moves from an lvalue given to co_return.
    QCoro::Task<QJsonArray> listTools(tmk::MCPClient) override { co_return QJsonArray(tools); }
    QCoro::Task<tmk::MCPToolResult> callTool(QString, QJsonObject, tmk::MCPClient) override
    {
        co_return tmk::MCPToolResult::ok(QStringLiteral("done"));
    }
    QCoro::Task<QJsonArray> listResources(tmk::MCPClient) override { co_return QJsonArray{}; }
    QCoro::Task<std::optional<QJsonObject>> readResource(QString, tmk::MCPClient) override { co_return std::nullopt; }
    void recordClient(const tmk::MCPClient&) override {}
};

// Even numbers are marked read-only and odd ones not, so tool_0 is and tool_1 is not, 20 of each.
QJsonArray fortyTools()
{
    QJsonArray tools;
    for (int i = 0; i < 40; ++i) {
        const QString name = QStringLiteral("tool_%1").arg(i);
        tools.append(QJsonObject{
            {QStringLiteral("name"), name},
            {QStringLiteral("description"),
             QStringLiteral("Runs %1 on one saved connection, named by name, alias, region or tag. Reads run at once; "
                            "changes may wait for approval.")
                 .arg(name)},
            {QStringLiteral("inputSchema"),
             QJsonObject{
                 {QStringLiteral("type"), QStringLiteral("object")},
                 {QStringLiteral("properties"),
                  QJsonObject{
                      {QStringLiteral("connection"),
                       QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                                   {QStringLiteral("description"), QStringLiteral("The connection, e.g. \"prod eu\".")}}},
                      {QStringLiteral("limit"), QJsonObject{{QStringLiteral("type"), QStringLiteral("integer")}, {QStringLiteral("minimum"), 1}}},
                  }},
                 {QStringLiteral("required"), QJsonArray{QStringLiteral("connection")}},
             }},
            {QStringLiteral("annotations"), QJsonObject{{QStringLiteral("readOnlyHint"), i % 2 == 0}}},
        });
    }
    return tools;
}

// Times both sides in every iteration, so a slow spell of the machine falls on both. The library's
// own time column is therefore the sum of the two; the counters hold the separate figures.
void runCase(benchmark::State& state, const QByteArray& request)
{
    InPlaceHost host;
    host.tools = fortyTools();
    auto core = std::make_shared<tmk::MCPServerCore>(host, tmk::MCPClient{});
    // One untimed call shows that the request is answered in place and supplies the reply the bare
    // side will write.
    const std::optional<QByteArray> first = core->handleInPlace(request);
    if (!first) {
        state.SkipWithError("no reply");
        return;
    }
    // Kept as an object, so the bare side pays for writing but not for building it. A reply that
    // is not an object would become an empty one here.
    const QJsonObject reply = QJsonDocument::fromJson(*first).object();

    Clock::duration coreTime{};
    Clock::duration bareTime{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::optional<QByteArray> text = core->handleInPlace(request);
        benchmark::DoNotOptimize(text);
        // Ends the core's span and starts the bare one. The three results are freed after t2, at
        // the end of the iteration, so releasing them counts for neither side.
        const auto t1 = Clock::now();
        QJsonDocument parsed = QJsonDocument::fromJson(request);
        benchmark::DoNotOptimize(parsed);
        // Compact, without indentation or line breaks, so the baseline does not pay for extra
        // whitespace.
        QByteArray written = QJsonDocument(reply).toJson(QJsonDocument::Compact);
        benchmark::DoNotOptimize(written);
        const auto t2 = Clock::now();
        coreTime += t1 - t0;
        bareTime += t2 - t1;
    }
    const double iterations = double(state.iterations());
    // Total nanoseconds over the iterations, so 3,000,000 ns in 2,000 iterations is 1,500 per
    // message.
    const double coreNs = std::chrono::duration<double, std::nano>(coreTime).count() / iterations;
    const double bareNs = std::chrono::duration<double, std::nano>(bareTime).count() / iterations;
    state.counters["core_ns"] = coreNs;
    state.counters["bare_json_ns"] = bareNs;
    // With 1,500 ns for the core and 1,000 for the bare JSON the ratio is 1.5, inside the goal of
    // 2. A bare time of zero gives 0 instead of a division by zero.
    state.counters["ratio"] = bareNs > 0 ? coreNs / bareNs : 0;
}

void BM_Ping(benchmark::State& state)
{
    // A tiny request with no params, so the core's fixed cost per message weighs most here.
    runCase(state, R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
}

void BM_ToolsList40(benchmark::State& state)
{
    // The reply carries all forty schemas, so this case shows how the cost grows with the size of
    // the reply.
    runCase(state, R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{"_meta":{"progressToken":2}}})");
}

} // namespace

BENCHMARK(BM_Ping);
BENCHMARK(BM_ToolsList40);
// The stock main is enough because no application object is needed; the other case, a host that
// waits on the event loop, would need one.
BENCHMARK_MAIN();
