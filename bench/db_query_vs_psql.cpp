// A whole db_query read of a 10,000-row, 10-column table against psql printing the same table.
// Run by hand:
//   build/bench/db_query_vs_psql [--benchmark_repetitions=5]
// It starts its own PostgreSQL (initdb in a temporary folder, a free loopback port; as root it
// runs as the postgres user through setpriv) and stops it by pid. A watcher process, forked
// before anything else, stops the server and removes the folder when this process ends in any
// other way (an exception, a crash, a signal, even SIGKILL).
//
// Ours: DBEndpoint::resolve, DBPool::run on the warm pooled session, renderText and renderJSON,
// and the serialised tool result (its JSON holds every row) written to /dev/null.
// psql: `psql -X -h 127.0.0.1 -p <port> -c "SELECT * FROM wide"`, every row to /dev/null; its
// user and database come from PGUSER and PGDATABASE. The last line is ours/psql (goal <= 1.0).
#include "plugs/database/DBEndpoint.h"
#include "plugs/database/DBPool.h"
#include "plugs/database/ResultRender.h"
#include "state/Connection.h"
#include "state/Store.h"
#include "tools/MCPToolResult.h"
#include "tools/TunnelOpener.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace tmk;

namespace {

const QString pgBin = QStringLiteral("/usr/lib/postgresql/15/bin");
const QString wideSql = QStringLiteral("SELECT * FROM wide");

// The write end of the watcher's pipe; -1 when there is no watcher.
int watcherPipe = -1;

void tellWatcher(const std::string& line)
{
    if (watcherPipe < 0)
        return;
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t written = ::write(watcherPipe, text.data(), text.size());
}

// The watcher's whole life: it reads "folder <path>", "pid <n>" and "stopped" lines until this
// process is gone (end of file), then stops the last server not reported stopped and removes
// the folder. It ignores the terminal's signals, so a Ctrl-C cannot end it before its work.
[[noreturn]] void watch(int readEnd)
{
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGQUIT, SIG_IGN);
    std::string input;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
        if (n > 0)
            input.append(buffer, size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    std::string folder;
    pid_t pid = 0;
    size_t start = 0;
    while (start < input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        const std::string line = input.substr(start, end - start);
        if (line.rfind("folder ", 0) == 0)
            folder = line.substr(7);
        else if (line.rfind("pid ", 0) == 0)
            pid = pid_t(std::stol(line.substr(4)));
        else if (line == "stopped")
            pid = 0;
        start = end + 1;
    }
    if (pid > 0 && ::kill(pid, SIGINT) == 0) {
        // Fast shutdown, then SIGKILL after 15 s; polled because the server is not our child.
        bool gone = false;
        for (int i = 0; i < 150 && !gone; ++i) {
            ::usleep(100000);
            gone = ::kill(pid, 0) != 0 && errno == ESRCH;
        }
        if (!gone) {
            ::kill(pid, SIGKILL);
            for (int i = 0; i < 50 && ::kill(pid, 0) == 0; ++i)
                ::usleep(100000);
        }
    }
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    ::_exit(0);
}

// Forks the watcher. Called first in main, while this process has a single thread.
void startWatcher()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        std::perror("pipe2");
        return;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        ::close(ends[0]);
        ::close(ends[1]);
        return;
    }
    if (child == 0) {
        ::close(ends[1]);
        watch(ends[0]);
    }
    ::close(ends[0]);
    watcherPipe = ends[1];
}

quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// A throwaway PostgreSQL on 127.0.0.1, superuser "postgres" trusted. Never as root: as root it
// runs as the postgres user in a folder owned by it. Stopped by pid in the destructor.
class PostgresServer {
public:
    ~PostgresServer()
    {
        stop();
        if (!m_folder.isEmpty())
            QDir(m_folder).removeRecursively();
    }

    quint16 port() const { return m_port; }
    const QString& failure() const { return m_failure; }

