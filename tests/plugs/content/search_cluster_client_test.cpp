#include "SearchFixture.h"

#include "support/TestCertificate.h"

#include <QFile>
#include <QProcess>

using tmk::Connection;
using tmk::ConnectionKind;
using tmk::HttpTransport;
using tmk::test::TestHttpServer;
using Client = tmk::SearchClusterClient;

namespace {

// A CA and a server certificate naming only `dns`, signed by it, made by openssl in `dir`.
// Returns the CA's PEM file, or empty with the test failed.
QString makeCertificateFor(const QString& dir, const QString& dns, const QString& tag)
{
    const auto run = [&](QStringList arguments) {
        QProcess p;
        p.setWorkingDirectory(dir);
        p.start(QStringLiteral("openssl"), arguments);
        const bool ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        EXPECT_TRUE(ok) << p.readAllStandardError().toStdString();
        return ok;
    };
    const QString ca = tag + QStringLiteral("-ca"), leaf = tag;
    QFile ext(dir + QLatin1Char('/') + tag + QStringLiteral(".ext"));
    if (!ext.open(QIODevice::WriteOnly))
        return {};
    ext.write("subjectAltName=DNS:" + dns.toUtf8() + "\n");
    ext.close();
    if (!run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Test CA " + tag, "-keyout",
              ca + ".key", "-out", ca + ".pem"})
        || !run({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + dns, "-keyout", leaf + ".key", "-out",
                 leaf + ".csr"})
        || !run({"x509", "-req", "-in", leaf + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key", "-CAcreateserial",
                 "-days", "2", "-extfile", tag + ".ext", "-out", leaf + ".pem"}))
        return {};
    return dir + QLatin1Char('/') + ca + QStringLiteral(".pem");
}

} // namespace

// Named after the type it tests, so the cases read SearchClusterClient.*.
class SearchClusterClient : public tmk::test::SearchFixture {};

TEST_F(SearchClusterClient, AddressOfTheConnection)
{
    const struct {
        QString host;
        qint64 port;
        bool tls;
        Client::Address address;
    } rows[] = {
        {QStringLiteral("https://search.example.com/"), 0, false, {"https", "search.example.com", 9200}},
        {QStringLiteral("http://search.example.com"), 9201, true, {"http", "search.example.com", 9201}},
        {QStringLiteral("search.example.com"), 0, false, {"http", "search.example.com", 9200}},
        {QStringLiteral("search.example.com"), -3, true, {"https", "search.example.com", 9200}},
        {QString(), 0, false, {"http", "127.0.0.1", 9200}},
    };
    for (const auto& row : rows) {
        Connection c = Connection::make(QStringLiteral("c"), ConnectionKind::Elasticsearch);
        c.host = row.host;
        c.port = row.port;
        c.useTLS = row.tls;
        EXPECT_EQ(Client::address(c), row.address) << row.host.toStdString();
    }
}

