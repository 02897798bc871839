// Redis endpoints from saved connections and the pool over them: the password from a real
// keyring, a keyring that can't be read, ports, SSH hops, and TLS against a real redis-server
// that listens plain and TLS at once.
#include "plugs/database/RedisPool.h"
#include "CacheTesting.h"
#include "platform/LibsecretBackend.h"
#include "platform/MemorySecretBackend.h"
#include "state/Keychain.h"
#include "state/Store.h"
#include "support/KeyringFixture.h"
#include "support/RedisServerFixture.h"
#include "support/TestCertificate.h"
#include "tools/TunnelOpener.h"

#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

// g++ 12 warns about every member a designated initializer leaves to its default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tmk {
namespace {

using test::RedisReply;
using test::RedisServer;
using namespace std::chrono_literals;

// Asks the server itself through the fixture's connection, so that connection is in the count: 1
// means no other client is open. The split at line feeds leaves a carriage return at the end of
// the number, which trimmed() removes; 18 is the length of the prefix. A failed command or a reply
// without that line gives -1, which no expected count equals.
qint64 connectedClients(RedisServer& server)
{
    const std::optional<RedisReply> info = server.command({"INFO", "clients"});
    for (const QByteArray& line : info ? info->text.split('\n') : QList<QByteArray>{}) {
        if (line.startsWith("connected_clients:"))
            return line.mid(18).trimmed().toLongLong();
    }
    return -1;
}

// Opens no tunnel: it writes down what was asked and hands back forwardPort at once. A test sets
// forwardPort to the real server's port, so a forwarded endpoint can also be connected to.
class FakeTunnels : public TunnelOpener {
public:
    QCoro::Task<quint16> open(Connection target, Connection hop, QString host, quint16 port) override
    {
        calls.append(QStringLiteral("%1 via %2 to %3:%4").arg(target.name, hop.name, host).arg(port));
        co_return forwardPort;
    }
    QStringList calls;
    quint16 forwardPort = 0;
};

// folder has to stay above store: members are built in this order, and store's initializer reads
// folder.path(). Destruction runs the other way, so the store is gone before its directory is
// removed.
struct Saved {
    QTemporaryDir folder;
    Store store{Store::Options{folder.path(), {}, nullptr, [] { return std::optional<bool>(false); }}};

