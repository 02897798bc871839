/*
 * Tests one connection by building the endpoint the tools would use, sending a single probe and
 * turning the answer into a flag and a line of text. The constructor fills each empty function in
 * the options with a real call, so the probes go through m_options and never ask whether a
 * function was replaced. Control runs from test(), which notes the start time and catches what is
 * thrown, through probe(), which picks by kind, to one coroutine per family of targets. These
 * report an unwelcome answer themselves and leave exceptions to test(). Clients made here belong
 * to the private struct and are reached by raw pointer, so the tester must outlive every test it
 * has started.
 */
#include "ui/connections/ConnectionTester.h"

#include "platform/Json.h"
#include "plugs/content/HttpTransport.h"
#include "plugs/database/DBPool.h"
#include "plugs/database/MemcachedClient.h"
#include "plugs/database/RedisPool.h"
#include "plugs/servers/SSHError.h"
#include "plugs/servers/SSHRemote.h"
#include "state/Store.h"
#include "tools/ToolError.h"
#include "tools/TunnelOpener.h"

#include <QElapsedTimer>
#include <QJsonObject>

namespace tmk {

namespace {

// Carries its own blanks on both sides, so the pieces around it are appended bare.
const QString separator = QStringLiteral(" · ");

// Takes the text as it is: the caller has already put it together as one line.
ConnectionTestResult passed(QString text)
{
    return {true, std::move(text)};
}

// Failure text often comes from a server or a program and may span several lines, so it is folded
// into one here, for every caller.
ConnectionTestResult failed(const QString& text)
{
    return {false, ConnectionTester::oneLine(text)};
}

// The first cell of the first row; empty for no row or SQL NULL.
QString firstCell(const DBResult& result, int column = 0)
{
    // Column 1 needs a row of at least two cells; a shorter row counts as having no value instead
    // of being read past its end.
    if (result.rows.isEmpty() || result.rows.first().size() <= column)
        return {};
    return result.rows.first().at(column).value_or(QString());
}

// Strips only blanks and tabs, where QString::trimmed would take every kind of white space. The
// kept range is half open: for a tab, a blank, "Linux web1" and a blank, begin stops at 2 and end
// at 12, which leaves ten characters. Text of nothing but blanks ends with begin equal to end and
// gives an empty string.
QString trimBlanksAndTabs(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [&](qsizetype i) { return text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char('\t'); };
    while (begin < end && blank(begin))
        ++begin;
    while (end > begin && blank(end - 1))
        --end;
    return text.mid(begin, end - begin);
}

// What the remote side printed after the marker's line: the uname line, also when a login
// script printed something first.
std::optional<QString> lineAfterMarker(const QString& stdout)
{
    // With "Welcome", "tandemark-ok" and "Linux web1" on three lines, the marker is found at index
    // 1 and the line at index 2 is returned. A marker on the very last line gives nullopt, the
    // same as no marker.
    const QStringList lines = stdout.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i).contains(ConnectionTester::sshMarker))
            return i + 1 < lines.size() ? std::optional<QString>(lines.at(i + 1)) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

// The order of the members matters: they are destroyed from last to first, so the search client
// goes before the transport it points to. They stay null where the options bring their own
// functions.
struct ConnectionTester::Private {
    QElapsedTimer timer;
    std::unique_ptr<HttpTransport> transport;
    std::unique_ptr<MemcachedClient> memcached;
    std::unique_ptr<SearchClusterClient> cluster;
};

ConnectionTester::ConnectionTester() : ConnectionTester(Options{}) {}

ConnectionTester::ConnectionTester(Options options) : m_options(std::move(options)), d(std::make_unique<Private>())
{
    // A reference to the member, so each assignment below lands in m_options. When the constructor
    // ends, all its functions are set.
    Options& o = m_options;
    if (!o.store)
        o.store = &Store::shared();
    if (!o.tunnels)
        o.tunnels = TunnelOpener::none();
    // The functions below capture these two as raw pointers. The tunnel opener is kept alive by
    // the shared pointer in m_options; the store has no such owner here and must outlive the
    // tester.
    Store* store = o.store;
    TunnelOpener* tunnels = o.tunnels.get();

    if (!o.clock) {
        // The timer has to be started before the first reading, since a QElapsedTimer that was
        // never started gives no valid time. It lives on the heap in d, so the captured address
        // stays good.
        d->timer.start();
        QElapsedTimer* timer = &d->timer;
        o.clock = [timer] { return timer->nsecsElapsed(); };
    }
    if (!o.makeSSHEndpoint)
        o.makeSSHEndpoint = [store](Connection c) { return SSHEndpoint::make(std::move(c), *store, 0); };
    if (!o.run) {
        o.run = [](QString program, QStringList arguments, QMap<QString, QString> environment,
                   std::optional<QByteArray> stdin, double timeout, qint64 maxOutput) {
            return ProcessRunner::run(std::move(program), std::move(arguments), std::move(environment), std::move(stdin),
                                      timeout, maxOutput);
        };
    }
    if (!o.resolveSQL)
        o.resolveSQL = [store, tunnels](Connection c) { return DBEndpoint::resolve(std::move(c), *store, *tunnels); };
    // The shared pool is asked for only when at least one of the two calls needs it. With one
    // function replaced, the other still works on the chosen pool.
    if (!o.dropSQL || !o.runSQL) {
        DBPool* pool = o.sqlPool ? o.sqlPool : &DBPool::shared();
        if (!o.dropSQL)
            o.dropSQL = [pool](QUuid id) { return pool->drop(id); };
        if (!o.runSQL)
            o.runSQL = [pool](DBEndpoint e, QString sql, bool simple) { return pool->run(std::move(e), std::move(sql), simple); };
    }
    if (!o.resolveRedis)
        o.resolveRedis = [store, tunnels](Connection c) { return RedisEndpoint::resolve(std::move(c), *store, *tunnels); };
    if (!o.runRedis) {
        RedisPool* pool = o.redisPool ? o.redisPool : &RedisPool::shared();
        o.runRedis = [pool](RedisEndpoint e, QStringList words) { return pool->run(std::move(e), std::move(words)); };
    }
    if (!o.sendMemcached) {
        d->memcached = std::make_unique<MemcachedClient>(MemcachedClient::Options{store, o.tunnels, o.memcachedTimeout});
        MemcachedClient* client = d->memcached.get();
        o.sendMemcached = [client](Connection c, QString line) { return client->send(std::move(c), std::move(line), std::nullopt); };
    }
    // One transport serves both the search client and S3, so the extra certificates hold for both.
    // It is made if either of them needs it, and before the search client, which takes its
    // address.
    if (!o.searchRequest || !o.makeS3) {
        d->transport = std::make_unique<HttpTransport>(HttpTransport::Options{o.extraCertificates});
    }
    if (!o.searchRequest) {
        SearchClusterClient::Options cluster;
        cluster.store = store;
        cluster.transport = d->transport.get();
        cluster.tunnels = o.tunnels;
        d->cluster = std::make_unique<SearchClusterClient>(std::move(cluster));
        SearchClusterClient* client = d->cluster.get();
        o.searchRequest = [client](Connection c, QString method, QString path) {
            return client->request(std::move(c), std::move(method), std::move(path), std::nullopt);
        };
    }
    if (!o.makeS3) {
        HttpTransport* transport = d->transport.get();
        o.makeS3 = [transport](Connection c) {
            S3Client::Options s3;
            s3.transport = transport;
            return S3Client::make(std::move(c), std::move(s3));
        };
    }
    if (!o.listS3) {
        // This lambda is itself a coroutine, so it captures nothing: captures live in the lambda
        // object, not in the coroutine frame, while parameters are moved into the frame and last
        // across the wait.
        o.listS3 = [](S3Client client, QString bucket, QString prefix, qint64 maxKeys) -> QCoro::Task<S3Client::Listing> {
            // The client is a value: it lives in this frame until the listing has come.
            co_return co_await client.list(std::move(bucket), std::move(prefix), maxKeys);
        };
    }
}

// Defined here because the unique_ptr needs the complete Private, and Private the complete client
// types, to destroy them; the header only declares these.
ConnectionTester::~ConnectionTester() = default;

QCoro::Task<ConnectionTestResult> ConnectionTester::test(Connection connection)
{
    // The time runs from here, before any endpoint is built.
    const qint64 started = m_options.clock();
    // Awaiting inside the try is what makes an exception from any later step of the probe arrive
    // in the handler below, even after the coroutine was suspended.
    try {
        co_return co_await probe(std::move(connection), started);
    } catch (...) {
        co_return failed(describe(std::current_exception()));
    }
}

QCoro::Task<ConnectionTestResult> ConnectionTester::probe(Connection connection, qint64 started)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a kind added later. Until it gets a case, such a kind ends in the failure after the
    // switch.
    switch (connection.kind) {
    case ConnectionKind::Ssh:
        co_return co_await ssh(std::move(connection), started);
    case ConnectionKind::Mysql:
    case ConnectionKind::Postgres:
    case ConnectionKind::Sqlite:
        co_return co_await sql(std::move(connection), started);
    case ConnectionKind::Redis:
        co_return co_await redis(std::move(connection), started);
    case ConnectionKind::Memcached:
        co_return co_await memcached(std::move(connection), started);
    case ConnectionKind::Elasticsearch:
        co_return co_await search(std::move(connection), started);
    case ConnectionKind::S3:
        co_return co_await s3(std::move(connection), started);
    }
    co_return failed(unknownErrorText);
}

