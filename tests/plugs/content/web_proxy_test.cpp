#include "WebFixture.h"
#include "support/TestHttpServer.h"

#include "plugs/content/WebProxy.h"

#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

using namespace tmk;
using namespace tmk::test;

namespace {

// The SOCKS5 address of a host: a name, or an IPv4 or IPv6 literal as the browser may send it.
QByteArray socksAddress(const QString& host)
{
    const QHostAddress literal(host);
    if (literal.protocol() == QAbstractSocket::IPv4Protocol) {
        QByteArray out("\x01", 1);
        out.resize(5);
        qToBigEndian(literal.toIPv4Address(), out.data() + 1);
        return out;
    }
    if (literal.protocol() == QAbstractSocket::IPv6Protocol) {
        const Q_IPV6ADDR bytes = literal.toIPv6Address();
        return QByteArray("\x04", 1) + QByteArray(reinterpret_cast<const char*>(bytes.c), 16);
    }
    const QByteArray name = host.toLatin1();
    return QByteArray("\x03", 1) + char(name.size()) + name;
}

struct Exchange {
    QByteArray greeting; // the proxy's choice of method
    int code = -1;       // its answer to the connect request
    QByteArray through;  // what came back through the tunnel
};

} // namespace

class WebProxyTest : public WebFixture {
protected:
    void SetUp() override
    {
        WebFixture::SetUp();
        saveConnection(QStringLiteral("pages.test"));
        resolver->set(QStringLiteral("pages.test"), QList<QHostAddress>{QHostAddress(QStringLiteral("127.0.0.1"))});
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(other.start(QHostAddress(QStringLiteral("127.0.0.2"))));
        ASSERT_TRUE(proxy.listen());
    }

    // A connect request for host and port, and an HTTP request sent right after it, before the
    // answer: what the proxy said, and what came back until the tunnel closed or the whole
    // answer came.
    Exchange connectThrough(const QString& host, quint16 port, QByteArray methods = QByteArray(1, '\0'))
    {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, proxy.port());
        QByteArray portBytes(2, '\0');
        qToBigEndian(port, portBytes.data());
        client.write(QByteArray("\x05", 1) + char(methods.size()) + methods);
        client.write(QByteArray("\x05\x01\x00", 3) + socksAddress(host) + portBytes);
        client.write("GET /page HTTP/1.1\r\nHost: " + host.toLatin1() + "\r\n\r\n");
        QByteArray received;
        const bool ended = QTest::qWaitFor(
            [&] {
                received += client.readAll();
                const qsizetype head = received.indexOf("\r\n\r\n", 12);
                return client.state() == QAbstractSocket::UnconnectedState
                       || (head > 0 && received.size() - head - 4 >= streamed);
            },
            20000);
        EXPECT_TRUE(ended) << "the tunnel neither closed nor brought the whole answer";
        received += client.readAll();
        Exchange out;
        out.greeting = received.left(2);
        if (received.size() >= 12) {
            out.code = quint8(received[3]);
            out.through = received.mid(12);
        }
        return out;
    }

    static constexpr qint64 streamed = 3'000'000;
    TestHttpServer server{[](const TestHttpServer::Recorded&) {
        TestHttpServer::Answer a = TestHttpServer::answer(200, {}, "text/plain");
        a.streamedSize = streamed;
        return a;
    }};
    TestHttpServer other;
    WebAddressPolicy policy{resolver, [this] { return store.connections(); }};
    WebProxy proxy{[this](QString host) { return policy.judge(host); }};
};

TEST_F(WebProxyTest, EachConnectionIsJudgedAndGoesToTheCheckedAddress)
{
    struct Row {
        const char* host;
        bool toOther; // the port of the 127.0.0.2 server in place of 127.0.0.1's
        int code;
    };
    const Row rows[] = {
        {"pages.test", false, 0x00},   // named by a saved connection, resolved by our lookup
        {"127.0.0.1", false, 0x02},    // loopback that no connection names, however it is sent
        {"localhost", false, 0x02},
        {"a.localhost", false, 0x02},
        {"::1", false, 0x02},
        {"::ffff:127.0.0.1", false, 0x02},
        {"2130706433", false, 0x02},
        {"127.0.0.2", true, 0x02},
        {"nowhere.test", false, 0x04}, // our lookup finds nothing
    };
    for (const Row& row : rows) {
        const QString host = QString::fromLatin1(row.host);
        server.clear();
        const Exchange out = connectThrough(host, row.toOther ? other.port() : server.port());
        EXPECT_EQ(out.greeting, QByteArray("\x05\x00", 2)) << row.host;
        EXPECT_EQ(out.code, row.code) << row.host;
        if (row.code == 0) {
            ASSERT_EQ(server.requests().size(), 1) << row.host;
            EXPECT_EQ(server.requests()[0].header("Host"), "pages.test");
            EXPECT_TRUE(out.through.startsWith("HTTP/1.1 200"));
            EXPECT_TRUE(out.through.endsWith(QByteArray(100000, 'x'))) << "the whole body came through";
            EXPECT_GE(out.through.size(), streamed);
        } else {
            EXPECT_TRUE(server.requests().isEmpty()) << row.host;
            EXPECT_TRUE(out.through.isEmpty()) << row.host;
        }
    }
    EXPECT_TRUE(other.requests().isEmpty());
    EXPECT_EQ(resolver->asked, (QStringList{"pages.test", "nowhere.test"})) << "literals need no lookup";
}

TEST_F(WebProxyTest, OnlyPlainConnectRequestsAreServed)
{
    // A client that offers only a password login is turned away.
    const Exchange login = connectThrough(QStringLiteral("pages.test"), server.port(), QByteArray("\x02", 1));
    EXPECT_EQ(login.greeting, QByteArray("\x05\xff", 2));
    EXPECT_EQ(login.code, -1);

    // BIND (2) and UDP ASSOCIATE (3) are not commands this proxy takes.
    for (const char command : {'\x02', '\x03'}) {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, proxy.port());
        client.write(QByteArray("\x05\x01\x00", 3));
        client.write(QByteArray("\x05", 1) + command + QByteArray("\x00", 1) + socksAddress(QStringLiteral("pages.test"))
                     + QByteArray("\x00\x50", 2));
        QByteArray received;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                received += client.readAll();
                return client.state() == QAbstractSocket::UnconnectedState;
            },
            20000));
        EXPECT_EQ(received.size(), 12);
        EXPECT_EQ(received.mid(2, 2), QByteArray("\x05\x07", 2)) << int(command);
    }
    EXPECT_TRUE(server.requests().isEmpty());
}
