// The connection test against real servers, the way the tools reach them: the sshd fixture and
// a jump host, the run's PostgreSQL and MariaDB, SQLite files, redis-server, memcached, the
// run's S3 gateway, a scripted search cluster, and small fakes for replies the servers won't give.
#include "ConnectionTestPrint.h"
#include "plugs/database/DBPool.h"
#include "plugs/database/MemcachedClient.h"
#include "plugs/database/PostgresSession.h"
#include "plugs/database/MySQLSession.h"
#include "plugs/database/RedisPool.h"
#include "plugs/database/SQLLiterals.h"
#include "plugs/servers/SSHEndpoint.h"
#include "plugs/servers/TunnelManager.h"
#include "platform/LibsecretBackend.h"
#include "state/Keychain.h"
#include "state/Store.h"
#include "support/CephS3Server.h"
#include "support/KeyringFixture.h"
#include "support/LogCapture.h"
#include "support/MemcachedServerFixture.h"
#include "support/QtPrint.h"
#include "support/RedisServerFixture.h"
#include "support/SshServerFixture.h"
#include "support/TestCertificate.h"
#include "support/TestHttpServer.h"
#include "ui/connections/ConnectionTester.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorofuture.h>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <vector>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tmk {
namespace {

// An unset variable and an empty one both give an empty string, and sqlServers() takes either as
// "not running".
QString variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? QString::fromUtf8(value) : QString();
}

// Appends the first 12 of the UUID's 32 hex digits, as in "ct_" followed by "0f3a9c1b22de". Runs
// that share a server don't collide, and the name holds nothing that SQL would need quoted.
QString freshName(const char* prefix)
{
    return QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// Every secret a test handed a fixture, and every line the tests' results and the code's log
// categories carried: no secret may stand in any of them.
class SecretWatch : public ::testing::Environment {
public:
    // A static inside a function is built on first use, so the list is there whatever order the
    // file's global objects are made in. Tests append through the returned reference.
    static QStringList& secrets()
    {
        static QStringList list;
        return list;
    }
    static QStringList& texts()
    {
        static QStringList list;
        return list;
    }
    void SetUp() override
    {
        // The capture starts before the first test and takes in these log categories.
        m_capture = std::make_unique<test::LogCapture>(
            QStringList{"tmk.process", "tmk.tunnel", "tmk.sql", "tmk.redis", "tmk.memcached", "tmk.keychain"});
    }
    void TearDown() override
    {
        // Runs after the last test and checks every secret against every line, so a line counts
        // even if it came before its secret was listed. An empty secret would be found in every
        // line, so don't add one.
        QStringList lines = texts();
        lines += m_capture->lines();
        for (const QString& secret : std::as_const(secrets())) {
            for (const QString& line : std::as_const(lines))
                EXPECT_FALSE(line.contains(secret)) << "a secret in: " << line.toStdString();
        }
        m_capture.reset();
    }

private:
    std::unique_ptr<test::LogCapture> m_capture;
};
// Registered while globals are set up, before the tests run. GoogleTest takes ownership of the
// object, so nothing here deletes it.
const ::testing::Environment* const kWatch = ::testing::AddGlobalTestEnvironment(new SecretWatch);

// A listener that answers whatever comes with the same bytes.
bool answerEveryRequest(QTcpServer& server, const QByteArray& reply)
{
    // `reply` is captured by value because the caller may pass a temporary that is gone when the
    // first client connects.
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, reply] {
        while (QTcpSocket* socket = server.nextPendingConnection())
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, reply] {
                // What came in is emptied and not looked at. One reply goes out for each
                // readyRead, so a request that arrives in two pieces may get two.
                socket->readAll();
                socket->write(reply);
            });
    });
    // Port 0 lets the system choose a free one; callers read it from serverPort().
    return server.listen(QHostAddress::LocalHost, 0);
}

// Wraps a QFuture in a task, which QCoro::waitFor can wait on while events keep running.
QCoro::Task<> finished(QFuture<void> future)
{
    co_await future;
}