QCoro::Task<ConnectionTestResult> ConnectionTester::ssh(Connection connection, qint64 started)
{
    const SSHEndpoint endpoint = co_await m_options.makeSSHEndpoint(std::move(connection));
    const QString program = SSHEndpoint::sshProgram();
    const QStringList arguments = endpoint.commandArguments(sshProbe);
    const std::optional<QByteArray> noInput;
    ProcessRunner::Result result =
        co_await m_options.run(program, arguments, endpoint.environment, noInput, sshTimeout, sshOutputCap);
    // Exit code 0 alone is not enough: the marker proves that the remote shell really ran the
    // probe.
    if (result.exitCode == 0 && !result.timedOut && result.stdout.contains(sshMarker)) {
        const QString uname = trimBlanksAndTabs(lineAfterMarker(result.stdout).value_or(QString()));
        co_return passed(QStringLiteral("Connected") + separator + uname + elapsedSince(started));
    }
    // The notice goes before the last line is picked, or it could be shown in place of the real
    // error.
    result.stderr = SSHRemote::withoutControlSocketNotice(result.stderr);
    const QString output = result.combined().trimmed();
    // Without a line break lastIndexOf gives -1, so the cut starts at 0 and keeps everything. The
    // last line is chosen from trimmed output, so it is empty only when there was no output at
    // all, and then the fixed sentence is used.
    const QString last = output.mid(output.lastIndexOf(QLatin1Char('\n')) + 1).trimmed();
    co_return failed(last.isEmpty() ? couldNotConnectText : last);
}