TEST_F(SearchClusterClient, PathsAndBodies)
{
    const Client c = client();
    const Connection es = cluster();
    const struct {
        const char* method;
        QString path;
        std::optional<QString> body;
        QByteArray target, type, sent;
    } rows[] = {
        {"get", QStringLiteral("_cluster/health"), std::nullopt, "/_cluster/health", {}, {}},
        {"POST", QStringLiteral("/_bulk"), QStringLiteral("{\"index\":{}}\n{\"a\":1}"), "/_bulk", "application/x-ndjson",
         "{\"index\":{}}\n{\"a\":1}\n"},
        {"POST", QStringLiteral("/orders/_bulk?refresh=true"), QStringLiteral("{}\n"), "/orders/_bulk?refresh=true",
         "application/x-ndjson", "{}\n"},
        {"PUT", QStringLiteral("/orders/_doc/1"), QStringLiteral("{\"a\":1}"), "/orders/_doc/1", "application/json",
         "{\"a\":1}"},
        {"POST", QStringLiteral("/orders/_doc/2"), QString(), "/orders/_doc/2", {}, {}},
        {"GET", QStringLiteral("/_cat/indices?v&s=index"), std::nullopt, "/_cat/indices?v&s=index", {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        const auto answer = send(c, es, QString::fromLatin1(row.method), row.path, row.body);
        ASSERT_TRUE(answer.value) << answer.error.toStdString();
        const auto& r = fake.requests().last();
        EXPECT_EQ(r.method, QByteArray(row.method).toUpper());
        EXPECT_EQ(r.target, row.target);
        EXPECT_EQ(r.header("Content-Type"), row.type);
        EXPECT_EQ(r.hasHeader("Content-Type"), !row.type.isEmpty());
        EXPECT_EQ(r.body, row.sent);
    }
    const qsizetype before = fake.requests().size();
    EXPECT_EQ(send(c, es, QStringLiteral("GET"), QStringLiteral("/a b")).error, QStringLiteral("Bad path /a b."));
    EXPECT_EQ(fake.requests().size(), before);
}

TEST_F(SearchClusterClient, AuthorizationFromUserAndSecret)
{
    const struct {
        const char* name;
        QString user;
        std::optional<QString> secret;
        QByteArray authorization; // empty: none
    } rows[] = {
        {"basic", QStringLiteral("elastic"), QStringLiteral("pa:ss w\u00f6rd"),
         "Basic " + QByteArray("elastic:pa:ss w\xc3\xb6rd").toBase64()},
        {"basic with an empty secret", QStringLiteral("elastic"), QString(), "Basic " + QByteArray("elastic:").toBase64()},
        {"api key", QString(), QStringLiteral("a2V5OnZhbHVl"), "ApiKey a2V5OnZhbHVl"},
        {"user without a secret", QStringLiteral("elastic"), std::nullopt, {}},
        {"no user, empty secret", QString(), QString(), {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto answer = send(client(), cluster(row.user, row.secret), QStringLiteral("GET"), QStringLiteral("/"));
        ASSERT_TRUE(answer.value) << answer.error.toStdString();
        EXPECT_EQ(fake.requests().last().header("Authorization"), row.authorization);
        EXPECT_EQ(fake.requests().last().hasHeader("Authorization"), !row.authorization.isEmpty());
    }

    // A keyring that cannot be read stops the call: it must not go out as if there were no secret.
    const Connection locked = cluster(QStringLiteral("elastic"));
    const qsizetype sent = fake.requests().size();
    secrets->setLookupError(QStringLiteral("the keyring is locked"));
    EXPECT_EQ(send(client(), locked, QStringLiteral("GET"), QStringLiteral("/")).error,
              QStringLiteral("Could not read the secret of logs-cluster from your keyring."));
    EXPECT_EQ(fake.requests().size(), sent);
}

TEST_F(SearchClusterClient, AnswersComeBackAsText)
{
    const struct {
        const char* name;
        int status;
        QByteArray body;
        QString text;
    } rows[] = {
        {"object", 200, R"({"version":{"number":"8.1.0"},"count":12345678901234567,"path":"a/b"})",
         "{\n  \"count\" : 12345678901234567,\n  \"path\" : \"a/b\",\n  \"version\" : {\n    \"number\" : \"8.1.0\"\n  }\n}"},
        {"array", 200, R"([1,{"b":2,"a":1}])", "[\n  1,\n  {\n    \"a\" : 1,\n    \"b\" : 2\n  }\n]"},
        {"cat table", 200, "health status index\ngreen  open   logs\n", "health status index\ngreen  open   logs\n"},
        {"html", 502, "<html><body>bad gateway</body></html>", "<html><body>bad gateway</body></html>"},
        {"scalar", 200, "42", "42"},
        {"empty", 200, "", ""},
        {"not found", 404, R"({"error":{"type":"index_not_found_exception"},"status":404})",
         "{\n  \"error\" : {\n    \"type\" : \"index_not_found_exception\"\n  },\n  \"status\" : 404\n}"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fake.setScript([&row](const TestHttpServer::Recorded&) { return TestHttpServer::answer(row.status, row.body); });
        const auto answer = send(client(), cluster(), QStringLiteral("GET"), QStringLiteral("/"));
        ASSERT_TRUE(answer.value) << answer.error.toStdString();
        EXPECT_EQ(answer.value->status, row.status);
        EXPECT_EQ(answer.value->text, row.text) << answer.value->text.toStdString();
    }
}

TEST_F(SearchClusterClient, RedirectsAreNotFollowedAndSilenceTimesOut)
{
    TestHttpServer elsewhere;
    ASSERT_TRUE(elsewhere.start());
    fake.setScript([&](const TestHttpServer::Recorded&) {
        TestHttpServer::Answer a = TestHttpServer::answer(302);
        a.headers.append({"Location", (elsewhere.url() + QStringLiteral("/stolen")).toUtf8()});
        return a;
    });
    const auto redirected = send(client(), cluster(QStringLiteral("elastic"), QStringLiteral("secret")),
                                 QStringLiteral("GET"), QStringLiteral("/"));
    ASSERT_TRUE(redirected.value) << redirected.error.toStdString();
    EXPECT_EQ(redirected.value->status, 302);
    EXPECT_TRUE(elsewhere.requests().isEmpty());

    fake.setScript([](const TestHttpServer::Recorded&) {
        TestHttpServer::Answer a;
        a.silent = true;
        return a;
    });
    const auto silent = send(client(false, 300), cluster(), QStringLiteral("GET"), QStringLiteral("/"));
    EXPECT_FALSE(silent.value);
    EXPECT_EQ(silent.error, QStringLiteral("Operation canceled"));
}

TEST_F(SearchClusterClient, UntrustedCertificatesOnlyWhenChosen)
{
    const tmk::test::TestCertificate certificate = tmk::test::TestCertificate::make(folder.path());
    ASSERT_TRUE(certificate.isValid());
    TestHttpServer tls;
    ASSERT_TRUE(tls.useTls(certificate.certificate, certificate.key));
    ASSERT_TRUE(tls.start());
    Connection es = cluster();
    es.port = tls.port();
    es.useTLS = true;

    const auto refused = send(client(), es, QStringLiteral("GET"), QStringLiteral("/"));
    EXPECT_FALSE(refused.value);
    EXPECT_FALSE(refused.error.isEmpty());
    EXPECT_TRUE(tls.requests().isEmpty());

    const auto accepted = send(client(true), es, QStringLiteral("GET"), QStringLiteral("/"));
    ASSERT_TRUE(accepted.value) << accepted.error.toStdString();
    EXPECT_EQ(accepted.value->status, 200);
    EXPECT_EQ(tls.requests().size(), 1);
}

TEST_F(SearchClusterClient, ThroughAnSshHop)
{
    Connection hop = Connection::make(QStringLiteral("bastion"), ConnectionKind::Ssh);
    store.upsertConnection(hop);
    Connection es = cluster();
    es.host = QStringLiteral("search.internal");
    es.port = 0;
    es.viaSSH = hop.id;
    store.upsertConnection(es);

    const auto through = send(client(), es, QStringLiteral("GET"), QStringLiteral("/_cluster/health"));
    ASSERT_TRUE(through.value) << through.error.toStdString();
    EXPECT_EQ(tunnels->calls, QStringList{QStringLiteral("logs-cluster via bastion to search.internal:9200")});
    EXPECT_EQ(fake.requests().last().header("Host"), QStringLiteral("127.0.0.1:%1").arg(fake.port()).toUtf8());

    // A hop that is gone: straight to the saved address.
    Connection direct = cluster();
    direct.viaSSH = QUuid::createUuid();
    tunnels->calls.clear();
    const auto straight = send(client(), direct, QStringLiteral("GET"), QStringLiteral("/"));
    ASSERT_TRUE(straight.value) << straight.error.toStdString();
    EXPECT_TRUE(tunnels->calls.isEmpty());

    // TLS through the tunnel checks the certificate against the saved host, not 127.0.0.1.
    for (const auto& [name, works] : {std::pair{QStringLiteral("localhost"), true},
                                      std::pair{QStringLiteral("other.test"), false}}) {
        SCOPED_TRACE(name.toStdString());
        const QString tag = name == QLatin1String("localhost") ? QStringLiteral("local") : QStringLiteral("other");
        const QString ca = makeCertificateFor(folder.path(), name, tag);
        ASSERT_FALSE(ca.isEmpty());
        TestHttpServer tls;
        ASSERT_TRUE(tls.useTls(folder.filePath(tag + QStringLiteral(".pem")), folder.filePath(tag + QStringLiteral(".key"))));
        ASSERT_TRUE(tls.start());
        QFile caFile(ca);
        ASSERT_TRUE(caFile.open(QIODevice::ReadOnly));
        HttpTransport trusting({QSslCertificate::fromData(caFile.readAll())});
        Connection secured = es;
        secured.host = QStringLiteral("localhost");
        secured.useTLS = true;
        tunnels->localPort = tls.port();
        const Client c({&store, &trusting, tunnels, 60000, false});
        const auto answer = send(c, secured, QStringLiteral("GET"), QStringLiteral("/"));
        EXPECT_EQ(bool(answer.value), works) << answer.error.toStdString();
        EXPECT_EQ(tls.requests().size(), works ? 1 : 0);
    }
}

TEST_F(SearchClusterClient, AnAnswerPastTheCapIsRefusedUnread)
{
    const Connection es = cluster();
    const QString tooLarge = Client::answerTooLargeText(QStringLiteral("logs-cluster"), 1000);
    EXPECT_EQ(tooLarge, QStringLiteral("logs-cluster answered with more than 1 KB, which Tandemark doesn't read. Ask "
                                       "for less: fewer hits, fewer fields or a narrower query."));
    const struct {
        qint64 size;
        bool read;
    } rows[] = {{999, true}, {1000, true}, {1001, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.size);
        fake.setScript([&row](const TestHttpServer::Recorded&) {
            return TestHttpServer::answer(200, QByteArray(row.size, 'a'), "text/plain");
        });
        Client::Options options{&store, &transport, tunnels, 60000, false};
        options.maxAnswerBytes = 1000;
        const auto answer = send(Client(options), es, QStringLiteral("GET"), QStringLiteral("/_cat/indices"));
        EXPECT_EQ(bool(answer.value), row.read);
        if (answer.value)
            EXPECT_EQ(answer.value->text.size(), row.size);
        else
            EXPECT_EQ(answer.error, tooLarge);
    }

    // At the real cap, 64 MB. With its length announced it is dropped at once, the connection
    // closed long before the cluster has sent it. Sent chunked, it is refused the same way; Qt's
    // reader does not hold back on a chunked body, so how much passed is not asserted.
    for (const bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "announced");
        TestHttpServer stream([chunked](const TestHttpServer::Recorded&) {
            TestHttpServer::Answer a = TestHttpServer::answer(200);
            a.streamedSize = 64LL * 1000 * 1000;
            a.chunked = chunked;
            return a;
        });
        ASSERT_TRUE(stream.start());
        Connection big = es;
        big.port = stream.port();
        const auto huge = send(client(), big, QStringLiteral("POST"), QStringLiteral("/logs/_search"), QStringLiteral("{}"));
        EXPECT_FALSE(huge.value);
        EXPECT_EQ(huge.error, Client::answerTooLargeText(QStringLiteral("logs-cluster"), Client::defaultMaxAnswerBytes));
        if (!chunked) {
            ASSERT_TRUE(stream.waitForStreamClosed());
            EXPECT_LT(stream.streamedWhenClosed(), 4'000'000);
        }
    }
}

TEST_F(SearchClusterClient, AHeadAnswersAtOnceWhateverItsLength)
{
    // The Content-Length of a HEAD is that of a body it never has: neither waited for nor capped.
    const Connection es = cluster();
    fake.setScript([](const TestHttpServer::Recorded&) {
        TestHttpServer::Answer a = TestHttpServer::answer(200);
        a.headers.append({QByteArray("Content-Length"), QByteArray("5000")});
        return a;
    });
    // A short idle time-out, so a client waiting for that body fails here instead of hanging.
    Client::Options small{&store, &transport, tunnels, 5000, false};
    small.maxAnswerBytes = 1000;
    const auto head = send(Client(small), es, QStringLiteral("HEAD"), QStringLiteral("/logs"));
    ASSERT_TRUE(head.value) << head.error.toStdString();
    EXPECT_EQ(head.value->status, 200);
    EXPECT_TRUE(head.value->text.isEmpty());
}