    // Saves the connection and returns it. The tests then edit the returned value and pass it to
    // resolve without saving again, so resolve must take host, port and hop id from its argument,
    // while the hop itself is looked up in the store.
    Connection redis(const char* name, qint64 port)
    {
        Connection c = Connection::make(QString::fromUtf8(name), ConnectionKind::Redis);
        c.host = QStringLiteral("127.0.0.1");
        c.port = port;
        store.upsertConnection(c);
        return c;
    }
};

// Takes the same two steps as a real caller: resolve the endpoint, then run PING over the pool.
// When resolve fails, its error is returned with no value and the pool isn't touched, which is
// what lets the keyring test claim that no connection was opened.
test::Settled<RedisValue> ping(RedisPool& pool, const Connection& connection, const Store& store, TunnelOpener& tunnels)
{
    const test::Settled<RedisEndpoint> endpoint = test::settle(RedisEndpoint::resolve(connection, store, tunnels));
    if (!endpoint.value)
        return {std::nullopt, endpoint.error};
    const QStringList words{"PING"};
    return test::settle(pool.run(*endpoint.value, words));
}

// Runs the same ping twice against a server that requires the password: first with the keyring up,
// then with it stopped. The second has to fail while resolving, not go on without a password and
// let the server answer with an error.
TEST(RedisEndpointKeyring, TakesThePasswordFromTheKeyringOrRefusesWithoutIt)
{
    test::KeyringFixture keyring;
    ASSERT_TRUE(keyring.problem().isEmpty()) << keyring.problem().toStdString();
    // The backend is static state of the whole process, so the test's last line sets it back for
    // the tests that run after it.
    Keychain::setBackend(std::make_shared<LibsecretBackend>());
    const QString password = QStringLiteral("kr-pass-7");
    RedisServer server;
    QString error;
    ASSERT_TRUE(server.start({.password = password}, &error)) << error.toStdString();
    Saved saved;
    const Connection connection = saved.redis("keyring-redis", server.port());
    ASSERT_TRUE(QCoro::waitFor(Keychain::writeText(password, Keychain::connectionAccount(connection.id))));
    // Drops what Keychain holds in memory after the write, so the password used by the next ping
    // has to come out of the keyring.
    Keychain::clearTable();

    RedisPool pool;
    const test::Settled<RedisValue> pong = ping(pool, connection, saved.store, *TunnelOpener::none());
    EXPECT_EQ(pong.value, RedisValue::simple("PONG")) << pong.errorText().toStdString();
    QFuture<void> closed = pool.closeAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed.isFinished(); }));
    // The server notices a closed socket a little later than the client, hence the wait. The 1
    // left is the fixture's own connection, and it is the baseline for the check after the
    // refusal.
    ASSERT_TRUE(QTest::qWaitFor([&] { return connectedClients(server) == 1; }));

    keyring.stopKeyring();
    // Needed again here: a password still in memory would let the second ping succeed with the
    // keyring gone.
    Keychain::clearTable();
    const test::Settled<RedisValue> refused = ping(pool, connection, saved.store, *TunnelOpener::none());
    EXPECT_EQ(refused.errorText(), QStringLiteral("Could not read the password of keyring-redis from your keyring."));
    EXPECT_EQ(pool.size(), 0);
    EXPECT_EQ(connectedClients(server), 1) << "no connection was opened";
    Keychain::setBackend(nullptr);
}

TEST(RedisEndpoint, AddressesTheSavedServerOrItsHop)
{
    Keychain::setBackend(std::make_shared<MemorySecretBackend>());
    RedisServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    Saved saved;
    FakeTunnels tunnels;
    // The pretend tunnel ends at the real server, so the ping through the hop below gets a real
    // answer.
    tunnels.forwardPort = server.port();

    Connection defaults = saved.redis("defaults", 0);
    defaults.host.clear();
    const test::Settled<RedisEndpoint> plain = test::settle(RedisEndpoint::resolve(defaults, saved.store, tunnels));
    ASSERT_TRUE(plain.value);
    EXPECT_EQ(plain.value->host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(plain.value->port, 6379);

    // A port is 16 bits wide: narrowed without a check, 70000 would become 4464 (70000 - 65536)
    // and reach some other service.
    Connection far = saved.redis("far", 70000);
    EXPECT_EQ(test::settle(RedisEndpoint::resolve(far, saved.store, tunnels)).errorText(),
              QStringLiteral("far has port 70000, which is not a TCP port (1 to 65535)."));

    Connection hop = Connection::make("bastion", ConnectionKind::Ssh);
    saved.store.upsertConnection(hop);
    Connection behind = saved.redis("behind", 6390);
    behind.host = QStringLiteral("cache.internal");
    behind.viaSSH = hop.id;
    const test::Settled<RedisEndpoint> forwarded = test::settle(RedisEndpoint::resolve(behind, saved.store, tunnels));
    ASSERT_TRUE(forwarded.value);
    // The socket goes to the local end of the tunnel, while peerName keeps the saved host.
    EXPECT_EQ(forwarded.value->host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(forwarded.value->port, server.port());
    EXPECT_EQ(forwarded.value->peerName, QStringLiteral("cache.internal")) << "TLS checks the saved name";
    EXPECT_EQ(tunnels.calls, QStringList{"behind via bastion to cache.internal:6390"});
    RedisPool pool;
    // ping resolves again, so the opener is asked a second time; the count of 2 at the end of the
    // test includes this call.
    EXPECT_EQ(ping(pool, behind, saved.store, tunnels).value, RedisValue::simple("PONG"));

    EXPECT_EQ(test::settle(RedisEndpoint::resolve(behind, saved.store, *TunnelOpener::none())).errorText(),
              TunnelOpener::noHopText("behind", "bastion"));

    // direct still carries the id of the deleted hop. resolve no longer finds it in the store and
    // goes straight to the saved host and port, so this one needs the server's real port.
    saved.store.deleteConnection(hop.id);
    Connection direct = saved.redis("direct", server.port());
    direct.viaSSH = hop.id;
    EXPECT_EQ(ping(pool, direct, saved.store, tunnels).value, RedisValue::simple("PONG"));
    EXPECT_EQ(tunnels.calls.size(), 2) << "a deleted hop is not asked for";
    QFuture<void> closed = pool.closeAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed.isFinished(); }));
    Keychain::setBackend(nullptr);
}