QCoro::Task<ConnectionTestResult> ConnectionTester::sql(Connection connection, qint64 started)
{
    // Read before the connection is moved away in the next statement.
    const ConnectionKind kind = connection.kind;
    const DBEndpoint endpoint = co_await m_options.resolveSQL(std::move(connection));
    // A fresh session, so a password changed on the server shows at once; a statement running
    // on the old one finishes first.
    co_await m_options.dropSQL(endpoint.id);
    QString statement;
    switch (kind) {
    case ConnectionKind::Postgres:
        statement = QStringLiteral("SHOW server_version");
        break;
    case ConnectionKind::Mysql:
        statement = QStringLiteral("SELECT VERSION()");
        break;
    // Only SQLite is left, since probe() sends just three kinds here. One row carries both
    // answers: the version in column 0 and the number of tables in column 1.
    default:
        statement = QStringLiteral("SELECT sqlite_version(), (SELECT count(*) FROM sqlite_master WHERE type='table')");
        break;
    }
    const DBResult result = co_await m_options.runSQL(endpoint, statement, true);
    if (kind == ConnectionKind::Sqlite) {
        QString tables = firstCell(result, 1);
        if (tables.isEmpty())
            tables = QStringLiteral("0");
        co_return passed(QStringLiteral("Opened · SQLite ") + firstCell(result) + separator + tables + QStringLiteral(" tables"));
    }
    // SQLite has returned above, so anything but Postgres is MySQL. The line then reads like
    // "Connected · Postgres 16.2 · 35 ms".
    const QString product = kind == ConnectionKind::Postgres ? QStringLiteral("Postgres") : QStringLiteral("MySQL");
    co_return passed(QStringLiteral("Connected") + separator + product + QLatin1Char(' ') + firstCell(result) + elapsedSince(started));
}

