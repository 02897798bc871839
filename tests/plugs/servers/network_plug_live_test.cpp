// The network plug's checks against real programs and servers on loopback: dig against a test
// resolver, a TCP probe, openssl s_server, a scripted HTTP server, whois against a canned
// server, and ping to 127.0.0.1.
#include "plugs/servers/NetworkPlug.h"

#include "support/ChildProcess.h"
#include "support/DnsResolverFixture.h"
#include "support/QtPrint.h"
#include "support/TaskWait.h"
#include "support/TestCertificate.h"
#include "support/TestHttpServer.h"
#include "support/WhoisServer.h"
#include "tools/ToolError.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace tmk;
using namespace std::chrono_literals;
using test::TestHttpServer;

// Drives the plug's tools through prepare and run against programs and servers on this machine, so
// the texts come from real answers, refusals and silence. Each test sets up its own server, points
// the tool at it by port or by environment variable, and compares the text. Values that vary, such
// as times and certificate names, are checked only by the words around them. Environment changes
// must be in place before the tool runs, because the child program inherits them when it starts.
quint16 freePort()
{
    QTcpServer probe;
    // Port 0 lets the system choose an unused port.
    probe.listen(QHostAddress::LocalHost, 0);
    // The probe stops listening as the function returns, so connections to this port are refused
    // until something else listens there.
    return probe.serverPort();
}

// Sets an environment variable for the test's children and puts the old value back.
class ScopedEnv {
public:
    // The initializers read the old state before the body overwrites it. Whether the variable was
    // set is kept apart from its value, because qgetenv gives an empty array for an unset variable
    // as well as for an empty one.
    ScopedEnv(const char* name, const QByteArray& value) : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

class NetworkPlugLive : public ::testing::Test {
protected:
    QString run(const QString& tool, const QJsonObject& args)
    {
        Prepared prepared = test::waitForTask(plug.prepare(tool, args, MCPClient{}));
        return test::waitForTask(prepared.run(ToolContext{})).result.text;
    }
    // An unexpected success comes back as "no failure: " and the tool's text, so a failing
    // comparison shows what the tool answered.
    QString failure(const QString& tool, const QJsonObject& args)
    {
        try {
            return "no failure: " + run(tool, args);
        } catch (const ToolError& e) {
            return e.description();
        }
    }

