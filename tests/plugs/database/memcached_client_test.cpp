// The Memcached client against a real memcached, and against scripted listeners for what a real
// one won't do: replies in pieces, silence, a close mid-reply, an oversized reply.
#include "plugs/database/MemcachedClient.h"
#include "CacheTesting.h"
#include "state/Store.h"
#include "support/MemcachedServerFixture.h"
#include "tools/TunnelOpener.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace tmk {
namespace {

using namespace std::chrono_literals;

// A listener that answers each connection with a script: pieces of reply, each written once
// the one before has left and the client had a turn of its event loop.
class ScriptedServer {
public:
    // With no pieces and closeAfter false, the server takes the request and never answers.
    struct Script {
        QList<QByteArray> pieces;
        bool closeAfter = false; // else it stays silent once the pieces are out
    };

    // Port 0 lets the system pick a free port, so several servers can run side by side; port()
    // tells which one it got. The handlers run on the test's own event loop, so replies move only
    // while the test waits.
    explicit ScriptedServer(Script script) : m_script(std::move(script))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so the loop runs until
            // nextPendingConnection returns null. The sockets stay children of m_server and are
            // deleted with it.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++connections;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    received += socket->readAll();
                    // A request can arrive in parts, so the script waits for a closing line end.
                    // m_started is never reset, so a server plays its script once, and later
                    // requests are only collected in received.
                    if (received.endsWith("\r\n") && !m_started) {
                        m_started = true;
                        writePiece(socket, 0);
                    }
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

    QByteArray received;
    int connections = 0;

private:
    // Writes one piece and schedules itself for the next. Three pieces leave at about 0, 20 and 40
    // ms, and the call after the last, at index 3, ends the script.
    void writePiece(QTcpSocket* socket, qsizetype index)
    {
        if (index == m_script.pieces.size()) {
            // disconnectFromHost lets bytes still waiting be written first, so the client gets the
            // last piece before the close.
            if (m_script.closeAfter)
                socket->disconnectFromHost();
            return;
        }
        socket->write(m_script.pieces.at(index));
        // Hands the piece to the system now, so it isn't joined with the next one in Qt's write
        // buffer.
        socket->flush();
        // The socket is the timer's context: if it is deleted first, the call is dropped and never
        // touches a dead socket.
        QTimer::singleShot(20ms, socket, [this, socket, index] { writePiece(socket, index + 1); });
    }

    Script m_script;
    QTcpServer m_server;
    bool m_started = false;
};

// Opens no tunnel. It records what was asked and answers with forwardPort, so a test can send the
// client to any local listener.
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

class MemcachedClientTest : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, so no test runs without its real server.
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
    }

    // Builds a connection to the real server but doesn't put it in store; tests hand it to the
    // client directly.
    Connection saved(const char* name = "mc-1")
    {
        Connection c = Connection::make(QString::fromUtf8(name), ConnectionKind::Memcached);
        c.host = QStringLiteral("127.0.0.1");
        c.port = server.port();
        return c;
    }
    // Without a value only the command line is passed on. Storage commands also need the data
    // block, which goes in value.
    test::Settled<QString> send(const Connection& c, const QString& line, std::optional<QString> value = std::nullopt)
    {
        return test::settle(client.send(c, line, std::move(value)));
    }

    test::MemcachedServer server;
    QTemporaryDir folder;
    // Declared before client, which keeps a pointer to it, so the store is destroyed after the
    // client.
    Store store{Store::Options{folder.path(), {}, nullptr, [] { return std::optional<bool>(false); }}};
    std::shared_ptr<FakeTunnels> tunnels = std::make_shared<FakeTunnels>();
    MemcachedClient client{MemcachedClient::Options{&store, tunnels, 15000ms}};
};

TEST_F(MemcachedClientTest, ReturnsWholeRepliesWithTheirLineEnds)
{
    const Connection c = saved();
    EXPECT_EQ(send(c, "get missing").value, QStringLiteral("END\r\n"));
    EXPECT_EQ(send(c, "set k 0 0 2", "v1").value, QStringLiteral("STORED\r\n"));
    EXPECT_EQ(send(c, "get k").value, QStringLiteral("VALUE k 0 2\r\nv1\r\nEND\r\n"));
    EXPECT_EQ(send(c, "set n 0 0 1", "1").value, QStringLiteral("STORED\r\n"));
    // The server adds to the stored "1": 1 + 41 = 42, and the reply is a bare number with no END
    // line.
    EXPECT_EQ(send(c, "incr n 41").value, QStringLiteral("42\r\n"));
    EXPECT_TRUE(send(c, "version").value.value_or(QString()).startsWith(QStringLiteral("VERSION 1.")));
    // An ERROR line from the server is still a whole reply, so it comes back as the value and not
    // as a failure.
    EXPECT_EQ(send(c, "bogus").value, QStringLiteral("ERROR\r\n"));
}