    bool start()
    {
        QByteArray folder = QByteArrayLiteral("/tmp/tmk-dbbench-XXXXXX");
        if (!::mkdtemp(folder.data()))
            return fail(QStringLiteral("mkdtemp: ") + QString::fromLocal8Bit(std::strerror(errno)));
        m_folder = QString::fromLocal8Bit(folder);
        tellWatcher("folder " + folder.toStdString());
        ::chmod(folder.constData(), 0755);
        if (::geteuid() == 0) {
            const passwd* user = ::getpwnam("postgres");
            if (!user)
                return fail(QStringLiteral("there is no postgres user to run the server as"));
            if (::chown(folder.constData(), user->pw_uid, user->pw_gid) != 0)
                return fail(QStringLiteral("chown: ") + QString::fromLocal8Bit(std::strerror(errno)));
            m_as = {QStringLiteral("setpriv"), QStringLiteral("--reuid=postgres"), QStringLiteral("--regid=postgres"), QStringLiteral("--init-groups")};
        }

        QProcess initdb;
        initdb.setProcessChannelMode(QProcess::MergedChannels);
        startAs(initdb, pgBin + QStringLiteral("/initdb"),
                {QStringLiteral("-D"), dataFolder(), QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-A"), QStringLiteral("trust"),
                 QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync")});
        if (!initdb.waitForFinished(120000) || initdb.exitStatus() != QProcess::NormalExit || initdb.exitCode() != 0)
            return fail(QStringLiteral("initdb failed:\n") + QString::fromLocal8Bit(initdb.readAll()));
        QFile hba(dataFolder() + QStringLiteral("/pg_hba.conf"));
        if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fail(QStringLiteral("cannot write pg_hba.conf"));
        hba.write("local all all trust\nhost all postgres 127.0.0.1/32 trust\n");
        hba.close();

        // The free port can be taken before the server binds it: then it exits, and we retry.
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_port = freePort();
            m_server = std::make_unique<QProcess>();
            m_server->setStandardOutputFile(logPath());
            m_server->setStandardErrorFile(logPath(), QIODevice::Append);
            startAs(*m_server, pgBin + QStringLiteral("/postgres"),
                    {QStringLiteral("-D"), dataFolder(), QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(m_port),
                     QStringLiteral("-k"), m_folder, QStringLiteral("-c"), QStringLiteral("fsync=off"), QStringLiteral("-c"),
                     QStringLiteral("synchronous_commit=off"), QStringLiteral("-c"), QStringLiteral("full_page_writes=off")});
            if (!m_server->waitForStarted(10000)) {
                m_server.reset();
                continue;
            }
            m_pid = pid_t(m_server->processId());
            tellWatcher("pid " + std::to_string(m_pid));
            if (waitUntilReady())
                return true;
            stop();
        }
        QFile log(logPath());
        log.open(QIODevice::ReadOnly);
        return fail(QStringLiteral("PostgreSQL did not start:\n") + QString::fromLocal8Bit(log.readAll()));
    }

    // SIGINT (fast shutdown) to the server's pid; SIGKILL when it is still there after 15 s.
    void stop()
    {
        if (!m_server)
            return;
        if (m_server->state() != QProcess::NotRunning) {
            ::kill(m_pid, SIGINT);
            if (!m_server->waitForFinished(15000)) {
                ::kill(m_pid, SIGKILL);
                m_server->waitForFinished(5000);
            }
        }
        m_server.reset();
        m_pid = 0;
        tellWatcher("stopped");
    }

    // psql as the superuser; its output is returned, its failure is empty.
    std::optional<QByteArray> psql(const QString& sql) const
    {
        QProcess process;
        process.setProcessEnvironment(psqlEnvironment());
        process.start(QStringLiteral("/usr/bin/psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                                        QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(m_port),
                                                        QStringLiteral("-c"), sql});
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            std::fprintf(stderr, "psql failed: %s\n", process.readAllStandardError().constData());
            return std::nullopt;
        }
        return process.readAllStandardOutput();
    }

    QProcessEnvironment psqlEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PGUSER"), QStringLiteral("postgres"));
        environment.insert(QStringLiteral("PGDATABASE"), QStringLiteral("postgres"));
        environment.remove(QStringLiteral("PGPASSWORD"));
        environment.remove(QStringLiteral("PGSERVICE"));
        return environment;
    }

private:
    QString dataFolder() const { return m_folder + QStringLiteral("/data"); }
    QString logPath() const { return m_folder + QStringLiteral("/postgres.log"); }

    bool fail(QString text)
    {
        m_failure = std::move(text);
        return false;
    }

    // setpriv keeps the pid: the server's pid is the one QProcess started.
    void startAs(QProcess& process, const QString& program, QStringList arguments) const
    {
        if (m_as.isEmpty()) {
            process.start(program, arguments);
            return;
        }
        QStringList all = m_as.mid(1);
        all.append(program);
        all.append(arguments);
        process.start(m_as.first(), all);
    }

    bool waitUntilReady()
    {
        for (int i = 0; i < 150; ++i) {
            if (m_server->waitForFinished(100))
                return false;
            QProcess ready;
            ready.start(pgBin + QStringLiteral("/pg_isready"), {QStringLiteral("-q"), QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(m_port)});
            if (ready.waitForFinished(10000) && ready.exitStatus() == QProcess::NormalExit && ready.exitCode() == 0)
                return true;
        }
        return false;
    }

    QString m_folder;
    QStringList m_as;
    std::unique_ptr<QProcess> m_server;
    pid_t m_pid = 0;
    quint16 m_port = 0;
    QString m_failure;
};

PostgresServer* server = nullptr;

constexpr int wideRows = 10000;