    // The first option is the port probe's time limit in seconds; the silent port's text, "within
    // 1 seconds", depends on it.
    NetworkPlug plug{NetworkPlug::Options{1, 30, {}}};
};

TEST_F(NetworkPlugLive, DigAsksTheTestResolver)
{
    test::DnsResolver resolver;
    QString error;
    ASSERT_TRUE(resolver.start(&error)) << error.toStdString();
    // dig reads its .digrc from HOME, so HOME must point to the resolver's folder before the first
    // lookup. The old value returns when the test ends.
    ScopedEnv home("HOME", resolver.home().toUtf8());
    struct Row {
        QString name;
        QString type;
        QString expected;
    };
    // The tabs are dig's own column padding: the 15 characters of "tandemark.test." need two tabs
    // to reach column 24, the 19 of "web.tandemark.test." only one. A lowercase type works like an
    // uppercase one, and a name without records gives a sentence, not an error.
    const QList<Row> rows{
        {"web.tandemark.test", "A", "web.tandemark.test.\t0\tIN\tA\t127.0.0.1\n"},
        {"web.tandemark.test", "aaaa", "web.tandemark.test.\t0\tIN\tAAAA\t::1\n"},
        {"tandemark.test", "MX", "tandemark.test.\t\t0\tIN\tMX\t10 mail.tandemark.test.\n"},
        {"tandemark.test", "TXT", "tandemark.test.\t\t0\tIN\tTXT\t\"v=spf1 -all\"\n"},
        {"www.tandemark.test", "CNAME", "www.tandemark.test.\t0\tIN\tCNAME\tweb.tandemark.test.\n"},
        {"nothing.tandemark.test", "A", "No A records for nothing.tandemark.test."},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(run("net_dns", {{"name", row.name}, {"type", row.type}}), row.expected) << row.name.toStdString() << row.type.toStdString();
        EXPECT_EQ(run("net_dns", {{"name", row.name}, {"type", row.type}, {"server", "127.0.0.1"}}), row.expected) << row.name.toStdString();
    }
}

TEST_F(NetworkPlugLive, PortsReadOpenClosedOrSilent)
{
    QTcpServer listener;
    // Nothing here accepts the connection. The system completes the handshake for a listening
    // socket by itself, and that is enough for the port to count as open.
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    const QString open = run("net_port", {{"host", "127.0.0.1"}, {"port", listener.serverPort()}});
    EXPECT_TRUE(open.startsWith("Open: 127.0.0.1:" + QString::number(listener.serverPort()) + " answered in ")) << open.toStdString();
    EXPECT_TRUE(open.endsWith(" ms.")) << open.toStdString();

    const quint16 closed = freePort();
    EXPECT_EQ(run("net_port", {{"host", "127.0.0.1"}, {"port", closed}}),
              "Closed: 127.0.0.1:" + QString::number(closed) + " (Connection refused).");

    // A listener that never accepts, its queue full: the next handshake gets no answer.
    const int full = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(full, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // On Linux a backlog of 0 still has room for one finished connection. The waiting socket below
    // takes it, and later handshakes are dropped without a reply.
    ASSERT_EQ(::listen(full, 0), 0);
    // The address was bound with port 0, so the port that the system chose is read back here, in
    // network byte order.
    socklen_t length = sizeof address;
    ::getsockname(full, reinterpret_cast<sockaddr*>(&address), &length);
    const quint16 port = ntohs(address.sin_port);
    QTcpSocket waiting;
    waiting.connectToHost(QHostAddress::LocalHost, port);
    // The queue is full only once this connection stands, so the probe must not start earlier. The
    // socket also has to stay open until the probe is over.
    ASSERT_TRUE(waiting.waitForConnected(5000));
    EXPECT_EQ(run("net_port", {{"host", "127.0.0.1"}, {"port", port}}),
              "No answer from 127.0.0.1:" + QString::number(port) + " within 1 seconds (filtered or down).");
    ::close(full);
}

// Runs openssl s_server with a newly made certificate on a free loopback port. start gives false
// if the certificate, the program or its readiness fails; the destructor asks the process to end
// and waits up to five seconds for it.
class SslServer {
public:
    bool start(const QString& folder)
    {
        certificate = test::TestCertificate::make(folder);
        if (!certificate.isValid())
            return false;
        port = freePort();
        // With -naccept the server ends by itself after 100 connections, far more than a test
        // makes.
        const QStringList arguments{"s_server", "-accept", "127.0.0.1:" + QString::number(port), "-cert", certificate.certificate,
                                    "-key", certificate.key, "-naccept", "100"};
        test::ChildProcess::Options options;
        options.endWithParent = true;
        if (!child.start("/usr/bin/openssl", arguments, options))
            return false;
        // s_server prints ACCEPT once it is listening. A connection made before that would be
        // refused.
        return child.readUntil([](const QByteArray& out) { return out.contains("ACCEPT"); }, 10s);
    }
    ~SslServer()
    {
        child.signal(SIGTERM);
        child.wait(5s);
    }

    test::TestCertificate certificate;
    quint16 port = 0;
    test::ChildProcess child;
};

TEST_F(NetworkPlugLive, CertificatesAreReadFromTheServer)
{
    QTemporaryDir folder;
    SslServer server;
    ASSERT_TRUE(server.start(folder.path()));
    const QString text = run("net_ssl", {{"host", "127.0.0.1"}, {"port", server.port}});
    const QStringList lines = text.split('\n');
    // Five lines, each ending in a newline, split into six parts, the last of them empty.
    ASSERT_EQ(lines.size(), 6) << text.toStdString();
    EXPECT_TRUE(lines[0].startsWith("subject=")) << text.toStdString();
    EXPECT_TRUE(lines[1].startsWith("issuer=")) << text.toStdString();
    EXPECT_TRUE(lines[2].startsWith("notBefore=")) << text.toStdString();
    EXPECT_TRUE(lines[3].startsWith("notAfter=")) << text.toStdString();
    EXPECT_TRUE(lines[4].startsWith("Days left: ")) << text.toStdString();
    // "Days left: " is 11 characters long, so the number starts at index 11. Text that is no
    // number converts to 0 and fails here too.
    EXPECT_GT(lines[4].mid(11).toInt(), 0);
    EXPECT_EQ(lines[5], "");

    // A listener that closes every connection at once gives no certificate.
    QTcpServer closer;
    ASSERT_TRUE(closer.listen(QHostAddress::LocalHost, 0));
    // Runs while the tool call below waits, since that is when this thread handles events. One
    // signal may stand for several connections, hence the loop.
    QObject::connect(&closer, &QTcpServer::newConnection, [&closer] {
        while (QTcpSocket* socket = closer.nextPendingConnection()) {
            socket->abort();
            socket->deleteLater();
        }
    });
    EXPECT_EQ(run("net_ssl", {{"host", "127.0.0.1"}, {"port", closer.serverPort()}}),
              "Could not read a certificate from 127.0.0.1:" + QString::number(closer.serverPort()) + ".");
}

TEST_F(NetworkPlugLive, UrlsShowStatusRedirectsAndSortedHeaders)
{
    // /hop1 leads to /hop2 and that to /end, which gets the plain five-byte answer like any other
    // path not named here.
    TestHttpServer server([](const TestHttpServer::Recorded& request) {
        TestHttpServer::Answer answer;
        if (request.target == "/hop1") {
            answer.status = 301;
            answer.headers = {{"Location", "/hop2"}};
        } else if (request.target == "/hop2") {
            answer.status = 302;
            answer.headers = {{"Location", "/end"}};
        } else if (request.target == "/big") {
            answer.streamedSize = 20 * 1000 * 1000;
        } else {
            answer = TestHttpServer::answer(200, "hello", "text/plain");
            // Added in the opposite order to the one expected below, so the order in the output
            // must come from the plug's sorting, which puts uppercase names before lowercase ones.
            answer.headers.append(qMakePair(QByteArray("a-low"), QByteArray("1")));
            answer.headers.append(qMakePair(QByteArray("Z-Up"), QByteArray("2")));
        }
        return answer;
    });
    ASSERT_TRUE(server.start());
    const QString base = server.url();
    const QString text = run("net_http", {{"url", base + "/hop1"}});
    const QStringList lines = text.split('\n');
    ASSERT_GE(lines.size(), 2) << text.toStdString();
    EXPECT_TRUE(lines[0].startsWith("HTTP 200 in ")) << text.toStdString();
    EXPECT_TRUE(lines[0].endsWith(" ms \u00b7 5 bytes")) << text.toStdString();
    // The server sends relative locations; the text shows each status with the full address it led
    // to.
    EXPECT_EQ(lines[1], "Redirects: 301 " + base + "/hop2 \u2192 302 " + base + "/end");
    const qsizetype up = lines.indexOf("Z-Up: 2");
    const qsizetype low = lines.indexOf("a-low: 1");
    // indexOf gives -1 for a line that isn't there, so this also fails when either header is
    // missing. Being past index 1 puts the headers below the status and redirect lines.
    EXPECT_TRUE(up > 1 && low > up) << text.toStdString();
    EXPECT_TRUE(lines.contains("Content-Type: text/plain")) << text.toStdString();

    // Forgets the requests of the redirect chain, so that exactly one is counted below.
    server.clear();
    run("net_http", {{"url", base + "/end"}, {"method", "head"}});
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].method, "HEAD");