TEST_F(MemcachedClientTest, ReadsValuesThatLookLikeLastLinesToTheRealEnd)
{
    const Connection c = saved();
    // Each value could pass for the last line of some reply, so only the byte count in the header
    // tells data from the end. "a\r\nEND" counts 6 bytes, line break included.
    for (const char* value : {"42", "END", "STORED", "a\r\nEND", "VERSION 9"}) {
        SCOPED_TRACE(value);
        const QByteArray data(value);
        ASSERT_EQ(send(c, QStringLiteral("set k 0 0 %1").arg(data.size()), QString::fromUtf8(data)).value,
                  QStringLiteral("STORED\r\n"));
        EXPECT_EQ(send(c, "get k").value,
                  QStringLiteral("VALUE k 0 %1\r\n%2\r\nEND\r\n").arg(data.size()).arg(QString::fromUtf8(data)));
    }
}

TEST(MemcachedReply, IsCompleteOnlyAtTheRealEndWhereverThePieceEnds)
{
    struct Row {
        const char* name;
        QByteArray reply;
    };
    // In two_values the second item's 7 bytes are "STORED" plus a lone "\r", followed by the line
    // end that belongs to the protocol. In meta_value the data "EN" equals a meta end word, and no
    // END line follows it.
    const Row rows[] = {
        {"value_42", "VALUE k 0 2\r\n42\r\nEND\r\n"},
        {"value_END", "VALUE k 0 3\r\nEND\r\nEND\r\n"},
        {"two_values", "VALUE a 0 1\r\n1\r\nVALUE b 5 7\r\nSTORED\r\r\nEND\r\n"},
        {"empty_value", "VALUE k 0 0\r\n\r\nEND\r\n"},
        {"stats", "STAT pid 1\r\nSTAT uptime 2\r\nEND\r\n"},
        {"number", "42\r\n"},
        {"version", "VERSION 1.6.18\r\n"},
        {"client_error", "CLIENT_ERROR bad data chunk\r\n"},
        {"meta_value", "VA 2 f0\r\nEN\r\n"},
        {"meta_status", "HD\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(memcachedReplyComplete(row.reply));
        // Tries every shorter prefix, the empty one included. For "42\r\n" these are "", "4", "42"
        // and "42\r"; accepting any of them would cut off a reply that arrives in pieces.
        for (qsizetype cut = 0; cut < row.reply.size(); ++cut)
            EXPECT_FALSE(memcachedReplyComplete(QByteArrayView(row.reply).first(cut))) << "cut at " << cut;
    }
}

TEST_F(MemcachedClientTest, ReadsAReplyInPiecesToItsRealEnd)
{
    // The second script's first piece already ends in an END line, but those 3 bytes are the
    // value. The third splits both the data and the final END.
    const QList<QList<QByteArray>> scripts = {
        {"VALUE k 0 2\r\n", "42\r\n", "END\r\n"},
        {"VALUE k 0 3\r\nEND\r\n", "END\r\n"},
        {"VALUE k 0 2\r\n4", "2\r\nEN", "D\r\n"},
    };
    for (const QList<QByteArray>& pieces : scripts) {
        // The server stays connected after the last piece, so the client has to spot the end
        // itself; waiting for a close would run into the time-out.
        ScriptedServer fake({pieces, false});
        const test::Settled<QString> reply = test::settle(client.exchange("127.0.0.1", fake.port(), "get k\r\n"));
        EXPECT_EQ(reply.value, QString::fromUtf8(pieces.join())) << reply.errorText().toStdString();
        EXPECT_EQ(fake.received, "get k\r\n");
    }
}

TEST_F(MemcachedClientTest, EndsOnSilenceACloseOrTheCap)
{
    // A shorter wait than the fixture's client has, so the silent case ends in 300 ms.
    MemcachedClient quick{MemcachedClient::Options{&store, tunnels, 300ms}};

    ScriptedServer silent({{}, false});
    // The message is a fixed text: it says 15 seconds whatever wait the client was given.
    EXPECT_EQ(test::settle(quick.exchange("127.0.0.1", silent.port(), "get k\r\n")).errorText(),
              QStringLiteral("Memcached did not answer within 15 seconds."));

    // Ten bytes are announced, three arrive and the server closes. What came is returned as the
    // value, with no error.
    ScriptedServer closing({{"VALUE k 0 10\r\nabc"}, true});
    EXPECT_EQ(test::settle(quick.exchange("127.0.0.1", closing.port(), "get k\r\n")).value,
              QStringLiteral("VALUE k 0 10\r\nabc"));

    const QByteArray header = "VALUE k 0 9000000\r\n";
    // Header and filler together make replyCap + 1 bytes, one over the cap. The client must stop
    // there and return what it has, not fail.
    ScriptedServer huge({{header + QByteArray(MemcachedClient::replyCap + 1 - header.size(), 'x')}, false});
    const test::Settled<QString> cut = test::settle(quick.exchange("127.0.0.1", huge.port(), "get k\r\n"));
    ASSERT_TRUE(cut.value) << cut.errorText().toStdString();
    EXPECT_GT(cut.value->size(), MemcachedClient::replyCap);
    EXPECT_TRUE(cut.value->startsWith(QString::fromUtf8(header)));
}

TEST_F(MemcachedClientTest, ATimerDueAfterTheAnswerChangesNothing)
{
    // Both exchanges use this client and run one after the other, so the second 200 ms wait can
    // only end after the first one's would have.
    MemcachedClient quick{MemcachedClient::Options{&store, tunnels, 200ms}};
    ScriptedServer answering({{"END\r\n"}, false});
    EXPECT_EQ(test::settle(quick.exchange("127.0.0.1", answering.port(), "get k\r\n")).value, QStringLiteral("END\r\n"));
    // A second exchange's time-out comes after the first one's would have: the event loop ran
    // past that moment, and the first answer stays as it was.
    ScriptedServer silent({{}, false});
    EXPECT_EQ(test::settle(quick.exchange("127.0.0.1", silent.port(), "get k\r\n")).errorText(),
              MemcachedClient::timeoutText);
}

TEST_F(MemcachedClientTest, ARefusedConnectionFailsAtOnceNamingTheServer)
{
    // Listening and closing again yields a port that was free a moment ago and now has no
    // listener.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 closed = probe.serverPort();
    probe.close();
    Connection c = saved();
    c.port = closed;
    EXPECT_EQ(send(c, "version").errorText(), QStringLiteral("Memcached at 127.0.0.1:%1: Connection refused").arg(closed));
}

TEST_F(MemcachedClientTest, AddressesTheSavedServerOrItsHop)
{
    Connection defaults = Connection::make("mc-defaults", ConnectionKind::Memcached);
    defaults.host.clear();
    defaults.port = 0;
    EXPECT_EQ(test::settle(client.address(defaults)).value, (std::pair<QString, quint16>("127.0.0.1", 11211)));

    Connection farPort = saved("mc-far");
    // 70000 doesn't fit in a quint16 and would wrap to 4464, so the range must be checked before
    // the port is narrowed.
    farPort.port = 70000;
    EXPECT_EQ(send(farPort, "version").errorText(),
              QStringLiteral("mc-far has port 70000, which is not a TCP port (1 to 65535)."));
    Connection tls = saved("mc-tls");
    // The connection is refused with an error rather than quietly sent in plain text. The server
    // behind it would have answered.
    tls.useTLS = true;
    const test::Settled<QString> refused = send(tls, "version");
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->kind(), ToolError::Kind::Failed);
    EXPECT_EQ(refused.errorText(), QStringLiteral("mc-tls asks for TLS, which Tandemark's Memcached client doesn't speak. "
                                                  "Turn TLS off for this connection or reach it through an SSH hop."));

    Connection hop = Connection::make("bastion", ConnectionKind::Ssh);
    // behind carries just the hop's id, so the client can find the hop only if it is in the store.
    store.upsertConnection(hop);
    Connection behind = saved("mc-behind");
    // This name needn't resolve on the test machine: it goes only to the tunnel opener, while the
    // client connects to forwardPort, where the real server listens.
    behind.host = QStringLiteral("cache.internal");
    behind.port = 11311;
    behind.viaSSH = hop.id;
    tunnels->forwardPort = server.port();
    EXPECT_TRUE(send(behind, "version").value.value_or(QString()).startsWith(QStringLiteral("VERSION ")));
    EXPECT_EQ(tunnels->calls, QStringList{"mc-behind via bastion to cache.internal:11311"});

    // viaSSH now points to a hop that no longer exists. The client then goes straight to the saved
    // host and port, and calls keeps its single entry from before.
    store.deleteConnection(hop.id);
    Connection direct = saved("mc-direct");
    direct.viaSSH = hop.id;
    EXPECT_TRUE(send(direct, "version").value.value_or(QString()).startsWith(QStringLiteral("VERSION ")));
    EXPECT_EQ(tunnels->calls.size(), 1) << "a deleted hop is not asked for";
}

TEST(MemcachedItem, TakesExactlyTheAnnouncedBytes)
{
    // The announced 5 bytes are "a", "\r", "\n", "b" and "c", so the line break inside the data
    // must not end it.
    const std::optional<MemcachedItem> item = firstMemcachedItem("VALUE k 3 5\r\na\r\nbc\r\nEND\r\n");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->flags, 3u);
    EXPECT_EQ(item->data, "a\r\nbc");
    EXPECT_TRUE(item->whole);
    EXPECT_FALSE(firstMemcachedItem("END\r\n"));
    // Only 3 of 10 announced bytes are there: an item is still returned, with whole false, unlike
    // a bare END, which gives none.
    EXPECT_FALSE(firstMemcachedItem("VALUE k 0 10\r\nabc")->whole);
}

} // namespace
} // namespace tmk