TEST(RedisTls, VerifiesTheServerAndNeverFallsBack)
{
    QTemporaryDir folder;
    const test::TestCertificate certificate = test::TestCertificate::make(folder.path());
    ASSERT_TRUE(certificate.isValid());
    RedisServer server;
    QString error;
    // One self-signed certificate is both the server's own and its CA, so a client that trusts
    // this file can verify the server.
    ASSERT_TRUE(server.start({.tlsCertFile = certificate.certificate,
                              .tlsKeyFile = certificate.key,
                              .tlsCaFile = certificate.certificate},
                             &error))
        << error.toStdString();
    const QList<QSslCertificate> ca = QSslCertificate::fromPath(certificate.certificate);
    ASSERT_EQ(ca.size(), 1);

    struct Row {
        const char* name;
        bool tls;
        bool tlsPort;
        bool withCa;
        const char* peerName;
        bool works;
    };
    const Row rows[] = {
        {"tls_with_the_ca", true, true, true, "127.0.0.1", true},
        {"tls_names_the_saved_host", true, true, true, "db.test", true},
        {"tls_without_the_ca", true, true, false, "127.0.0.1", false},
        {"tls_with_another_name", true, true, true, "other.test", false},
        {"tls_against_the_plain_port", true, false, true, "127.0.0.1", false},
        {"plain_against_the_tls_port", false, true, true, "127.0.0.1", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A plain port reads a TLS hello as the start of a command and waits for its end, so that
        // row ends by the connect time-out.
        const auto connectTimeout = row.tls && !row.tlsPort ? 1000ms : 5000ms;
        // The trusted CA belongs to the pool's options and not to the endpoint, so each row needs
        // a pool of its own.
        RedisPool pool(RedisPool::Options{{}, row.withCa ? std::optional(ca) : std::nullopt, connectTimeout, 5000ms});
        RedisEndpoint endpoint;
        endpoint.id = QUuid::createUuid();
        endpoint.name = QStringLiteral("tls-redis");
        endpoint.host = QStringLiteral("127.0.0.1");
        endpoint.port = row.tlsPort ? server.tlsPort() : server.port();
        endpoint.tls = row.tls;
        endpoint.peerName = QString::fromUtf8(row.peerName);
        // Has to follow the last field change, because the signature stands for the endpoint's
        // settings when the pool decides whether a connection still fits.
        endpoint.sign();
        const QStringList words{"PING"};
        const test::Settled<RedisValue> reply = test::settle(pool.run(endpoint, words));
        if (row.works) {
            EXPECT_EQ(reply.value, RedisValue::simple("PONG")) << reply.errorText().toStdString();
        } else {
            // The server would answer an unencrypted PING on its plain port, so a client that fell
            // back to plain after a failed handshake would return PONG here and have no error.
            ASSERT_TRUE(reply.error);
            EXPECT_TRUE(reply.errorText().startsWith(QStringLiteral("Redis at 127.0.0.1:"))) << reply.errorText().toStdString();
        }
        QFuture<void> closed = pool.closeAll();
        ASSERT_TRUE(QTest::qWaitFor([&] { return closed.isFinished(); }));
    }
}

} // namespace
} // namespace tmk