// What the tests in this file share: a real keyring, a Store in a temporary folder, the pools and
// the tunnel manager the tools would use, and the tester over them.
class ConnectionTestLive : public ::testing::Test {
protected:
    // The order follows the needs: the certificate is made before the Redis pool reads it, and the
    // store before the tunnel manager and the tester take its pointer. A failed assertion leaves
    // early with the later members still null, which is why TearDown checks them.
    void SetUp() override
    {
        ASSERT_TRUE(keyring.problem().isEmpty()) << keyring.problem().toStdString();
        Keychain::setBackend(std::make_shared<LibsecretBackend>());
        Keychain::clearTable();
        certificate = test::TestCertificate::make(folder.path());
        ASSERT_TRUE(certificate.isValid());
        store = std::make_unique<Store>(Store::Options{folder.path(), {}, nullptr, [] { return std::optional<bool>(false); }});
        sqlPool = std::make_unique<DBPool>(DBPool::Options{variable("TMK_TEST_SQL_CA"), {}, {}});
        // The Redis fixture serves this same certificate, so the pool is given it to check the TLS
        // connection against.
        redisPool = std::make_unique<RedisPool>(RedisPool::Options{{}, QSslCertificate::fromPath(certificate.certificate)});
        // The manager asks for the time through this lambda, so a test ages a tunnel by moving
        // `clock` instead of waiting.
        tunnels = std::make_unique<TunnelManager>(TunnelManager::Options{15, [this] { return clock; }, store.get()});
        ConnectionTester::Options options;
        options.store = store.get();
        options.sqlPool = sqlPool.get();
        options.redisPool = redisPool.get();
        // A shared_ptr built on an empty owner points at the manager without owning it. The
        // unique_ptr keeps the ownership, so the tester must be gone before `tunnels` is reset.
        options.tunnels = std::shared_ptr<TunnelOpener>(std::shared_ptr<void>(), tunnels.get());
        // Hands the call on to the real runner unchanged and counts it, so a test can tell that a
        // refused connection never got as far as starting ssh.
        options.run = [this](QString program, QStringList arguments, QMap<QString, QString> environment,
                             std::optional<QByteArray> stdin, double timeout, qint64 maxOutput) {
            ++sshRuns;
            return ProcessRunner::run(std::move(program), std::move(arguments), std::move(environment), std::move(stdin),
                                      timeout, maxOutput);
        };
        tester = std::make_unique<ConnectionTester>(std::move(options));
    }
    void TearDown() override
    {
        // The tester goes first because it uses the pools and the tunnels that are closed next.
        tester.reset();
        if (tunnels)
            QCoro::waitFor(finished(tunnels->closeAll()));
        if (sqlPool)
            QCoro::waitFor(sqlPool->closeAllNow());
        if (redisPool)
            QCoro::waitFor(finished(redisPool->closeAll()));
        // Dropping logins needs the admin sessions, so those are closed afterwards. In a test that
        // made no login both lists are empty, and no admin session is opened here.
        for (const QString& role : std::as_const(pgRoles))
            admin(ConnectionKind::Postgres, QStringLiteral("DROP ROLE IF EXISTS ") + role);
        for (const QString& user : std::as_const(myUsers))
            admin(ConnectionKind::Mysql, QStringLiteral("DROP USER IF EXISTS '") + user + QStringLiteral("'@'127.0.0.1'"));
        for (auto& session : admins) {
            if (session)
                QCoro::waitFor(session->close());
        }
        // Only the SSH tests have a testbed. The endpoint configuration outlives the fixture, so
        // it is set back for the next test.
        if (bed) {
            bed->stop();
            SSHEndpoint::configure({});
            removeSSHKeyFolder();
        }
        // The manager holds a pointer to the store and has to go before it.
        tunnels.reset();
        store.reset();
        Keychain::setBackend(nullptr);
    }