    const QString big = run("net_http", {{"url", base + "/big"}});
    EXPECT_TRUE(big.section('\n', 0, 0).endsWith(" ms \u00b7 20000000 bytes")) << big.toStdString();

    const quint16 refused = freePort();
    // A refused connection is an error with the bare reason, unlike an HTTP status, which would be
    // a normal result.
    EXPECT_EQ(failure("net_http", {{"url", "http://127.0.0.1:" + QString::number(refused) + "/"}}), "Connection refused");
}

TEST_F(NetworkPlugLive, HttpsToAnUntrustedCertificateFails)
{
    QTemporaryDir folder;
    SslServer server;
    ASSERT_TRUE(server.start(folder.path()));
    const QString error = failure("net_http", {{"url", "https://127.0.0.1:" + QString::number(server.port) + "/"}});
    EXPECT_FALSE(error.startsWith("no failure")) << error.toStdString();
    // The wording comes from the TLS library, so either term will do.
    EXPECT_TRUE(error.contains("certificate", Qt::CaseInsensitive) || error.contains("SSL", Qt::CaseInsensitive)) << error.toStdString();
}

TEST_F(NetworkPlugLive, WhoisDropsCommentsAndSaysWhenNothingCame)
{
    // Two comment lines and a blank one come first. As the 80 kept lines run from Field 0 to Field
    // 79, dropped lines don't count towards the limit.
    QByteArray canned = "% header\n# note\n\n";
    for (int i = 0; i < 120; ++i)
        canned += "Field " + QByteArray::number(i) + ": value\n";
    test::WhoisServer server(canned);
    ASSERT_TRUE(server.start());
    {
        // whois takes extra options from this variable, which sends the query to the canned server
        // although the tool's arguments name no server. The block ends before the variable is set
        // again for the refused port.
        ScopedEnv options("WHOIS_OPTIONS", server.options());
        const QString text = run("net_whois", {{"domain", "example.test"}});
        EXPECT_EQ(server.queries(), 1);
        EXPECT_TRUE(text.startsWith("Field 0: value\nField 1: value\n")) << text.toStdString();
        EXPECT_EQ(text.split('\n').size(), 80);
        EXPECT_TRUE(text.endsWith("Field 79: value"));
    }
    const quint16 refused = freePort();
    ScopedEnv options("WHOIS_OPTIONS", "-h 127.0.0.1 -p " + QByteArray::number(refused) + " --no-recursion");
    const QString text = run("net_whois", {{"domain", "example.test"}});
    // The reason in the brackets is the program's own wording, so only the text around it is
    // checked.
    EXPECT_TRUE(text.startsWith("No WHOIS answer for example.test (")) << text.toStdString();
    EXPECT_TRUE(text.endsWith(").")) << text.toStdString();
}

TEST_F(NetworkPlugLive, PingReachesLoopback)
{
    const QString text = run("net_ping", {{"host", "127.0.0.1"}, {"count", 2}});
    EXPECT_TRUE(text.contains("2 packets transmitted")) << text.toStdString();
}

} // namespace
