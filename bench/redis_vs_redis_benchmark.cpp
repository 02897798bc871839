// Our Redis client and pool against redis-benchmark on the same server in the same run: 10,000
// SET and then 10,000 GET of a 3-byte value, one at a time (redis-benchmark -c 1). Reported as
// microseconds per command each and their ratio, ours / redis-benchmark; the goal is 2.0 or less.
// Starts its own redis-server on a free loopback port in a temporary folder and stops it by pid.
#include "plugs/database/RedisPool.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>

namespace {

// Times the pool's commands against a redis-server started here, then runs redis-benchmark on the
// same port and reports both costs as counters. main starts the Server and sets the global pointer
// before the benchmark runs, because endpoint() and baselineSeconds() read the port through it.
// Both sides send kCommands SETs and then kCommands GETs, so the per-command figures divide by 2 *
// kCommands.
constexpr int kCommands = 10000;

struct Server {
    QTemporaryDir dir;
    QProcess process;
    quint16 port = 0;

    // Returns true only once the server has answered a PING. Each of the five attempts picks a new
    // port, since another process can take the old one between the probe's close and the server's
    // bind.
    bool start()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("redis-server"));
        for (int attempt = 0; attempt < 5 && !program.isEmpty(); ++attempt) {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
            probe.close();
            process.start(program, {"--bind", "127.0.0.1", "--port", QString::number(port), "--dir", dir.path(),
                                    "--save", "", "--appendonly", "no"});
            if (!process.waitForStarted(5000))
                continue;
            // With a 20 ms pause after each refused connection, 250 tries give the server at least
            // 5 seconds to come up.
            for (int i = 0; i < 250; ++i) {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, port);
                if (socket.waitForConnected(200)) {
                    socket.write("PING\r\n");
                    if (socket.waitForReadyRead(1000) && socket.readAll().startsWith("+PONG"))
                        return true;
                }
                // A server that has already exited, for example because its port was taken, will
                // never answer, so go on to the next attempt.
                if (process.state() != QProcess::Running)
                    break;
                QThread::msleep(20);
            }
            stop();
        }
        return false;
    }
    void stop()
    {
        // Makes a second call harmless, as when the destructor follows main's own stop(). It also
        // matters because processId() is 0 for a process that is not running, and kill with pid 0
        // signals the caller's whole process group.
        if (process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process.processId()), SIGTERM);
        if (!process.waitForFinished(5000)) {
            ::kill(pid_t(process.processId()), SIGKILL);
            process.waitForFinished(5000);
        }
    }
    ~Server() { stop(); }
};

// Not owned: points at main's local Server and is null until that server has started.
Server* server = nullptr;

tmk::RedisEndpoint endpoint()
{
    tmk::RedisEndpoint e;
    e.id = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-00000000be11}"));
    e.name = QStringLiteral("bench");
    e.host = QStringLiteral("127.0.0.1");
    e.port = server->port;
    e.sign();
    return e;
}

// Awaits each reply before sending the next command, so one command is in flight at a time. The
// endpoint is copied into the coroutine, but the pool is a reference and must outlive the task.
QCoro::Task<bool> setsThenGets(tmk::RedisPool& pool, tmk::RedisEndpoint where)
{
    for (int i = 0; i < kCommands; ++i) {
        const QStringList words{QStringLiteral("SET"), QStringLiteral("key:__rand_int__"), QStringLiteral("xxx")};
        const tmk::RedisValue reply = co_await pool.run(where, words);
        if (reply.isError())
            co_return false;
    }
    for (int i = 0; i < kCommands; ++i) {
        const QStringList words{QStringLiteral("GET"), QStringLiteral("key:__rand_int__")};
        const tmk::RedisValue reply = co_await pool.run(where, words);
        if (reply.isError())
            co_return false;
    }
    co_return true;
}

// Seconds redis-benchmark took for the same commands, from the rates it reports.
double baselineSeconds()
{
    QProcess bench;
    // -n counts requests per test, so SET and GET get kCommands each, and -d 3 matches the length
    // of "xxx".
    bench.start(QStandardPaths::findExecutable(QStringLiteral("redis-benchmark")),
                {"-h", "127.0.0.1", "-p", QString::number(server->port), "-n", QString::number(kCommands), "-c", "1",
                 "-t", "set,get", "-d", "3", "--csv"});
    // Zero stands for no baseline; the caller checks for it before dividing.
    if (!bench.waitForFinished(120000))
        return 0;
    double seconds = 0;
    for (const QByteArray& line : bench.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(',');
        if (fields.size() < 2)
            continue;
        // Fields arrive in quotes, so the first and last characters are cut: "SET" in quotes
        // becomes SET. Rows for other names, such as a header, are skipped.
        const QByteArray test = fields.at(0).mid(1).chopped(1);
        if (test != "SET" && test != "GET")
            continue;
        bool ok = false;
        const double rate = fields.at(1).mid(1).chopped(1).toDouble(&ok);
        // At 50,000 SETs per second and 40,000 GETs per second this adds 0.2 and 0.25, so 0.45
        // seconds in all.
        if (ok && rate > 0)
            seconds += kCommands / rate;
    }
    return seconds;
}

void BM_RedisPoolAgainstRedisBenchmark(benchmark::State& state)
{
    tmk::RedisPool pool;
    const tmk::RedisEndpoint where = endpoint();
    double ours = 0;
    double baseline = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!QCoro::waitFor(setsThenGets(pool, where))) {
            state.SkipWithError("a command failed");
            return;
        }
        ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Only the pool's run is handed over as iteration time; the redis-benchmark run that
        // follows stays out of it.
        state.SetIterationTime(ours);
        baseline = baselineSeconds();
    }
    if (baseline <= 0) {
        state.SkipWithError("redis-benchmark gave no rates");
        return;
    }
    // Seconds to microseconds over 20,000 commands: 0.9 s gives 45 us.
    state.counters["ours_us_per_command"] = ours * 1e6 / (2 * kCommands);
    state.counters["redis_benchmark_us_per_command"] = baseline * 1e6 / (2 * kCommands);
    state.counters["ratio"] = ours / baseline;
    // Finished on this thread's event loop, which must keep running meanwhile.
    QFuture<void> closed = pool.closeAll();
    while (!closed.isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Server redis;
    if (!redis.start()) {
        std::fprintf(stderr, "redis-server could not be started\n");
        return 1;
    }
    server = &redis;
    // One iteration is already 20,000 commands, so the spread comes from three repetitions.
    // UseManualTime makes the library take the value given to SetIterationTime.
    benchmark::RegisterBenchmark("RedisPool_vs_redis_benchmark/set_get_10000", BM_RedisPoolAgainstRedisBenchmark)
        ->Iterations(1)
        ->Repetitions(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    redis.stop();
    return 0;
}