    // Waits for one connection test and files its text for SecretWatch. A test that calls the
    // tester directly gets no such filing and has to add the text itself.
    ConnectionTestResult test(const Connection& c)
    {
        const ConnectionTestResult result = QCoro::waitFor(tester->test(c));
        SecretWatch::texts() << result.text;
        return result;
    }
    // Lists the text as a secret before writing it, then stores it under the connection's id. A
    // second call for the same connection replaces the password, which the password change and
    // wrong secret tests build on.
    void secret(const Connection& c, const QString& text)
    {
        SecretWatch::secrets() << text;
        EXPECT_TRUE(QCoro::waitFor(Keychain::writeText(text, Keychain::connectionAccount(c.id))));
    }
    // `pattern` is a regular expression and has to match the text from start to end, so literal
    // parts with special characters must be escaped by the caller.
    static void expectMatch(const ConnectionTestResult& result, const QString& pattern)
    {
        EXPECT_TRUE(result.ok) << result.text.toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + pattern + QStringLiteral("$")).match(result.text).hasMatch())
            << result.text.toStdString() << " against " << pattern.toStdString();
    }

    // SSH: the daemons and a config without a key of its own, so only the vault's key is tried.
    bool startSsh(int daemons)
    {
        bed = std::make_unique<test::SshTestbed>();
        QString error;
        if (!bed->start(daemons, 0, &error)) {
            ADD_FAILURE() << error.toStdString();
            return false;
        }
        SSHEndpoint::configure({{}, {}, bed->configWithoutKeyPath()});
        // Without the agent's socket ssh can't offer keys from the agent of whoever runs the
        // tests, which could let a login succeed that should be refused.
        qunsetenv("SSH_AUTH_SOCK");
        SecretWatch::secrets() << clientKeyLine(bed->clientKeyText());
        return true;
    }
    // A line from the middle of a private key: what a leak of it would show.
    static QString clientKeyLine(const QByteArray& key)
    {
        const QList<QByteArray> lines = key.split('\n');
        return lines.size() > 2 ? QString::fromLatin1(lines.at(1)) : QString::fromLatin1(key);
    }
    // Saves an SSH connection to one of the testbed's daemons. Each call makes a new key id, so
    // two connections never share a stored key. The result is a copy: a caller that changes it has
    // to upsert it again for the store to know.
    Connection sshServer(const QString& name, int daemon, const QByteArray& key)
    {
        Connection c = Connection::make(name, ConnectionKind::Ssh);
        c.host = QStringLiteral("127.0.0.1");
        c.port = bed->daemon(daemon).port();
        c.username = bed->user();
        c.auth = AuthMethod::VaultKey;
        c.keyID = QUuid::createUuid();
        // An empty key leaves the id with nothing behind it, which is the state the "nokey" case
        // wants.
        if (!key.isEmpty()) {
            EXPECT_TRUE(QCoro::waitFor(Keychain::write(key, Keychain::vaultAccount(*c.keyID), true)));
        }
        store->upsertConnection(c);
        return c;
    }
    // The daemons run on this machine, so what uname prints here is what a login through them
    // should report.
    static QString localUname()
    {
        QProcess uname;
        uname.start(QStringLiteral("/usr/bin/uname"), {QStringLiteral("-sn")});
        uname.waitForFinished();
        return QString::fromUtf8(uname.readAllStandardOutput()).trimmed();
    }

    // SQL: the run's servers, an admin session each, and logins of the test's own.
    bool sqlServers()
    {
        // Fails and doesn't skip, so a run without the servers can't pass unnoticed.
        if (variable("TMK_TEST_PG_PORT").isEmpty() || variable("TMK_TEST_MYSQL_PORT").isEmpty()) {
            ADD_FAILURE() << "the test servers are not running: run the tests through scripts/test";
            return false;
        }
        return true;
    }
    // Runs SQL as the server's administrator. Slot 0 is Postgres and slot 1 is MySQL; each session
    // is opened on first use and kept until TearDown. If connecting fails, settle() has reported
    // it, the slot stays null, and an empty result comes back.
    DBResult admin(ConnectionKind kind, const QString& sql)
    {
        const int index = kind == ConnectionKind::Postgres ? 0 : 1;
        if (!admins[index]) {
            DBEndpoint e;
            e.id = QUuid::createUuid();
            e.kind = kind;
            e.label = QStringLiteral("admin");
            e.host = QStringLiteral("127.0.0.1");
            e.port = variable(index == 0 ? "TMK_TEST_PG_PORT" : "TMK_TEST_MYSQL_PORT").toLongLong();
            e.username = index == 0 ? QStringLiteral("postgres") : QStringLiteral("root");
            e.database = index == 0 ? QStringLiteral("postgres") : QString();
            e.signature = QStringLiteral("admin");
            admins[index] = index == 0 ? settle(PostgresSession::connect(e, variable("TMK_TEST_SQL_CA")))
                                       : settle(MySQLSession::connect(e, variable("TMK_TEST_SQL_CA")));
            if (!admins[index])
                return {};
        }
        return settleRun(*admins[index], sql);
    }
    // Waits for a task and turns an exception into a test failure plus an empty value. T therefore
    // needs a default constructor, and callers must cope with the default: a null session, or a
    // result without rows.
    template <typename T>
    static T settle(QCoro::Task<T> task)
    {
        // The lambda captures nothing and the task is moved into its parameter, so the coroutine
        // frame owns all that it uses.
        auto wrap = [](QCoro::Task<T> inner) -> QCoro::Task<T> {
            try {
                co_return co_await std::move(inner);
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
            co_return T{};
        };
        return QCoro::waitFor(wrap(std::move(task)));
    }
    static DBResult settleRun(DBSession& session, const QString& sql) { return settle(session.run(sql, false)); }

    // Saves the connection without a password; the caller adds one with secret() or changes the
    // auth method.
    Connection pgConnection(const QString& name, const QString& role)
    {
        Connection c = Connection::make(name, ConnectionKind::Postgres);
        c.host = QStringLiteral("127.0.0.1");
        c.port = variable("TMK_TEST_PG_PORT").toLongLong();
        c.username = role;
        c.database = QStringLiteral("postgres");
        c.auth = AuthMethod::Password;
        store->upsertConnection(c);
        return c;
    }
    // A login role with a fresh password, kept in the keyring for the connection.
    Connection pgWithRole(const QString& name, QString* password = nullptr)
    {
        // The role is listed for TearDown before it is created, so it is dropped even if a later
        // step fails. DROP ROLE IF EXISTS copes with one that was never made.
        const QString role = freshName("ct_");
        const QString pw = freshName("pw-");
        pgRoles << role;
        admin(ConnectionKind::Postgres, QStringLiteral("CREATE ROLE ") + role + QStringLiteral(" LOGIN PASSWORD ") + quoteLiteral(pw, false));
        Connection c = pgConnection(name, role);
        // The password is filed under the connection's id, so the connection has to be made first.
        secret(c, pw);
        if (password)
            *password = pw;
        return c;
    }
    Connection mysqlWithUser(const QString& name, bool tls)
    {
        const QString user = freshName("ct_");
        const QString pw = freshName("pw-");
        myUsers << user;
        admin(ConnectionKind::Mysql, QStringLiteral("CREATE USER '") + user + QStringLiteral("'@'127.0.0.1' IDENTIFIED BY ") + quoteLiteral(pw, true));
        Connection c = Connection::make(name, ConnectionKind::Mysql);
        c.host = QStringLiteral("127.0.0.1");
        c.port = variable("TMK_TEST_MYSQL_PORT").toLongLong(); // offers TLS, asks for none
        c.username = user;
        c.auth = AuthMethod::Password;
        c.useTLS = tls;
        store->upsertConnection(c);
        secret(c, pw);
        return c;
    }
    // What db_query does with a saved connection: its endpoint, then the pooled session.
    QString backendPid(const Connection& c)
    {
        // pg_backend_pid() gives the server process behind the session, so equal pids from two
        // calls mean the same session and different pids mean a new one. A failed query gives an
        // empty string.
        const DBEndpoint endpoint = settle(DBEndpoint::resolve(c, *store, *tunnels));
        const DBResult result = settle(sqlPool->run(endpoint, QStringLiteral("SELECT pg_backend_pid()"), true));
        return result.rows.isEmpty() ? QString() : result.rows.first().first().value_or(QString());
    }

    Connection sqliteFile(const QString& name, const QString& path)
    {
        Connection c = Connection::make(name, ConnectionKind::Sqlite);
        c.database = path;
        c.auth = AuthMethod::None;
        store->upsertConnection(c);
        return c;
    }
    static bool makeSqlite(const QString& path, const QStringList& statements)
    {
        sqlite3* db = nullptr;
        if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
            return false;
        bool ok = true;
        // After the first statement that fails, the && skips the rest; the database is closed
        // either way.
        for (const QString& s : statements)
            ok = ok && sqlite3_exec(db, s.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ok;
    }

    Connection redisConnection(const QString& name, quint16 port, bool tls)
    {
        Connection c = Connection::make(name, ConnectionKind::Redis);
        c.host = QStringLiteral("127.0.0.1");
        c.port = port;
        c.useTLS = tls;
        // Starts out expecting a password. A test against a server without one sets the method to
        // None and saves the connection again.
        c.auth = AuthMethod::Password;
        store->upsertConnection(c);
        return c;
    }
    Connection memcachedConnection(const QString& name, quint16 port)
    {
        Connection c = Connection::make(name, ConnectionKind::Memcached);
        c.host = QStringLiteral("127.0.0.1");
        c.port = port;
        c.auth = AuthMethod::None;
        store->upsertConnection(c);
        return c;
    }
    // A scripted cluster: the version for the right API key, 401 for any other.
    void startCluster()
    {
        // The header must be "ApiKey " and the key, character for character. So "cluster-key-2"
        // gets the 401, and a missing header would too.
        cluster.setScript([](const test::TestHttpServer::Recorded& request) {
            if (request.header("Authorization") != "ApiKey cluster-key-1")
                return test::TestHttpServer::answer(401, R"({"error":"unauthorized"})", "application/json");
            return test::TestHttpServer::answer(200, R"({"name":"n1","version":{"number":"8.13.0"}})", "application/json");
        });
        // The port is known once the server has started, so this has to run before
        // clusterConnection() reads it.
        ASSERT_TRUE(cluster.start());
    }
    Connection clusterConnection(const QString& name, const QString& key)
    {
        Connection c = Connection::make(name, ConnectionKind::Elasticsearch);
        c.host = QStringLiteral("127.0.0.1");
        c.port = cluster.port();
        c.auth = AuthMethod::Password;
        store->upsertConnection(c);
        secret(c, key);
        return c;
    }
    // S3: a fresh bucket on the run's gateway, holding the objects named.
    std::optional<Connection> s3Bucket(const QString& name, const QStringList& keys, QString* problem)
    {
        // Without a gateway the reason is left in `problem` and no connection is returned, so
        // callers can skip or leave S3 out.
        const test::CephS3Endpoint* gateway = test::CephS3Server::shared(problem);
        if (!gateway)
            return std::nullopt;
        Connection c = Connection::make(name, ConnectionKind::S3);
        c.host = gateway->endpoint;
        c.username = gateway->accessKey;
        // S3 allows no capital letters in bucket names.
        c.database = freshName("tmk-ct-").toLower();
        c.auth = AuthMethod::Password;
        store->upsertConnection(c);
        secret(c, gateway->secretKey);
        // The bucket is filled through a client of the fixture's own, so it is ready before the
        // tester sees the connection.
        const S3Client client = S3Client::make(c, gateway->secretKey, {&transport});
        const QByteArray none;
        // A PUT without a key creates the bucket; the ones below, with a key, each store a small
        // object in it.
        auto made = settle(client.send(QStringLiteral("PUT"), c.database, QString(), {}, none, std::nullopt));
        EXPECT_EQ(made.status, 200) << made.body.toStdString();
        for (const QString& key : keys) {
            auto put = settle(client.send(QStringLiteral("PUT"), c.database, key, {}, QByteArray("hi"), QStringLiteral("text/plain")));
            EXPECT_EQ(put.status, 200) << put.body.toStdString();
        }
        return c;
    }

    QTemporaryDir folder;
    test::KeyringFixture keyring;
    test::TestCertificate certificate;
    std::unique_ptr<Store> store;
    std::unique_ptr<DBPool> sqlPool;
    std::unique_ptr<RedisPool> redisPool;
    QDateTime clock = QDateTime::currentDateTimeUtc();
    std::unique_ptr<TunnelManager> tunnels;
    std::unique_ptr<ConnectionTester> tester;
    std::unique_ptr<test::SshTestbed> bed;
    // Indexed as in admin(): 0 for Postgres, 1 for MySQL.
    std::unique_ptr<DBSession> admins[2];
    QStringList pgRoles;
    QStringList myUsers;
    test::TestHttpServer cluster;
    HttpTransport transport;
    int sshRuns = 0;
};

// The end of a successful result, such as " · 12 ms". SQLite results have no such part and are
// compared whole.
const QString kTime = QStringLiteral(" · \\d+ ms");
// Debian's builds add their package version: "15.18 (Debian 15.18-0+deb12u1)".
const QString kPostgres = QStringLiteral("Connected · Postgres 15\\.\\d+( \\([^)]*\\))?");

TEST_F(ConnectionTestLive, SshLoginsJumpsAndRefusals)
{
    // Daemon 0 is the target and daemon 1 the jump host.
    ASSERT_TRUE(startSsh(2));
    // A host name may hold dots, which a regular expression would read as "any character".
    const QString uname = QRegularExpression::escape(localUname());
    const Connection direct = sshServer("box", 0, bed->clientKeyText());
    expectMatch(test(direct), QStringLiteral("Connected · ") + uname + kTime);

    Connection jumped = sshServer("inner", 0, bed->clientKeyText());
    // viaSSH refers to the jump host by id, so that connection must be in the store itself;
    // sshServer() has saved it.
    jumped.viaSSH = sshServer("jump", 1, bed->clientKeyText()).id;
    store->upsertConnection(jumped);
    expectMatch(test(jumped), QStringLiteral("Connected · ") + uname + kTime);

    // A login of the same user and host would share the open control connection.
    test::SshTestbed::stopControlMasters();
    const ConnectionTestResult refused = test(sshServer("refused", 0, bed->refusedKeyText()));
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.text.endsWith(QStringLiteral("Permission denied (publickey)."))) << refused.text.toStdString();

    const Connection noKey = sshServer("nokey", 0, {});
    // Compared with the error's own description, so the wording is kept in one place.
    EXPECT_EQ(test(noKey), (ConnectionTestResult{false, SSHError::missingKey(QStringLiteral("nokey")).description()}));
}

