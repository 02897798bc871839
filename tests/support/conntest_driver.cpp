// Saves one connection of each kind and three broken ones, tests each through the app's own
// connection tester, and prints name, ok or fail, and the line. Every server it needs is
// started here on 127.0.0.1 in temporary folders (sshd, PostgreSQL and MariaDB through
// servers.sh, Redis, Memcached, a Ceph S3 gateway, a scripted search cluster, a private keyring),
// and stopped by pid when it exits, also on SIGINT. Usage: conntest_driver
#include "app/AppPlugs.h"
#include "platform/LibsecretBackend.h"
#include "plugs/database/DBPool.h"
#include "plugs/database/PostgresSession.h"
#include "plugs/database/MySQLSession.h"
#include "plugs/database/RedisPool.h"
#include "plugs/database/SQLLiterals.h"
#include "plugs/servers/SSHEndpoint.h"
#include "plugs/servers/TunnelManager.h"
#include "state/Keychain.h"
#include "state/Store.h"
#include "support/CephS3Server.h"
#include "support/ChildProcess.h"
#include "support/KeyringFixture.h"
#include "support/MemcachedServerFixture.h"
#include "support/PrivateFolders.h"
#include "support/RedisServerFixture.h"
#include "support/SshServerFixture.h"
#include "support/TestHttpServer.h"
#include "ui/connections/ConnectionTester.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QUuid>

#include <qcoro/qcorofuture.h>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>

using namespace tmk;
using namespace std::chrono_literals;

namespace {

// The handler does no more than set this flag. run() looks at it between steps, so a signal ends
// the run at the next check and the cleanup still happens.
volatile std::sig_atomic_t stopping = 0;
void onSignal(int)
{
    stopping = 1;
}

// Goes to stderr, so that stdout carries just the result lines.
void say(const QString& text)
{
    std::fprintf(stderr, "conntest_driver: %s\n", qPrintable(text));
}

// PostgreSQL and MariaDB as the test runs start them (tests/support/servers.sh), in a shell of
// their own session that stops them by pid once this process closes its input, or goes.
class SqlServers {
public:
    bool start()
    {
        // "$0" is the path of servers.sh, the first argument after the script. The trap is set
        // before the servers start, so a failed start is cleaned up too. Their output goes to
        // stderr, which leaves stdout to the two port lines and "ready". Then `read` blocks until
        // stdin closes, and the shell's exit runs the trap.
        const QString script = QStringLiteral(
            "source \"$0\"; dir=$(mktemp -d /tmp/tmk-conntest-XXXXXX); chmod 0755 \"$dir\"; "
            "trap 'tmk_stop_servers; rm -rf \"$dir\"' EXIT; "
            "tmk_start_sql_servers \"$dir\" >&2 || exit 1; "
            "echo \"pg=$TMK_TEST_PG_PORT\"; echo \"my=$TMK_TEST_MYSQL_PORT\"; echo ready; "
            "read -r _ || true");
        test::ChildProcess::Options options;
        options.newSession = true; // a ^C in the terminal reaches this driver only
        if (!m_shell.start(QStringLiteral("/bin/bash"),
                           {QStringLiteral("-c"), script, QStringLiteral(TMK_SOURCE_DIR "/tests/support/servers.sh")}, options))
            return false;
        // "ready" is printed after both ports, so once it is seen the port lines are complete.
        if (!m_shell.readUntil([](const QByteArray& out) { return out.contains("ready\n"); }, 180s)) {
            say(QStringLiteral("the SQL servers did not start: ") + QString::fromLocal8Bit(m_shell.err.right(2000)));
            return false;
        }
        for (const QByteArray& line : m_shell.out.split('\n')) {
            if (line.startsWith("pg="))
                pgPort = line.mid(3).toUShort();
            else if (line.startsWith("my="))
                mysqlPort = line.mid(3).toUShort();
        }
        // toUShort() gives 0 for text that is no port, and a missing line leaves the initial 0;
        // either one fails the start.
        return pgPort && mysqlPort;
    }
    ~SqlServers()
    {
        // Ends the script's `read`; the shell then has 30 seconds to stop the servers and delete
        // their folder.
        m_shell.closeInput();
        m_shell.finish(30s);
    }