// Ten columns of the usual kinds: integers, texts of several lengths, a numeric, a timestamp,
// a Boolean and some NULLs.
const QString wideTable = QStringLiteral(
    "CREATE TABLE wide AS SELECT g AS id, g * 7 AS amount, 'customer ' || g AS name, md5(g::text) AS token, "
    "(g * 1.25)::numeric(12, 2) AS price, timestamp '2026-01-01' + g * interval '1 minute' AS created_at, "
    "g % 2 = 0 AS active, repeat('x', g % 40) AS padding, CASE WHEN g % 5 = 0 THEN NULL ELSE (g * 31) % 1000 END AS score, "
    "'note for row ' || g || ', written by the benchmark' AS note FROM generate_series(1, 10000) g");

void BM_DbQuery(benchmark::State& state)
{
    QTemporaryDir data;
    Store::Options options;
    options.dataFolder = data.path();
    options.syncSwitch = [] { return std::optional<bool>(false); };
    options.syncSwitchWriter = [](bool) {};
    Store store(options);
    const std::shared_ptr<TunnelOpener> tunnels = TunnelOpener::none();

    Connection connection = Connection::make(QStringLiteral("bench"), ConnectionKind::Postgres);
    connection.host = QStringLiteral("127.0.0.1");
    connection.port = server->port();
    connection.username = QStringLiteral("postgres");
    connection.database = QStringLiteral("postgres");
    connection.auth = AuthMethod::None;

    QFile devNull(QStringLiteral("/dev/null"));
    if (!devNull.open(QIODevice::WriteOnly)) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    DBPool pool;
    qint64 bytes = 0;
    auto once = [&]() -> bool {
        const DBEndpoint endpoint = QCoro::waitFor(DBEndpoint::resolve(connection, store, *tunnels));
        const DBResult result = QCoro::waitFor(pool.run(endpoint, wideSql, true));
        const MCPToolResult tool{renderText(result), renderJSON(result), false, {}};
        const QByteArray serialised = QJsonDocument(tool.toJson()).toJson(QJsonDocument::Compact);
        bytes = serialised.size();
        return devNull.write(serialised) == serialised.size() && result.rows.size() == wideRows;
    };
    try {
        // The pooled session is opened here, outside the timing.
        if (!once()) {
            state.SkipWithError("the read did not give 10,000 rows");
            return;
        }
        for (auto _ : state)
            once();
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
    QCoro::waitFor(pool.closeAllNow());
    state.counters["result_bytes"] = double(bytes);
    state.SetItemsProcessed(state.iterations() * wideRows);
}
BENCHMARK(BM_DbQuery)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Psql(benchmark::State& state)
{
    const QStringList arguments{QStringLiteral("-X"), QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                QString::number(server->port()), QStringLiteral("-c"), wideSql};
    const QProcessEnvironment environment = server->psqlEnvironment();
    auto once = [&]() -> bool {
        QProcess psql;
        psql.setProcessEnvironment(environment);
        psql.setStandardOutputFile(QProcess::nullDevice());
        psql.start(QStringLiteral("/usr/bin/psql"), arguments);
        return psql.waitForFinished(60000) && psql.exitStatus() == QProcess::NormalExit && psql.exitCode() == 0;
    };
    if (!once()) {
        state.SkipWithError("psql failed");
        return;
    }
    for (auto _ : state)
        once();
    state.SetItemsProcessed(state.iterations() * wideRows);
}
BENCHMARK(BM_Psql)->Unit(benchmark::kMillisecond)->UseRealTime();

// The console output as usual, plus each benchmark's median real time over its repetitions,
// for the ratio printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // The library applies --benchmark_color only to its own reporter: colour on a terminal only.
    RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
        }
    }

    std::optional<double> median(const std::string& name) const
    {
        const auto found = m_times.find(name);
        if (found == m_times.end() || found->second.empty())
            return std::nullopt;
        std::vector<double> times = found->second;
        std::sort(times.begin(), times.end());
        const size_t middle = times.size() / 2;
        return times.size() % 2 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
    }

private:
    std::map<std::string, std::vector<double>> m_times;
};

int run(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    PostgresServer postgres;
    if (!postgres.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(postgres.failure()));
        return 1;
    }
    server = &postgres;
    if (!postgres.psql(wideTable) || !postgres.psql(QStringLiteral("VACUUM ANALYZE wide"))) {
        server = nullptr;
        return 1;
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    server = nullptr;

    const std::optional<double> ours = reporter.median("BM_DbQuery");
    const std::optional<double> psql = reporter.median("BM_Psql");
    if (ours && psql && *psql > 0)
        std::printf("ours/psql = %.3f (%.2f ms / %.2f ms, goal <= 1.0)\n", *ours / *psql, *ours, *psql);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    startWatcher();
    // A watcher that died must not take this process with it on the next line to it.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        // The server was stopped on the way out of run().
        std::fprintf(stderr, "db_query_vs_psql: %s\n", error.what());
        return 1;
    }
}