TEST_F(ConnectionTestLive, AnSshHostThatLooksLikeAnOptionStartsNoSsh)
{
    ASSERT_TRUE(startSsh(1));
    const QString planted = folder.filePath(QStringLiteral("x"));
    Connection evil = sshServer("evil", 0, bed->clientKeyText());
    // ssh reads an argument that starts with a dash as an option, and ProxyCommand would run
    // `touch`. The two checks below are independent: no process was started, and the file that the
    // command would create isn't there.
    evil.host = QStringLiteral("-oProxyCommand=touch ") + planted;
    store->upsertConnection(evil);
    EXPECT_EQ(test(evil), (ConnectionTestResult{false, "evil has a host name that ssh can't use safely. Fix it in Tandemark > Connections."}));
    EXPECT_EQ(sshRuns, 0);
    EXPECT_FALSE(QFileInfo::exists(planted));
}

// Postgres checks a password at login, so an open session outlives a change of it. The test shows
// that the tester logs in afresh instead of trusting the pooled session, and that its new session
// then takes the old one's place in the pool.
TEST_F(ConnectionTestLive, PostgresSeesAPasswordChangeAtOnce)
{
    ASSERT_TRUE(sqlServers());
    QString password;
    const Connection c = pgWithRole("orders", &password);
    expectMatch(test(c), kPostgres + kTime);

    const QString before = backendPid(c);
    ASSERT_FALSE(before.isEmpty());
    const QString changed = freshName("pw2-");
    // Listed before the ALTER, so that the SQL carrying it is covered if it turns up in a log.
    SecretWatch::secrets() << changed;
    admin(ConnectionKind::Postgres, QStringLiteral("ALTER ROLE ") + c.username + QStringLiteral(" PASSWORD ") + quoteLiteral(changed, false));
    EXPECT_EQ(backendPid(c), before); // the pooled session still works

    // The keyring still holds the old password. The pooled session would have answered, so this
    // failure can only come from a new login.
    const ConnectionTestResult stale = test(c);
    EXPECT_FALSE(stale.ok);
    EXPECT_TRUE(stale.text.contains(QStringLiteral("password authentication failed for user \"") + c.username + QLatin1Char('"')))
        << stale.text.toStdString();
    // The server's message has to arrive as a single line.
    EXPECT_FALSE(stale.text.contains(QLatin1Char('\n')));

    secret(c, changed);
    expectMatch(test(c), kPostgres + kTime);
    // pg_stat_activity has a row for each server process. One row for this role means the replaced
    // session was really closed and not just forgotten.
    const DBResult backends = admin(ConnectionKind::Postgres,
        QStringLiteral("SELECT pid FROM pg_stat_activity WHERE usename = ") + quoteLiteral(c.username, false));
    ASSERT_EQ(backends.rows.size(), 1);
    const QString testSession = backends.rows.first().first().value_or(QString());
    EXPECT_NE(testSession, before);
    EXPECT_EQ(backendPid(c), testSession); // the next query runs on the test's session
    EXPECT_EQ(sqlPool->openSessions(), 1);
}