    quint16 pgPort = 0;
    quint16 mysqlPort = 0;

private:
    test::ChildProcess m_shell;
};

// Makes a task of a QFuture<void>, so that run() can hand it to QCoro::waitFor.
QCoro::Task<> finished(QFuture<void> future)
{
    co_await future;
}

// Waits for a task from plain code. An exception is printed after `what` and becomes an empty
// optional. It has to be caught inside the coroutine, because waitFor would not return from a task
// that ends by throwing. The lambda takes its values as parameters, which live in the coroutine's
// frame, and captures nothing.
template <typename T>
std::optional<T> settle(QCoro::Task<T> task, const char* what)
{
    auto wrap = [](QCoro::Task<T> inner, const char* step) -> QCoro::Task<std::optional<T>> {
        try {
            co_return co_await std::move(inner);
        } catch (const std::exception& e) {
            say(QString::fromLatin1(step) + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        }
        co_return std::nullopt;
    };
    return QCoro::waitFor(wrap(std::move(task), what));
}

// Runs the statements in order under the server's admin account, with no password set. After the
// first failure the rest are skipped, but the session is still closed.
bool adminRun(ConnectionKind kind, quint16 port, const QStringList& statements)
{
    DBEndpoint e;
    e.id = QUuid::createUuid();
    e.kind = kind;
    e.label = QStringLiteral("admin");
    e.host = QStringLiteral("127.0.0.1");
    e.port = port;
    e.username = kind == ConnectionKind::Postgres ? QStringLiteral("postgres") : QStringLiteral("root");
    e.database = kind == ConnectionKind::Postgres ? QStringLiteral("postgres") : QString();
    e.signature = QStringLiteral("admin");
    const QString noCA = QStringLiteral("/dev/null");
    std::optional<std::unique_ptr<DBSession>> session = kind == ConnectionKind::Postgres
        ? settle(PostgresSession::connect(e, noCA), "admin login")
        : settle(MySQLSession::connect(e, noCA), "admin login");
    // The optional is empty when connect threw, which settle() has already printed; a null session
    // counts as a failure too.
    if (!session || !*session)
        return false;
    bool ok = true;
    for (const QString& sql : statements)
        ok = ok && settle((*session)->run(sql, false), "admin statement").has_value();
    QCoro::waitFor((*session)->close());
    return ok;
}

// The keyring account comes from the connection's id, so two connections with the same id would
// share one secret.
bool writeSecret(const Connection& c, const QString& secret)
{
    return QCoro::waitFor(Keychain::writeText(secret, Keychain::connectionAccount(c.id)));
}

QString freshSecret()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

// Starts the servers, saves the connections, tests them in the order saved and closes the app's
// pools. Returns 1 when a needed server is missing; a connection that fails its test doesn't
// change the 0, since some are meant to fail. The servers are locals, so they stop when this
// returns, whichever way it does.
int run()
{
    test::KeyringFixture keyring;
    if (!keyring.problem().isEmpty()) {
        say(QStringLiteral("no keyring: ") + keyring.problem());
        return 1;
    }
    // Set before the first secret is written, so the Keychain calls below go through libsecret.
    Keychain::setBackend(std::make_shared<LibsecretBackend>());

    test::SshTestbed ssh;
    QString error;
    if (!ssh.start(1, 0, &error)) {
        say(QStringLiteral("sshd: ") + error);
        return 1;
    }
    SSHEndpoint::configure({{}, {}, ssh.configWithoutKeyPath()});
    // Keeps ssh away from an agent running in the user's session, whose keys could let a login
    // succeed without the vault key.
    qunsetenv("SSH_AUTH_SOCK");
    SqlServers sql;
    // `stopping` is looked at before each slow start, so a ^C doesn't have to wait for servers not
    // yet begun.
    if (stopping || !sql.start())
        return 1;
    test::RedisServer redis;
    test::MemcachedServer memcached;
    if (stopping || !redis.start(&error) || !memcached.start(&error)) {
        say(error);
        return 1;
    }
    test::TestHttpServer cluster([](const test::TestHttpServer::Recorded&) {
        return test::TestHttpServer::answer(200, R"({"name":"demo","version":{"number":"8.13.0"}})", "application/json");
    });
    if (!cluster.start())
        return 1;
    QString s3Problem;
    // The one server the run can do without: on null, demo-s3 is left out and s3Problem says why.
    const test::CephS3Endpoint* gateway = stopping ? nullptr : test::CephS3Server::shared(&s3Problem);
    if (stopping)
        return 1;

    Store& store = Store::shared();
    QList<Connection> saved;
    // Returns the connection, so a call can be passed straight to writeSecret(). `saved` also sets
    // the order of the tests and of the printed lines.
    auto save = [&](Connection c) {
        store.upsertConnection(c);
        saved << c;
        return c;
    };

    Connection box = Connection::make(QStringLiteral("demo-box"), ConnectionKind::Ssh);
    box.host = QStringLiteral("127.0.0.1");
    box.port = ssh.daemon(0).port();
    box.username = ssh.user();
    box.auth = AuthMethod::VaultKey;
    box.keyID = QUuid::createUuid();
    // The private key is stored under keyID, the id by which the connection refers to it, before
    // the connection is saved.
    QCoro::waitFor(Keychain::write(ssh.clientKeyText(), Keychain::vaultAccount(*box.keyID), true));
    save(box);

    // A login of the test's own on each SQL server, its password in the keyring.
    auto sqlLogin = [&](const QString& name, ConnectionKind kind, quint16 port) {
        const QString password = freshSecret();
        const bool pg = kind == ConnectionKind::Postgres;
        adminRun(kind, port, {(pg ? QStringLiteral("CREATE ROLE demo LOGIN PASSWORD ") : QStringLiteral("CREATE USER 'demo'@'127.0.0.1' IDENTIFIED BY ")) +
                              quoteLiteral(password, !pg)});
        Connection c = Connection::make(name, kind);
        c.host = QStringLiteral("127.0.0.1");
        c.port = port;
        c.username = QStringLiteral("demo");
        c.database = pg ? QStringLiteral("postgres") : QString();
        // save() comes first and hands back the connection, whose id then names the password's
        // place in the keyring.
        writeSecret(save(c), password);
        return c;
    };
    const Connection pg = sqlLogin(QStringLiteral("demo-pg"), ConnectionKind::Postgres, sql.pgPort);
    sqlLogin(QStringLiteral("demo-maria"), ConnectionKind::Mysql, sql.mysqlPort);

    QTemporaryDir files;
    const QString litePath = files.filePath(QStringLiteral("demo.db"));
    sqlite3* db = nullptr;
    // SQLite has no server: the file is the database, and its path goes into `database`. It lies
    // in the temporary folder, which is deleted when run() returns.
    sqlite3_open(QFile::encodeName(litePath).constData(), &db);
    sqlite3_exec(db, "CREATE TABLE orders(id); CREATE TABLE customers(id);", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    Connection lite = Connection::make(QStringLiteral("demo-lite"), ConnectionKind::Sqlite);
    lite.database = litePath;
    lite.auth = AuthMethod::None;
    save(lite);

    Connection cache = Connection::make(QStringLiteral("demo-redis"), ConnectionKind::Redis);
    cache.host = QStringLiteral("127.0.0.1");
    cache.port = redis.port();
    cache.auth = AuthMethod::None;
    save(cache);

    Connection mc = Connection::make(QStringLiteral("demo-mc"), ConnectionKind::Memcached);
    mc.host = QStringLiteral("127.0.0.1");
    mc.port = memcached.port();
    mc.auth = AuthMethod::None;
    save(mc);

    Connection search = Connection::make(QStringLiteral("demo-search"), ConnectionKind::Elasticsearch);
    search.host = QStringLiteral("127.0.0.1");
    search.port = cluster.port();
    // Any secret will do, as the scripted cluster answers every request alike and looks at no
    // credentials.
    writeSecret(save(search), freshSecret());

    Connection s3 = Connection::make(QStringLiteral("demo-s3"), ConnectionKind::S3);
    if (gateway) {
        s3.host = gateway->endpoint;
        s3.username = gateway->accessKey;
        s3.database = QStringLiteral("demo");
        // Declared before the client, which is given its address, so it is destroyed after it.
        HttpTransport transport;
        S3Client::Options s3Options;
        s3Options.transport = &transport;
        const S3Client client = S3Client::make(s3, gateway->secretKey, s3Options);
        const QByteArray none;
        // The bucket and one object are made with a client set up here, so that they are in place
        // before the connection is tested.
        settle(client.send(QStringLiteral("PUT"), s3.database, QString(), {}, none, std::nullopt), "bucket");
        const QByteArray hello("hello");
        settle(client.send(QStringLiteral("PUT"), s3.database, QStringLiteral("hello.txt"), {}, hello, QStringLiteral("text/plain")), "object");
        writeSecret(save(s3), gateway->secretKey);
    } else {
        say(QStringLiteral("demo-s3 left out: ") + s3Problem);
    }

    // Broken on purpose: no bucket is named, and port 1 on loopback is one where normally nothing
    // listens.
    Connection noBucket = Connection::make(QStringLiteral("demo-nobucket"), ConnectionKind::S3);
    noBucket.host = QStringLiteral("http://127.0.0.1:1");
    save(noBucket);

    // demo-pg with another password. The new id matters: under the old one, writeSecret() would
    // replace demo-pg's own password, and that test would fail as well.
    Connection badPassword = pg;
    badPassword.id = QUuid::createUuid();
    badPassword.name = QStringLiteral("demo-badpw");
    writeSecret(save(badPassword), freshSecret());

    // demo-box with a host that ssh would take for an option if it reached the command line as it
    // stands. ProxyCommand would then create the file `planted`, which is looked for after the
    // tests.
    Connection evil = box;
    evil.id = QUuid::createUuid();
    evil.name = QStringLiteral("demo-evil");
    evil.host = QStringLiteral("-oProxyCommand=touch ") + files.filePath(QStringLiteral("planted"));
    save(evil);

    ConnectionTester& tester = appConnectionTester();
    for (const Connection& c : std::as_const(saved)) {
        if (stopping)
            break;
        const ConnectionTestResult result = QCoro::waitFor(tester.test(c));
        // Name and outcome are padded to 14 and 5 characters, so the texts line up. The flush
        // makes each line appear when its test ends, also when stdout is a pipe.
        std::printf("%-14s %-5s %s\n", qPrintable(c.name), result.ok ? "ok" : "fail", qPrintable(result.text));
        std::fflush(stdout);
    }
    if (QFile::exists(files.filePath(QStringLiteral("planted"))))
        say(QStringLiteral("demo-evil's command ran"));

    // Closed while the servers still run, as their destructors come after this.
    QCoro::waitFor(finished(TunnelManager::shared().closeAll()));
    QCoro::waitFor(DBPool::shared().closeAllNow());
    QCoro::waitFor(finished(RedisPool::shared().closeAll()));
    ssh.stop();
    removeSSHKeyFolder();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGPIPE, SIG_IGN);
    const std::string root = test::makePrivateRoot();
    // Comes before run() first touches the store, so that settles in the private folders and not
    // in the user's home.
    test::setPrivateFolders(root);
    int code = 0;
    {
        // The inner block ends the application before the private folders are deleted.
        QCoreApplication app(argc, argv);
        QLoggingCategory::setFilterRules(QStringLiteral("tmk.*.debug=false"));
        code = run();
    }
    std::error_code ignored;
    // With an error_code, remove_all() doesn't throw on a file it can't delete, and the exit code
    // stays as it is.
    std::filesystem::remove_all(root, ignored);
    // 130 is 128 + 2, the shell's code for a program ended by SIGINT; a SIGTERM gives the same
    // here.
    return stopping ? 130 : code;
}
