// Speed of a read through the SQL layer. Run by hand:
//   build/bench/sql_query_bench
// Without a server: rendering a 5000-row result, and reads of a SQLite file through the pool
// (the session's worker hop included). With a PostgreSQL on loopback (TMK_BENCH_PG_PORT, the
// superuser "postgres" trusted, e.g. the one tests/support/servers.sh starts): the same small and
// 1000-row reads through the pool, against psql running the same query as the baseline (the goal
// is the pool far below psql's start-up, and within 2x of it per row on the big read).
#include "plugs/database/DBPool.h"
#include "plugs/database/ResultRender.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <qcoro/qcorotask.h>

#include <cstdlib>

using namespace tmk;

namespace {

DBResult generated(int rows)
{
    DBResult result;
    result.columns = {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("note")};
    for (int i = 0; i < rows; ++i)
        result.rows.append({QString::number(i), QStringLiteral("name %1").arg(i), i % 7 ? std::optional<QString>(QString(40, QLatin1Char('n'))) : std::nullopt});
    return result;
}

void BM_RenderText(benchmark::State& state)
{
    const DBResult result = generated(int(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(renderText(result));
        benchmark::DoNotOptimize(renderJSON(result));
    }
}
BENCHMARK(BM_RenderText)->Arg(10)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_SqliteRead(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("bench.db"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.close();
    DBPool pool;
    DBEndpoint endpoint;
    endpoint.id = QUuid::createUuid();
    endpoint.kind = ConnectionKind::Sqlite;
    endpoint.label = QStringLiteral("bench");
    endpoint.database = path;
    endpoint.signature = path;
    QCoro::waitFor(pool.run(endpoint, QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)"), false));
    QCoro::waitFor(pool.run(endpoint, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                                                     "INSERT INTO t SELECT i, 'row ' || i FROM n"), false));
    const QString sql = QStringLiteral("SELECT * FROM t LIMIT %1").arg(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(renderText(QCoro::waitFor(pool.run(endpoint, sql, true))));
    QCoro::waitFor(pool.closeAllNow());
}
BENCHMARK(BM_SqliteRead)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

QString pgPort()
{
    const char* port = std::getenv("TMK_BENCH_PG_PORT");
    return port ? QString::fromUtf8(port) : QString();
}

QString readSql(int64_t rows)
{
    return rows <= 1 ? QStringLiteral("SELECT 1") : QStringLiteral("SELECT g AS id, 'row ' || g AS name FROM generate_series(1, %1) g").arg(rows);
}

void BM_PostgresPoolRead(benchmark::State& state)
{
    if (pgPort().isEmpty()) {
        state.SkipWithError("set TMK_BENCH_PG_PORT");
        return;
    }
    DBPool pool;
    DBEndpoint endpoint;
    endpoint.id = QUuid::createUuid();
    endpoint.kind = ConnectionKind::Postgres;
    endpoint.label = QStringLiteral("bench");
    endpoint.host = QStringLiteral("127.0.0.1");
    endpoint.port = pgPort().toLongLong();
    endpoint.username = QStringLiteral("postgres");
    endpoint.database = QStringLiteral("postgres");
    endpoint.signature = QStringLiteral("bench");
    const QString sql = readSql(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(renderText(QCoro::waitFor(pool.run(endpoint, sql, true))));
    QCoro::waitFor(pool.closeAllNow());
}
BENCHMARK(BM_PostgresPoolRead)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PsqlBaseline(benchmark::State& state)
{
    if (pgPort().isEmpty()) {
        state.SkipWithError("set TMK_BENCH_PG_PORT");
        return;
    }
    const QStringList arguments{QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), pgPort(),
                                QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-c"), readSql(state.range(0))};
    for (auto _ : state) {
        QProcess psql;
        psql.start(QStringLiteral("/usr/bin/psql"), arguments);
        psql.waitForFinished(30000);
        benchmark::DoNotOptimize(psql.readAllStandardOutput());
    }
}
BENCHMARK(BM_PsqlBaseline)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