// A connection test replaces the pooled session. This checks that a query running on that session
// still gets its answer, and that two tests of one connection don't disturb each other.
TEST_F(ConnectionTestLive, PostgresLetsARunningQueryFinishAndRunsTestsTogether)
{
    ASSERT_TRUE(sqlServers());
    const Connection c = pgWithRole("reports");
    const DBEndpoint endpoint = settle(DBEndpoint::resolve(c, *store, *tunnels));
    // The sleep goes to the pooled session, which the test then drops while it runs.
    const QString sleeperPid = backendPid(c);
    ASSERT_FALSE(sleeperPid.isEmpty());
    // The endpoint is taken by value and so lives in the coroutine's frame for as long as the
    // query runs.
    auto sleeping = [](DBPool& pool, DBEndpoint e) -> QCoro::Task<QString> {
        const DBResult result = co_await pool.run(std::move(e), QStringLiteral("SELECT 'slept' FROM pg_sleep(2)"), true);
        co_return result.rows.isEmpty() ? QString() : result.rows.first().first().value_or(QString());
    };
    auto both = [&]() -> QCoro::Task<std::pair<QString, ConnectionTestResult>> {
        // QCoro tasks run as soon as they are made, so the sleep is started before the test begins
        // and the two overlap. The awaits further down just collect the results.
        QCoro::Task<QString> sleeper = sleeping(*sqlPool, endpoint);
        QCoro::Task<ConnectionTestResult> probe = tester->test(c);
        const ConnectionTestResult result = co_await std::move(probe);
        const QString slept = co_await std::move(sleeper);
        co_return std::pair{slept, result};
    };
    const auto [slept, during] = settle(both());
    EXPECT_EQ(slept, "slept");
    expectMatch(during, kPostgres + kTime);
    // A different process now serves the connection, so the pool has moved on from the session
    // that slept.
    EXPECT_NE(backendPid(c), sleeperPid);

    auto two = [&]() -> QCoro::Task<std::pair<ConnectionTestResult, ConnectionTestResult>> {
        QCoro::Task<ConnectionTestResult> first = tester->test(c);
        QCoro::Task<ConnectionTestResult> second = tester->test(c);
        const ConnectionTestResult a = co_await std::move(first);
        const ConnectionTestResult b = co_await std::move(second);
        co_return std::pair{a, b};
    };
    const auto [a, b] = settle(two());
    expectMatch(a, kPostgres + kTime);
    expectMatch(b, kPostgres + kTime);
}

