// Saved connections made ready for a client: defaults, the SSH hop through a tunnel opener,
// the signature, and the secret from the keyring.
#include "DbTest.h"
#include "SqlServers.h"
#include "platform/Json.h"
#include "platform/MemorySecretBackend.h"
#include "plugs/database/DBPool.h"
#include "state/Keychain.h"
#include "state/Store.h"
#include "tools/TunnelOpener.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tmk {
namespace {

// 1700000000250 ms is 1700000000.25 s, the text that closes the expected signatures below; the
// quarter second shows that fractions of a second are kept.
const QDateTime kSaved = QDateTime::fromMSecsSinceEpoch(1700000000250, Qt::UTC);

// Forwards to a fixed port and says what it was asked.
class FakeTunnels : public TunnelOpener {
public:
    QCoro::Task<quint16> open(Connection target, Connection hop, QString host, quint16 port) override
    {
        // Noted before the failure check, so a refused open leaves its line too, for example
        // "orders via bastion to db:6543".
        asked.append(target.name + QStringLiteral(" via ") + hop.name + QStringLiteral(" to ") + host + QLatin1Char(':') + QString::number(port));
        // The throw happens inside a coroutine, so the error travels in the task and surfaces
        // where that task is awaited.
        if (failure)
            throw TunnelError(*failure);
        co_return localPort;
    }
    quint16 localPort = 40001;
    std::optional<QString> failure;
    QStringList asked;
};

// Resolves connections against a store that holds just the hop. The connection under test is
// passed in directly and is never saved, so the store matters here for looking up viaSSH.
class SqlEndpoint : public ::testing::Test {
protected:
    void SetUp() override
    {
        backend = std::make_shared<MemorySecretBackend>();
        Keychain::setBackend(backend);
        hop = Connection::make(QStringLiteral("bastion"), ConnectionKind::Ssh);
        store.upsertConnection(hop);
    }
    // The backend is set through a static call and would outlive the fixture, so it is taken back
    // before the next test.
    void TearDown() override { Keychain::setBackend(nullptr); }

    Connection saved(ConnectionKind kind, const QString& host, qint64 port)
    {
        Connection c = Connection::make(QStringLiteral("orders"), kind);
        c.host = host;
        c.port = port;
        c.username = QStringLiteral("app");
        c.database = QStringLiteral("shop");
        // The signature ends with this time, so it is pinned for the expected text to be exact.
        c.updatedAt = kSaved;
        c.auth = AuthMethod::Password;
        return c;
    }
    test::Outcome<DBEndpoint> resolve(const Connection& c) { return test::settle(DBEndpoint::resolve(c, store, tunnels)); }
    // The item is put straight into the backend and not through Keychain, so Keychain's table is
    // cleared before the next resolve. An empty secret still stores an item, which differs from
    // storing none.
    void setPassword(const Connection& c, const QString& secret) { backend->putItem(Keychain::connectionAccount(c.id), {secret.toUtf8(), false}); Keychain::clearTable(); }