QCoro::Task<ConnectionTestResult> ConnectionTester::redis(Connection connection, qint64 started)
{
    const RedisEndpoint endpoint = co_await m_options.resolveRedis(std::move(connection));
    const QStringList ping{QStringLiteral("PING")};
    const RedisValue reply = co_await m_options.runRedis(endpoint, ping);
    const QString text = redisValueText(reply);
    // Any other reply, such as a request to log in, becomes the failure text.
    if (text.toUpper() == QLatin1String("PONG"))
        co_return passed(QStringLiteral("Connected") + elapsedSince(started));
    co_return failed(text);
}

QCoro::Task<ConnectionTestResult> ConnectionTester::memcached(Connection connection, qint64 started)
{
    const QString line = QStringLiteral("version");
    const QString reply = co_await m_options.sendMemcached(std::move(connection), line);
    // The reply "VERSION 1.6.21" with its line end is trimmed and becomes "Connected · Memcached
    // 1.6.21 · 4 ms". Anything that does not start with VERSION is shown as the failure.
    QString text = reply.trimmed();
    if (!text.startsWith(QLatin1String("VERSION")))
        co_return failed(text);
    text.replace(QStringLiteral("VERSION "), QStringLiteral("Memcached "));
    co_return passed(QStringLiteral("Connected") + separator + text + elapsedSince(started));
}

QCoro::Task<ConnectionTestResult> ConnectionTester::search(Connection connection, qint64 started)
{
    const QString method = QStringLiteral("GET");
    const QString path = QStringLiteral("/");
    const SearchClusterClient::Answer answer = co_await m_options.searchRequest(std::move(connection), method, path);
    if (answer.status != 200)
        co_return failed(QStringLiteral("HTTP ") + QString::number(answer.status));
    QString version;
    // The status has already decided that the test passed; the body only adds the version. Text
    // that is no JSON, or JSON without version.number, leaves the version empty, because
    // toObject() on a value of another type gives an empty object, and the line says "cluster".
    if (const Result<QJsonValue> body = json::parse(answer.text.toUtf8())) {
        const QJsonValue number = body->toObject().value(QStringLiteral("version")).toObject().value(QStringLiteral("number"));
        if (number.isString())
            version = number.toString();
    }
    const QString what = version.isEmpty() ? QStringLiteral("cluster") : QStringLiteral("v") + version;
    co_return passed(QStringLiteral("Connected") + separator + what + elapsedSince(started));
}

QCoro::Task<ConnectionTestResult> ConnectionTester::s3(Connection connection, qint64 started)
{
    // Checked before any client is made, so nothing goes out.
    const QString bucket = connection.database;
    if (bucket.isEmpty())
        co_return failed(noBucketText);
    const S3Client client = co_await m_options.makeS3(std::move(connection));
    const QString prefix;
    // One key is enough to tell a bucket with content from an empty one. An empty bucket passes
    // too: what counts is that the listing came back without an exception.
    const S3Client::Listing listing = co_await m_options.listS3(client, bucket, prefix, 1);
    const bool content = !listing.objects.isEmpty() || !listing.prefixes.isEmpty();
    co_return passed(QStringLiteral("Connected · bucket ") + bucket + separator +
                     (content ? QStringLiteral("has objects") : QStringLiteral("empty")) + elapsedSince(started));
}

QString ConnectionTester::elapsedSince(qint64 started) const
{
    // The division cuts off the rest: 1,999,999 ns shows as 1 ms and 999,999 ns as 0 ms.
    const qint64 nanoseconds = m_options.clock() - started;
    return separator + QString::number(nanoseconds / 1'000'000) + QStringLiteral(" ms");
}

QString ConnectionTester::describe(const std::exception_ptr& error)
{
    // Rethrowing is the way to learn the type behind an exception_ptr, which must not be null. The
    // two own error types are caught before std::exception, so their description() is used even if
    // they derive from it.
    try {
        std::rethrow_exception(error);
    } catch (const ToolError& e) {
        return e.description();
    } catch (const SSHError& e) {
        return e.description();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return unknownErrorText;
    }
}

QString ConnectionTester::oneLine(const QString& text)
{
    QStringList kept;
    // For "a", an empty line and "  b" the result is "a b". Trimming also removes the carriage
    // return of a Windows line end, and text of blank lines only gives an empty string.
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            kept << trimmed;
    }
    return kept.join(QLatin1Char(' '));
}

} // namespace tmk