TEST_F(ConnectionTestLive, PostgresWithoutTheKeyringSaysSo)
{
    ASSERT_TRUE(sqlServers());
    const Connection c = pgWithRole("locked");
    // The password has to be stored while the keyring still runs. Stopping it afterwards leaves a
    // saved connection whose secret can't be fetched, which must not be reported as a wrong
    // password.
    keyring.stopKeyring();
    Keychain::clearTable();
    EXPECT_EQ(test(c), (ConnectionTestResult{false, "Could not read the password of locked from your keyring."}));
}

TEST_F(ConnectionTestLive, PostgresBehindAnSshHopLeavesOneTunnelThatClosesWhenIdle)
{
    ASSERT_TRUE(sqlServers());
    ASSERT_TRUE(startSsh(1));
    Connection c = pgWithRole("behind");
    c.viaSSH = sshServer("hop", 0, bed->clientKeyText()).id;
    store->upsertConnection(c);
    expectMatch(test(c), kPostgres + kTime);
    EXPECT_EQ(tunnels->count(), 1);
    // The pooled session runs through the tunnel, so it is closed first to leave the tunnel idle.
    QCoro::waitFor(sqlPool->closeAllNow());
    // One second past the limit of 900 used below, so the tunnel counts as idle for long enough
    // without any waiting.
    clock = clock.addSecs(901);
    QCoro::waitFor(finished(tunnels->closeIdle(900)));
    EXPECT_EQ(tunnels->count(), 0);
}

TEST_F(ConnectionTestLive, MariaDbPlainAndOverTls)
{
    ASSERT_TRUE(sqlServers());
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "tls" : "plain");
        // The product is called MySQL while the version keeps the server's own text, so a MariaDB
        // server gives something like "MySQL 10.11.6-MariaDB". The \S* leaves room for a package
        // suffix.
        expectMatch(test(mysqlWithUser(tls ? "maria-tls" : "maria", tls)),
                    QStringLiteral("Connected · MySQL 10\\.11\\.\\d+-MariaDB\\S*") + kTime);
    }
}