    QTemporaryDir folder;
    // Declared after folder because its initializer reads the folder's path; members are destroyed
    // in reverse, so the store also goes before its folder is removed.
    Store store{Store::Options{folder.path(), {}, nullptr, [] { return std::optional<bool>(false); }}};
    std::shared_ptr<MemorySecretBackend> backend;
    FakeTunnels tunnels;
    Connection hop;
};

TEST_F(SqlEndpoint, DefaultsHopsAndSignatures)
{
    struct Case {
        const char* name;
        Connection connection;
        QString host;
        qint64 port;
        QString signature;
    };
    Connection viaHop = saved(ConnectionKind::Postgres, QStringLiteral("db"), 6543);
    viaHop.viaSSH = hop.id;
    Connection goneHop = saved(ConnectionKind::Postgres, QStringLiteral("db"), 6543);
    // A fresh id that was never put in the store stands for a hop that has been deleted.
    const QUuid missing = QUuid::createUuid();
    goneHop.viaSSH = missing;
    Connection lite = Connection::make(QStringLiteral("lite"), ConnectionKind::Sqlite);
    lite.database = QStringLiteral("~/shop.db");
    lite.updatedAt = kSaved;
    // The signature holds what was saved, not where the client connects. An empty host stays empty
    // in "|3306|app" although the endpoint gets the loopback address, while port 0 is already
    // replaced by the default 3306. Through the hop the endpoint is local port 40001, yet the
    // signature still says "db|6543" and adds the hop's id. SQLite has just the path and the time,
    // with no separator.
    const QList<Case> cases{
        {"defaults", saved(ConnectionKind::Mysql, QString(), 0), QStringLiteral("127.0.0.1"), 3306, QStringLiteral("|3306|app|shop|false||1700000000.25")},
        {"through the hop", viaHop, QStringLiteral("127.0.0.1"), 40001, QStringLiteral("db|6543|app|shop|false|") + json::uuidText(hop.id) + QStringLiteral("|1700000000.25")},
        {"a deleted hop goes direct", goneHop, QStringLiteral("db"), 6543, QStringLiteral("db|6543|app|shop|false|") + json::uuidText(missing) + QStringLiteral("|1700000000.25")},
        {"sqlite", lite, QString(), 0, QStringLiteral("~/shop.db1700000000.25")},
    };
    for (const Case& c : cases) {
        const auto endpoint = resolve(c.connection);
        ASSERT_TRUE(endpoint.value) << c.name << ": " << endpoint.error.value_or(QString()).toStdString();
        EXPECT_EQ(endpoint.value->host, c.host) << c.name;
        EXPECT_EQ(endpoint.value->port, c.port) << c.name;
        EXPECT_EQ(endpoint.value->signature, c.signature) << c.name;
    }
    // One entry for four resolves: the deleted hop, the direct server and the SQLite file never
    // ask for a tunnel.
    EXPECT_EQ(tunnels.asked, QStringList{QStringLiteral("orders via bastion to db:6543")});
    // The count is taken after the loop, so the comparison below covers just the extra resolve of
    // the SQLite file.
    const int lookups = backend->lookupCount();
    const DBEndpoint sqlite = *resolve(lite).value;
    EXPECT_EQ(sqlite.database, QStringLiteral("~/shop.db"));
    EXPECT_EQ(sqlite.password, std::nullopt);
    EXPECT_FALSE(sqlite.tls);
    EXPECT_EQ(backend->lookupCount(), lookups) << "a SQLite file has no secret";
}

TEST_F(SqlEndpoint, TheTunnelsSentencePassesUnchanged)
{
    Connection c = saved(ConnectionKind::Mysql, QStringLiteral("db"), 0);
    c.viaSSH = hop.id;
    tunnels.failure = QStringLiteral("ssh: connect to host bastion port 22: Connection refused");
    // Both sides are optionals, so a resolve that succeeds, and so has no error, fails the
    // comparison as well.
    EXPECT_EQ(resolve(c).error, tunnels.failure);
    // An opener that cannot open hops gives its own sentence, which names the connection and then
    // the hop.
    EXPECT_EQ(test::settle(DBEndpoint::resolve(c, store, *TunnelOpener::none())).error,
              TunnelOpener::noHopText(QStringLiteral("orders"), QStringLiteral("bastion")));
}

TEST_F(SqlEndpoint, SecretsAndTheSignature)
{
    const Connection c = saved(ConnectionKind::Postgres, QStringLiteral("db"), 0);
    // Nothing is stored yet, so the password is absent, not empty.
    EXPECT_EQ(resolve(c).value->password, std::nullopt);
    setPassword(c, QString());
    const DBEndpoint empty = *resolve(c).value;
    setPassword(c, QStringLiteral("first"));
    const DBEndpoint first = *resolve(c).value;
    setPassword(c, QStringLiteral("second"));
    const DBEndpoint second = *resolve(c).value;
    EXPECT_EQ(first.password, QStringLiteral("first"));
    // Equality takes in the password, so the two endpoints differ although their signatures match.
    // Code that compares signatures alone would miss a changed password.
    EXPECT_EQ(first.signature, second.signature) << "the password alone never changes the signature";
    EXPECT_NE(first, second);
    // A stored empty password comes back as an empty string. The copy below, with no password at
    // all, must differ from it in both equality and hash.
    EXPECT_EQ(empty.password, QString());
    DBEndpoint absent = empty;
    absent.password = std::nullopt;
    EXPECT_NE(absent, empty);
    EXPECT_NE(qHash(absent), qHash(empty));
    // The opposite case: the password is the same and the signature alone differs, which is enough
    // to make the endpoints unequal.
    DBEndpoint resigned = first;
    resigned.signature += QLatin1Char('x');
    EXPECT_NE(resigned, first);
}

TEST_F(SqlEndpoint, AnUnreadableKeyringOpensNothing)
{
    const Connection c = saved(ConnectionKind::Postgres, QStringLiteral("db"), 0);
    // A failed lookup must end the resolve and not pass for a missing password; the reported
    // sentence names the connection and leaves out the backend's own text.
    backend->setLookupError(QStringLiteral("The keyring is locked"));
    Keychain::clearTable();
    EXPECT_EQ(resolve(c).error, QStringLiteral("Could not read the password of orders from your keyring."));
}

TEST_F(SqlEndpoint, AHopReachesTheRealServerAndItsSavedNameIsChecked)
{
    ASSERT_TRUE(test::sqlServersRunning());
    Connection c = saved(ConnectionKind::Postgres, QStringLiteral("db.test"), 0);
    c.username = QStringLiteral("postgres");
    c.database = QStringLiteral("postgres");
    c.auth = AuthMethod::None;
    c.useTLS = true;
    c.viaSSH = hop.id;
    // The fake opener forwards nothing: it returns the real server's port, so the client reaches
    // Postgres directly while the endpoint is built as if through a hop.
    tunnels.localPort = quint16(test::serverVariable("TMK_TEST_PG_PORT").toUInt());
    const DBEndpoint endpoint = *resolve(c).value;
    // The endpoint's host is now the local end of the tunnel, so the saved name has to be carried
    // apart for the certificate check.
    EXPECT_EQ(endpoint.serverName, QStringLiteral("db.test"));
    DBPool pool(DBPool::Options{test::testCA(), {}, {}});
    // The server is asked about the very connection that runs the query, so "true" proves that
    // this session is encrypted.
    const auto result = test::settle(pool.run(endpoint, QStringLiteral("SELECT ssl::text FROM pg_stat_ssl WHERE pid = pg_backend_pid()"), true));
    ASSERT_TRUE(result.value) << result.error.value_or(QString()).toStdString();
    EXPECT_EQ(result.value->rows[0][0], QStringLiteral("true"));
    QCoro::waitFor(pool.closeAllNow());
}

} // namespace
} // namespace tmk