TEST_F(ConnectionTestLive, SqliteFiles)
{
    const QString two = folder.filePath(QStringLiteral("two.db"));
    // The view is there to be left out: two tables and one view must read "2 tables".
    ASSERT_TRUE(makeSqlite(two, {"CREATE TABLE a(x)", "CREATE TABLE b(y)", "CREATE VIEW v AS SELECT 1"}));
    const QString empty = folder.filePath(QStringLiteral("empty.db"));
    // A file of zero bytes is a valid SQLite database with nothing in it, so it opens and has 0
    // tables.
    QFile file(empty);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString version = QString::fromLatin1(sqlite3_libversion());
    EXPECT_EQ(test(sqliteFile("two", two)), (ConnectionTestResult{true, "Opened · SQLite " + version + " · 2 tables"}));
    EXPECT_EQ(test(sqliteFile("empty", empty)), (ConnectionTestResult{true, "Opened · SQLite " + version + " · 0 tables"}));

    // Opening a path with SQLite's default flags creates the file. A test of a connection must not
    // do that, so the file has to be missing afterwards too.
    const QString missing = folder.filePath(QStringLiteral("missing.db"));
    const ConnectionTestResult gone = test(sqliteFile("gone", missing));
    EXPECT_FALSE(gone.ok);
    EXPECT_FALSE(gone.text.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST_F(ConnectionTestLive, RedisPasswordsTlsAndAFakeServer)
{
    const QString password = freshName("redis-");
    SecretWatch::secrets() << password;
    test::RedisServer redis;
    QString error;
    // One server with a plain and a TLS port, both behind the same password. The certificate also
    // serves as its own authority.
    ASSERT_TRUE(redis.start({.password = password, .tlsCertFile = certificate.certificate, .tlsKeyFile = certificate.key,
                             .tlsCaFile = certificate.certificate}, &error))
        << error.toStdString();

    const Connection plain = redisConnection("cache", redis.port(), false);
    secret(plain, password);
    expectMatch(test(plain), QStringLiteral("Connected") + kTime);
    const Connection tls = redisConnection("cache-tls", redis.tlsPort(), true);
    secret(tls, password);
    expectMatch(test(tls), QStringLiteral("Connected") + kTime);

    const QString wrongPassword = freshName("wrong-");
    const Connection wrong = redisConnection("cache-wrong", redis.port(), false);
    secret(wrong, wrongPassword);
    const ConnectionTestResult refused = test(wrong);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.text.contains(QStringLiteral("WRONGPASS"))) << refused.text.toStdString();
    // The server's refusal is passed on, but the password that was tried must not come with it.
    EXPECT_FALSE(refused.text.contains(wrongPassword));

    QTcpServer fake;
    // Redis itself answers "PONG" in capitals; the lower-case reply shows that the letter case
    // doesn't matter. The connection uses no auth, as this listener would give the same answer to
    // a login.
    ASSERT_TRUE(answerEveryRequest(fake, "+pong\r\n"));
    Connection lower = redisConnection("lower", fake.serverPort(), false);
    lower.auth = AuthMethod::None;
    store->upsertConnection(lower);
    expectMatch(test(lower), QStringLiteral("Connected") + kTime);
}

TEST_F(ConnectionTestLive, MemcachedRealTlsAndAFakeServer)
{
    test::MemcachedServer memcached;
    QString error;
    ASSERT_TRUE(memcached.start(&error)) << error.toStdString();
    expectMatch(test(memcachedConnection("mc", memcached.port())), QStringLiteral("Connected · Memcached 1\\.6\\.\\d+") + kTime);

    // The server on this port speaks plain text, so a connection that asks for TLS has to be told
    // so and must not quietly connect without it.
    Connection tls = memcachedConnection("mc-tls", memcached.port());
    tls.useTLS = true;
    store->upsertConnection(tls);
    EXPECT_EQ(test(tls), (ConnectionTestResult{false, ConnectionTester::oneLine(MemcachedClient::noTlsText("mc-tls"))}));

    QTcpServer fake;
    // The reply becomes the result's text with its line ending removed.
    ASSERT_TRUE(answerEveryRequest(fake, "ERROR\r\n"));
    EXPECT_EQ(test(memcachedConnection("mc-fake", fake.serverPort())), (ConnectionTestResult{false, "ERROR"}));
}

TEST_F(ConnectionTestLive, SearchClusterVersionAndRefusal)
{
    startCluster();
    expectMatch(test(clusterConnection("logs", "cluster-key-1")), QStringLiteral("Connected · v8\\.13\\.0") + kTime);
    EXPECT_EQ(test(clusterConnection("logs-bad", "cluster-key-2")), (ConnectionTestResult{false, "HTTP 401"}));
    // Two tests, two requests: the 401 isn't tried again, and the version comes from a single GET
    // of the root.
    ASSERT_EQ(cluster.requests().size(), 2);
    EXPECT_EQ(cluster.requests().first().method, "GET");
    EXPECT_EQ(cluster.requests().first().target, "/");
}

TEST_F(ConnectionTestLive, S3BucketsAndAWrongSecret)
{
    QString problem;
    const std::optional<Connection> full = s3Bucket("s3-full", {"a.txt"}, &problem);
    if (!full)
        GTEST_SKIP() << problem.toStdString();
    expectMatch(test(*full), QStringLiteral("Connected · bucket ") + full->database + QStringLiteral(" · has objects") + kTime);
    const std::optional<Connection> empty = s3Bucket("s3-empty", {}, &problem);
    ASSERT_TRUE(empty);
    expectMatch(test(*empty), QStringLiteral("Connected · bucket ") + empty->database + QStringLiteral(" · empty") + kTime);

    // Overwrites the stored key of a bucket that has just worked, so the 403 is down to the secret
    // alone.
    secret(*empty, freshName("wrong-"));
    const ConnectionTestResult refused = test(*empty);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.text.startsWith(QStringLiteral("S3 answered 403"))) << refused.text.toStdString();
}

// Tests every kind at the same time and checks that testing leaves no mark: the state file keeps
// its bytes and its modification time, and the store emits no signal.
TEST_F(ConnectionTestLive, EveryKindAtOnceEachWithItsOwnTimeAndNothingSaved)
{
    ASSERT_TRUE(sqlServers());
    ASSERT_TRUE(startSsh(1));
    test::RedisServer redis;
    test::MemcachedServer memcached;
    QString error;
    ASSERT_TRUE(redis.start(&error)) << error.toStdString();
    ASSERT_TRUE(memcached.start(&error)) << error.toStdString();
    startCluster();
    const QString lite = folder.filePath(QStringLiteral("lite.db"));
    ASSERT_TRUE(makeSqlite(lite, {"CREATE TABLE t(x)"}));

    QList<Connection> all{sshServer("box", 0, bed->clientKeyText()), pgWithRole("pg"), mysqlWithUser("maria", false),
                          sqliteFile("lite", lite), memcachedConnection("mc", memcached.port()),
                          clusterConnection("search", "cluster-key-1")};
    Connection cache = redisConnection("redis", redis.port(), false);
    // This server was started without a password, unlike the one in the Redis test.
    cache.auth = AuthMethod::None;
    store->upsertConnection(cache);
    all << cache;
    QString problem;
    if (const std::optional<Connection> bucket = s3Bucket("s3", {"a.txt"}, &problem))
        all << *bucket;
    else
        std::cout << "s3 left out: " << problem.toStdString() << std::endl;

    // Read after the last connection has been saved, so from here on a difference would come from
    // the tests themselves.
    const QString stateFile = folder.filePath(QStringLiteral("state.json"));
    QFile state(stateFile);
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    const QByteArray bytes = state.readAll();
    state.close();
    const QDateTime modified = QFileInfo(stateFile).lastModified();
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    const QMetaObject& meta = Store::staticMetaObject;
    // Starting at methodOffset() passes over what Store inherits and leaves the signals it
    // declares itself.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        if (meta.method(i).methodType() == QMetaMethod::Signal)
            spies.push_back(std::make_unique<QSignalSpy>(store.get(), meta.method(i)));
    }
    // Guards the zero counts at the end: with no spies attached they would hold without proving
    // anything.
    ASSERT_GE(spies.size(), 10u);

    auto together = [&]() -> QCoro::Task<QList<ConnectionTestResult>> {
        std::vector<QCoro::Task<ConnectionTestResult>> running;
        // All tasks are made, and so started, before the first is awaited. Awaiting them in the
        // same order keeps results.at(i) paired with all.at(i).
        for (const Connection& c : std::as_const(all))
            running.push_back(tester->test(c));
        QList<ConnectionTestResult> results;
        for (QCoro::Task<ConnectionTestResult>& task : running)
            results.append(co_await std::move(task));
        co_return results;
    };
    const QList<ConnectionTestResult> results = settle(together());
    ASSERT_EQ(results.size(), all.size());
    for (qsizetype i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all.at(i).name.toStdString());
        // These results didn't pass through the test() helper, so their texts are filed for
        // SecretWatch here.
        SecretWatch::texts() << results.at(i).text;
        EXPECT_TRUE(results.at(i).ok) << results.at(i).text.toStdString();
        if (all.at(i).kind != ConnectionKind::Sqlite) {
            EXPECT_TRUE(QRegularExpression(kTime + QStringLiteral("$")).match(results.at(i).text).hasMatch()) << results.at(i).text.toStdString();
        }
    }

    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    EXPECT_EQ(state.readAll(), bytes);
    // Catches a rewrite that put the same bytes back, which the comparison above can't see.
    EXPECT_EQ(QFileInfo(stateFile).lastModified(), modified);
    for (const auto& spy : spies)
        EXPECT_EQ(spy->count(), 0) << spy->signal().toStdString();
}

// A server that accepts and then says nothing must not block the thread that runs the events. The
// test counts timer ticks while the connection attempt hangs, then drops it and expects a failure
// with a text.
TEST_F(ConnectionTestLive, TheMainThreadRunsOnWhileAServerIsSilent)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket*> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        // Accepted and kept, never answered: the client is connected and left waiting for the
        // first reply.
        while (QTcpSocket* socket = silent.nextPendingConnection())
            held.append(socket);
    });
    Connection c = pgConnection("silent", QStringLiteral("postgres"));
    // Keeps the Postgres connection's other fields but sends it to the silent listener, and saves
    // it again so the store agrees.
    c.port = silent.serverPort();
    c.auth = AuthMethod::None;
    store->upsertConnection(c);

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    std::optional<ConnectionTestResult> result;
    // The coroutine refers to `result` and `c` through the lambda's captures, so the lambda has a
    // name and stays alive until the task has been waited for.
    auto run = [&]() -> QCoro::Task<> { result = co_await tester->test(c); };
    QCoro::Task<> running = run();
    QElapsedTimer guard;
    guard.start();
    // Goes on until there have been 20 ticks, about 200 ms at 10 ms each, and the client has
    // connected, with a limit of 20 seconds. Both are needed: ticks from before the connection
    // would prove nothing about waiting on the server.
    while ((ticks < 20 || held.isEmpty()) && guard.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_GE(ticks, 20);
    ASSERT_FALSE(held.isEmpty());
    // Still unanswered, so the ticks were counted while the test was waiting.
    EXPECT_FALSE(result);
    // Dropping the sockets ends the wait at once, without sitting out a timeout. Closing the
    // listener then refuses any further attempt.
    for (QTcpSocket* socket : held)
        socket->abort();
    silent.close();
    // The task writes into `result`, a local of this test, so it has to finish before the test
    // returns.
    QCoro::waitFor(std::move(running));
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->ok);
    EXPECT_FALSE(result->text.isEmpty());
}

} // namespace
} // namespace tmk
