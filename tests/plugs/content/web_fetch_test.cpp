/*
 * Checks how a web page is fetched and turned into a title and text. The plain tests call
 * extractText and decodeEntities directly, and the last one compares extractText on random pages
 * with referenceExtract, the same steps written as regular expressions. The fixtures run WebFetch
 * against local servers: the script picks each answer, the resolver says where a name points, and
 * the saved connections say which private hosts are admitted. A test sets these up before it
 * fetches, then checks the page and also which requests reached a server.
 */
#include "WebFixture.h"
#include "support/FreePort.h"
#include "support/TestHttpServer.h"

#include "plugs/content/HtmlText.h"
#include "plugs/content/WebFetch.h"

#include "platform/Graphemes.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QNetworkProxy>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>

#include <random>

using namespace tmk;
using namespace tmk::test;

namespace {

QByteArray pdfBytes(const QString& title, const QString& text)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope destroys the painter first and the writer second, and the PDF is
        // complete in the buffer only after that. Reading the data while the writer lives would
        // give an unfinished file.
        QPdfWriter writer(&buffer);
        // Without a title the fetched page falls back to the last part of its URL path, which the
        // untitled case relies on.
        if (!title.isEmpty())
            writer.setTitle(title);
        QPainter painter(&writer);
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
        painter.drawText(QPointF(100, 300), text);
    }
    return buffer.data();
}

TestHttpServer::Answer redirect(const QByteArray& location, int status = 302)
{
    TestHttpServer::Answer a = TestHttpServer::answer(status);
    a.headers.append({QByteArray("Location"), location});
    return a;
}

} // namespace

TEST(WebFetch, ExtractTextRewritesAPageInItsFixedOrder)
{
    // The content of main or article replaces the whole page only from 501 characters on. With 600
    // the text around the article is dropped; with 400, in the row after it, the trailing x stays.
    // The nav goes in both, since it is removed on its own.
    const QString filler(600, QLatin1Char('w'));
    struct Row {
        QString html;
        QString title;
        QString text;
    };
    // Elements such as script are removed with their content only when they stand on one line;
    // with line breaks inside, just the tags go and "var kept = 1;" stays. A list item gives a
    // linefeed at its end and another at the next start, hence the blank line between bullets. A
    // title is returned separately and also stays in the text.
    const QList<Row> rows = {
        {"<p>a</p><script>var x = 1;</script>Hello", "", "a\nHello"},
        {"<script>\nvar kept = 1;\n</script>Hello", "", "var kept = 1;\nHello"},
        {"<nav>menu</nav><article>" + filler + "</article><aside>side</aside>", "", filler},
        {"<nav>menu</nav><article>" + QString(400, QLatin1Char('w')) + "</article>x", "", QString(400, QLatin1Char('w')) + " x"},
        {"<a class=\"k\" href=\"/docs\">Docs</a>", "", "Docs (/docs)"},
        {"<a href=\"#top\">Top</a>", "", "Top"},
        {"<a href=''>Single</a>", "", "Single"},
        {"<h3>Intro</h3>", "", "## Intro"},
        {"<H1 id=x>Big</H1>", "", "## Big"},
        {"<ul><li>a</li><li>b</li></ul>", "", "\u2022 a\n\n\u2022 b"},
        {"<table><tr><td>1</td><td>2</td></tr></table>", "", "| 1 | 2"},
        {"<TD>upper</TD>", "", "upper"}, // cells alone match in lower case only
        {"a&nbsp;&nbsp;b", "", "a b"},
        {"a\n\n\n\n\nb", "", "a\n\nb"},
        {"<!-- hidden -->shown", "", "shown"},
        {"<html><head><title> A &amp; B\n</title></head><body>x</body></html>", "A & B", "A & B\nx"},
        {"<TITLE>Caps</TITLE>", "Caps", "Caps"},
        {"no title", "", "no title"},
        {"<strong>Fast</strong> &amp; cheap", "", "Fast & cheap"},
    };
    for (const Row& row : rows) {
        const PageText page = extractText(row.html);
        EXPECT_EQ(page.title, row.title) << row.html.left(80).toStdString();
        EXPECT_EQ(page.text, row.text) << row.html.left(80).toStdString();
    }
}

TEST(WebFetch, DecodeEntitiesReadsNamedAndNumericReferences)
{
    // Numbers that are no character are dropped whole: D800 is a surrogate, 1114112 is 0x110000,
    // one past the last code point, and 99999999999 does not fit 32 bits. Names and the x are
    // matched by case, so &AMP; and &#X41; stay as written. Decoding runs once, so &amp;lt;
    // becomes &lt; and not a bare bracket.
    const QList<std::pair<QString, QString>> rows = {
        {"&#x41;&#65;", "AA"},
        {"a&#xD800;b", "ab"},
        {"a&#12ab;b", "ab"},
        {"&#X41;", "&#X41;"},
        {"&#x1F600;", "\U0001F600"},
        {"a&#1114112;b", "ab"},
        {"a&#99999999999;b", "ab"},
        {"&amp;lt;", "&lt;"},
        {"&mdash;&hellip;&copy;&ldquo;&rdquo;&apos;", "\u2014\u2026\u00A9\u201C\u201D'"},
        {"&AMP;", "&AMP;"},
    };
    for (const auto& [input, expected] : rows)
        EXPECT_EQ(decodeEntities(input), expected) << input.toStdString();
}

class WebFetchTest : public WebFixture {
protected:
    void SetUp() override
    {
        WebFixture::SetUp();
        ASSERT_TRUE(server.start());
        saveConnection(QStringLiteral("127.0.0.1"));
    }

    WebFetch fetcher(QList<QSslCertificate> cas = {}, WebFetch::SystemProxy systemProxy = {})
    {
        // The policy asks for the connections through a lambda that holds this fixture, so a
        // fetcher must not outlive it. An empty systemProxy leaves the choice to WebFetch, which
        // then follows the environment's http_proxy.
        return WebFetch(WebAddressPolicy(resolver, [this] { return store.connections(); }), HttpTransport::Options{cas},
                        std::move(systemProxy));
    }
    Outcome<WebFetch::Page> fetch(WebFetch& f, const QString& url)
    {
        return await(f.fetch(QUrl(url), url));
    }
    QString at(const QString& path) const { return server.url() + path; }

    TestHttpServer server;
};

TEST_F(WebFetchTest, AnswersAreReadByWhatTheyAre)
{
    const QByteArray titled = pdfBytes(QStringLiteral("Quarterly Report"), QStringLiteral("Revenue grew"));
    const QByteArray untitled = pdfBytes(QString(), QStringLiteral("No title here"));
    // Both good PDFs are sent as application/octet-stream and the HTML page as text/plain, so the
    // results below show that the content decides how a body is read, not the declared type.
    server.setScript([&](const TestHttpServer::Recorded& r) {
        if (r.target == "/titled.bin")
            return TestHttpServer::answer(200, titled, "application/octet-stream");
        if (r.target == "/files/untitled.bin")
            return TestHttpServer::answer(200, untitled, "application/octet-stream");
        if (r.target == "/broken.pdf")
            return TestHttpServer::answer(200, "%PDF-1.4 broken", "application/pdf");
        if (r.target == "/page.txt")
            return TestHttpServer::answer(200, "<HTML><title>T</title><p>body</p></HTML>", "text/plain");
        if (r.target == "/data.json")
            return TestHttpServer::answer(200, "{\"b\": 1,  \"a\": [2]}", "application/json");
        // The literal is split because a hex escape takes every hex digit that follows, and b is
        // one. The byte 0xFF never occurs in UTF-8, so it is read as U+FFFD.
        if (r.target == "/bad.txt")
            return TestHttpServer::answer(200, "a\xff" "b", "text/plain");
        return TestHttpServer::answer(404, "<title>Gone</title>Not here", "text/html");
    });
    WebFetch f = fetcher();

    Outcome<WebFetch::Page> pdf = fetch(f, at("/titled.bin"));
    ASSERT_TRUE(pdf.value) << pdf.error.toStdString();
    EXPECT_EQ(pdf.value->title, "Quarterly Report");
    EXPECT_TRUE(pdf.value->body.contains("Revenue grew")) << pdf.value->body.toStdString();
    Outcome<WebFetch::Page> plain = fetch(f, at("/files/untitled.bin"));
    ASSERT_TRUE(plain.value);
    EXPECT_EQ(plain.value->title, "untitled.bin");
    Outcome<WebFetch::Page> broken = fetch(f, at("/broken.pdf"));
    // A PDF that cannot be opened still gives a page, with the notice as its body and the file
    // name as its title.
    ASSERT_TRUE(broken.value) << "a damaged PDF is no failure";
    EXPECT_EQ(broken.value->body, "Could not open the PDF.");
    EXPECT_EQ(broken.value->title, "broken.pdf");

    Outcome<WebFetch::Page> html = fetch(f, at("/page.txt"));
    ASSERT_TRUE(html.value);
    EXPECT_EQ(html.value->title, "T");
    // The title's text stays in the body; the tags between T and body become spaces, which are
    // merged into one.
    EXPECT_EQ(html.value->body, "T body");
    Outcome<WebFetch::Page> json = fetch(f, at("/data.json"));
    ASSERT_TRUE(json.value);
    // JSON is passed on untouched, double space included, and unlike a PDF it gets no title from
    // the path.
    EXPECT_EQ(json.value->body, "{\"b\": 1,  \"a\": [2]}");
    EXPECT_EQ(json.value->title, "");
    Outcome<WebFetch::Page> bad = fetch(f, at("/bad.txt"));
    ASSERT_TRUE(bad.value);
    EXPECT_EQ(bad.value->body, "a\uFFFDb");

    // An HTTP error status is still an answer: the page is read as usual and carries the status.
    // Only a failed connection, as further down, leaves no value.
    Outcome<WebFetch::Page> missing = fetch(f, at("/nothing"));
    ASSERT_TRUE(missing.value);
    EXPECT_EQ(missing.value->status, 404);
    EXPECT_EQ(missing.value->title, "Gone");
    EXPECT_EQ(missing.value->finalUrl, at("/nothing"));

    // The host is admitted, so the fetch really tries to connect and the error comes from the
    // connection, not from the address policy.
    const quint16 closed = freeLoopbackPort();
    Outcome<WebFetch::Page> refused = fetch(f, QStringLiteral("http://127.0.0.1:%1/").arg(closed));
    EXPECT_FALSE(refused.value);
    EXPECT_EQ(refused.error, "Connection refused");
}

TEST_F(WebFetchTest, ALargeTextBodyIsReadToFiveMillionBytes)
{
    server.setScript([](const TestHttpServer::Recorded&) {
        TestHttpServer::Answer a = TestHttpServer::answer(200, {}, "text/plain");
        // Far past the cap, so the kernel's socket buffers cannot hold the rest and hide the cut.
        a.streamedSize = 30'000'000;
        return a;
    });
    WebFetch f = fetcher();
    Outcome<WebFetch::Page> page = fetch(f, at("/big.txt"));
    ASSERT_TRUE(page.value) << page.error.toStdString();
    // Reaching the cap is no error; the page holds what was read so far. size() counts characters,
    // which equals the byte cap only while the streamed filler takes one byte each.
    EXPECT_EQ(page.value->body.size(), 5'000'000);
    // The server's count is settled only once it has seen the connection close, so the wait has to
    // come first.
    ASSERT_TRUE(server.waitForStreamClosed());
    EXPECT_LT(server.streamedWhenClosed(), 30'000'000) << "the connection closed before the whole body was sent";
}

TEST_F(WebFetchTest, RedirectsAreFollowedAndJudgedAtEveryHop)
{
    TestHttpServer second;
    ASSERT_TRUE(second.start(QHostAddress(QStringLiteral("127.0.0.2"))));
    const QByteArray toSecond = second.url().toUtf8() + "/";
    const QByteArray toLocalhost = "http://localhost:" + QByteArray::number(second.port()) + "/";
    server.setScript([&](const TestHttpServer::Recorded& r) {
        if (r.target == "/start")
            return redirect("/final");
        if (r.target == "/final")
            return TestHttpServer::answer(200, "done", "text/plain");
        if (r.target == "/to-second")
            return redirect(toSecond);
        if (r.target == "/to-localhost")
            return redirect(toLocalhost, 307);
        if (r.target == "/to-file")
            return redirect("file:///etc/passwd");
        if (r.target.startsWith("/loop/")) {
            // The first 6 characters are "/loop/", and the rest is the number. Starting at 0, the
            // chain reaches 20 after exactly 20 redirects; starting at -1, it would need 21.
            const int n = r.target.mid(6).toInt();
            if (n >= 20)
                return TestHttpServer::answer(200, "arrived", "text/plain");
            return redirect("/loop/" + QByteArray::number(n + 1));
        }
        return TestHttpServer::answer(404);
    });
    WebFetch f = fetcher();

    Outcome<WebFetch::Page> followed = fetch(f, at("/start"));
    ASSERT_TRUE(followed.value) << followed.error.toStdString();
    // The Location was only "/final", so it has to be resolved against the URL that sent it.
    EXPECT_EQ(followed.value->finalUrl, at("/final"));
    EXPECT_EQ(followed.value->body, "done");

    for (const char* path : {"/to-second", "/to-localhost"}) {
        Outcome<WebFetch::Page> refused = fetch(f, at(QString::fromLatin1(path)));
        EXPECT_FALSE(refused.value);
        EXPECT_TRUE(refused.error.contains("is on this computer or a private network")) << refused.error.toStdString();
    }
    EXPECT_TRUE(second.requests().isEmpty()) << "the refused hop is never connected";

    Outcome<WebFetch::Page> file = fetch(f, at("/to-file"));
    EXPECT_EQ(file.error, "\"file:///etc/passwd\" is not an http or https URL.");

    // The request list is emptied before each chain so that the count at the end covers the last
    // one alone.
    server.clear();
    Outcome<WebFetch::Page> twenty = fetch(f, at("/loop/0"));
    ASSERT_TRUE(twenty.value) << "twenty redirects are followed: " << twenty.error.toStdString();
    EXPECT_EQ(twenty.value->body, "arrived");
    server.clear();
    Outcome<WebFetch::Page> loop = fetch(f, at("/loop/-1"));
    // The error names the address first asked for, not the hop where the chain was given up.
    EXPECT_EQ(loop.error, at("/loop/-1") + " redirected more than 20 times.");
    // The requests run from /loop/-1 to /loop/19, which makes 21. The redirect that /loop/19
    // answers with would be the twenty-first and is not followed.
    EXPECT_EQ(server.requests().size(), 21);
}

class WebFetchPinned : public WebFetchTest {
protected:
    void SetUp() override
    {
        WebFetchTest::SetUp();
        saveConnection(QStringLiteral("pages.test"), QStringLiteral("pages"));
        resolver->set(QStringLiteral("pages.test"), {QHostAddress(QStringLiteral("127.0.0.1"))});
    }
    QString named(const QString& path) const { return QStringLiteral("http://pages.test:%1%2").arg(server.port()).arg(path); }

    // A CA and a certificate for `name` signed by it, made with openssl in the test's folder.
    bool makeCertificates(const QString& name)
    {
        const QString dir = folder.path();
        auto run = [&](const QStringList& args) {
            // Runs one openssl command and records its error output as a test failure. A program
            // that cannot be started ends up here too, because waitForFinished then returns false.
            QProcess p;
            p.setWorkingDirectory(dir);
            p.start(QStringLiteral("openssl"), args);
            if (!p.waitForFinished(30000) || p.exitCode() != 0) {
                ADD_FAILURE() << p.readAllStandardError().toStdString();
                return false;
            }
            return true;
        };
        QFile ext(dir + "/" + name + ".ext");
        if (!ext.open(QIODevice::WriteOnly))
            return false;
        // The host name is checked against subjectAltName. It is written to a file because the
        // signing command takes the extension from there, through -extfile.
        ext.write("subjectAltName=DNS:" + name.toUtf8() + "\n");
        ext.close();
        // The CA is made once per folder and then reused, so certificates for several names are
        // all signed by the same one.
        if (!QFile::exists(dir + "/ca.pem")
            && !run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
                     "-subj", "/CN=Test CA"}))
            return false;
        // The key and the request must exist before the CA can sign, so the second command runs
        // only if the first succeeded.
        return run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr", "-subj",
                    "/CN=" + name})
               && run({"x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                       "-out", name + ".pem", "-days", "2", "-extfile", name + ".ext"});
    }
};

TEST_F(WebFetchPinned, TheRequestGoesToTheCheckedAddressUnderItsName)
{
    server.setScript([](const TestHttpServer::Recorded&) { return TestHttpServer::answer(200, "hi", "text/plain"); });
    WebFetch f = fetcher();
    Outcome<WebFetch::Page> page = fetch(f, named("/a"));
    ASSERT_TRUE(page.value) << page.error.toStdString();
    EXPECT_EQ(page.value->finalUrl, named("/a")) << "the name URL, never the address";
    ASSERT_EQ(server.requests().size(), 1);
    const TestHttpServer::Recorded& r = server.requests().first();
    // The connection goes to the address the resolver gave, while the Host header keeps the name
    // and the port, as the server would see from any client using the URL.
    EXPECT_EQ(r.header("Host"), "pages.test:" + QByteArray::number(server.port()));
    EXPECT_EQ(r.header("User-Agent"), WebFetch::userAgent);
    EXPECT_EQ(r.header("Accept"), WebFetch::accept);
    EXPECT_EQ(r.version, "HTTP/1.1");
}

TEST_F(WebFetchPinned, TlsChecksTheCertificateAgainstTheName)
{
    ASSERT_TRUE(makeCertificates(QStringLiteral("pages.test")));
    // Signed by the same CA as pages.test, so when the server shows this certificate later, the
    // name is the only thing wrong with it.
    ASSERT_TRUE(makeCertificates(QStringLiteral("other.test")));
    const QList<QSslCertificate> ca = QSslCertificate::fromPath(folder.path() + "/ca.pem");
    ASSERT_EQ(ca.size(), 1);
    server.setScript([](const TestHttpServer::Recorded&) { return TestHttpServer::answer(200, "secure", "text/plain"); });

    // SetUp has already started the server without TLS, so it is closed, given the certificate and
    // started again. The URL is built after that, because the port can differ from the earlier
    // one.
    server.close();
    ASSERT_TRUE(server.useTls(folder.path() + "/pages.test.pem", folder.path() + "/pages.test.key"));
    ASSERT_TRUE(server.start());
    WebFetch f = fetcher(ca);
    const QString url = QStringLiteral("https://pages.test:%1/").arg(server.port());
    Outcome<WebFetch::Page> page = fetch(f, url);
    ASSERT_TRUE(page.value) << page.error.toStdString();
    EXPECT_EQ(page.value->body, "secure");
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].sni, "pages.test") << "the name, not the address it was pinned to";

    server.close();
    ASSERT_TRUE(server.useTls(folder.path() + "/other.test.pem", folder.path() + "/other.test.key"));
    ASSERT_TRUE(server.start());
    // A new fetcher has no connection from the first fetch to reuse, so the certificate is checked
    // afresh.
    WebFetch g = fetcher(ca);
    Outcome<WebFetch::Page> wrong = fetch(g, QStringLiteral("https://pages.test:%1/").arg(server.port()));
    EXPECT_FALSE(wrong.value);
    EXPECT_TRUE(wrong.error.contains("host name did not match")) << wrong.error.toStdString();
}

TEST_F(WebFetchPinned, ARedirectToANameThatTurnsPrivateIsRefusedBeforeAnyConnection)
{
    resolver->set(QStringLiteral("rebind.test"), {QHostAddress(QStringLiteral("10.0.0.1"))});
    const QByteArray next = "http://rebind.test:" + QByteArray::number(server.port()) + "/";
    server.setScript([&](const TestHttpServer::Recorded&) { return redirect(next); });
    WebFetch f = fetcher();
    Outcome<WebFetch::Page> page = fetch(f, named("/"));
    EXPECT_EQ(page.error, WebAddressPolicy::refusal(QStringLiteral("rebind.test")));
    // The single request is the first page's. The redirect points at the same port, but the
    // refusal comes before any connection.
    EXPECT_EQ(server.requests().size(), 1);
    // Each name is looked up once, in the order of the hops. A second lookup of a name could give
    // another address than the one that was judged.
    EXPECT_EQ(resolver->asked, (QStringList{"pages.test", "rebind.test"}));
}

TEST_F(WebFetchPinned, CookiesStayWithTheNameThatSetThem)
{
    server.setScript([](const TestHttpServer::Recorded& r) {
        TestHttpServer::Answer a = TestHttpServer::answer(200, "ok", "text/plain");
        if (r.target == "/set")
            a.headers.append({QByteArray("Set-Cookie"), QByteArray("session=abc; Path=/")});
        return a;
    });
    // One fetcher serves all three requests, because cookies are kept between the fetches of the
    // same object. The first request has none to send, the second returns the one just set.
    WebFetch f = fetcher();
    ASSERT_TRUE(fetch(f, named("/set")).value);
    ASSERT_TRUE(fetch(f, named("/again")).value);
    // This reaches the same server and port, but by address instead of by name, and the cookie
    // belongs to the name.
    ASSERT_TRUE(fetch(f, at("/other")).value);
    ASSERT_EQ(server.requests().size(), 3);
    EXPECT_FALSE(server.requests()[0].hasHeader("Cookie"));
    EXPECT_EQ(server.requests()[1].header("Cookie"), "session=abc");
    EXPECT_FALSE(server.requests()[2].hasHeader("Cookie")) << "127.0.0.1 is another site";
}

TEST_F(WebFetchPinned, WithASystemProxyTheRequestGoesToItByNameOnceOurLookupWasJudged)
{
    TestHttpServer proxy([](const TestHttpServer::Recorded&) { return TestHttpServer::answer(200, "via proxy", "text/plain"); });
    ASSERT_TRUE(proxy.start(QHostAddress(QStringLiteral("127.0.0.2"))));
    const quint16 proxyPort = proxy.port();
    WebFetch f = fetcher({}, [proxyPort](const QUrl&) {
        return QList<QNetworkProxy>{QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.2"), proxyPort)};
    });
    // Public, so admitted; only the proxy connects, never this test.
    resolver->set(QStringLiteral("public.test"), {QHostAddress(QStringLiteral("93.184.216.34"))});
    resolver->set(QStringLiteral("inside.test"), {QHostAddress(QStringLiteral("10.0.0.1"))});

    Outcome<WebFetch::Page> page = fetch(f, QStringLiteral("http://public.test/page"));
    ASSERT_TRUE(page.value) << page.error.toStdString();
    EXPECT_EQ(page.value->body, "via proxy");
    EXPECT_EQ(page.value->finalUrl, "http://public.test/page");
    ASSERT_EQ(proxy.requests().size(), 1);
    // A plain HTTP request to a proxy carries the whole URL as its target, so the proxy does its
    // own lookup of the name.
    EXPECT_EQ(proxy.requests()[0].target, "http://public.test/page") << "the name, not the address we found";
    EXPECT_EQ(proxy.requests()[0].header("Host"), "public.test");

    EXPECT_EQ(fetch(f, QStringLiteral("http://inside.test/")).error, WebAddressPolicy::refusal(QStringLiteral("inside.test")));
    // The resolver was given nothing for this name, so the lookup fails, and the fetch ends there
    // instead of leaving the name to the proxy.
    EXPECT_EQ(fetch(f, QStringLiteral("http://nowhere.test/")).error, "Host nowhere.test not found");
    EXPECT_EQ(fetch(f, QStringLiteral("http://localhost/")).error, WebAddressPolicy::refusal(QStringLiteral("localhost")));
    EXPECT_EQ(proxy.requests().size(), 1) << "a refused or unknown host never reaches the proxy";
    // localhost is missing from the list: it is refused by its name, before any lookup.
    EXPECT_EQ(resolver->asked, (QStringList{"public.test", "inside.test", "nowhere.test"}));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(WebFetchPinned, TheSystemProxyIsTheOneTheEnvironmentNames)
{
    TestHttpServer proxy([](const TestHttpServer::Recorded&) { return TestHttpServer::answer(200, "via proxy", "text/plain"); });
    ASSERT_TRUE(proxy.start(QHostAddress(QStringLiteral("127.0.0.2"))));
    resolver->set(QStringLiteral("public.test"), {QHostAddress(QStringLiteral("93.184.216.34"))});
    // The variable is set before the fetcher is made and stays until the fetch is over, so it is
    // in place whenever the proxy is looked up.
    qputenv("http_proxy", proxy.url().toUtf8());
    WebFetch f = fetcher();
    Outcome<WebFetch::Page> page = fetch(f, QStringLiteral("http://public.test/page"));
    // Removed before the first ASSERT, since a failed one returns at once and would leave the
    // proxy set for the tests that follow.
    qunsetenv("http_proxy");
    ASSERT_TRUE(page.value) << page.error.toStdString();
    ASSERT_EQ(proxy.requests().size(), 1);
    EXPECT_EQ(proxy.requests()[0].target, "http://public.test/page");
}

namespace {

// The chain as whole-text regular expressions, which the scans of extractText must match.
PageText referenceExtract(const QString& html)
{
    using Re = QRegularExpression;
    // (*ANY) makes every Unicode line break end a line, so the dot stops at \r and U+2028 as well
    // as at \n. An element with such a break inside is not matched by these patterns, and only its
    // tags are removed later.
    const auto line = [](const QString& p, bool ci = true) {
        return Re(QStringLiteral("(*ANY)") + p, ci ? Re::CaseInsensitiveOption : Re::NoPatternOption);
    };
    PageText page;
    // Taken from the untouched page, before any element is removed. Unlike the patterns built by
    // line(), this one may span lines.
    const QRegularExpressionMatch title =
        Re(QStringLiteral("<title[^>]*>(.*?)</title>"), Re::CaseInsensitiveOption | Re::DotMatchesEverythingOption).match(html);
    if (title.hasMatch())
        page.title = decodeEntities(title.captured(1)).trimmed();
    QString text = html;
    // The elements go one name after another, so an earlier name can remove the start or end tag
    // of a later one. The \b keeps <scripts> from counting as script, and the space put in keeps
    // the words on both sides apart.
    for (const char* t : {"script", "style", "noscript", "svg", "nav", "footer", "header", "form", "iframe", "template"})
        text.replace(line(QStringLiteral("<%1\\b[^>]*>.*?</%1>").arg(QLatin1String(t))), QStringLiteral(" "));
    text.replace(line(QStringLiteral("<!--.*?-->"), false), QStringLiteral(" "));
    // The match is greedy and runs to the last closing tag, and either name may close the other,
    // as in <main> with </article>.
    const QRegularExpressionMatch main =
        Re(QStringLiteral("<(?:main|article)\\b[^>]*>(.*)</(?:main|article)>"),
           Re::CaseInsensitiveOption | Re::DotMatchesEverythingOption)
            .match(text);
    // The length is taken with the tags still inside, so markup counts towards the 501. Shorter
    // content leaves the whole page in place.
    if (main.hasMatch() && graphemes::count(main.captured(1)) >= 501)
        text = main.captured(1);
    // Must run before tags are stripped, or the address would be lost. Only a double-quoted href
    // that is neither empty nor starts with # matches: <a href="/docs">Docs</a> gives "Docs
    // (/docs)", while a "#top" link keeps just its text.
    text.replace(line(QStringLiteral("<a\\b[^>]*href=\"([^\"#][^\"]*)\"[^>]*>(.*?)</a>")), QStringLiteral("\\2 (\\1)"));
    text.replace(line(QStringLiteral("<h([1-6])\\b[^>]*>")), QStringLiteral("\n\n## "));
    text.replace(line(QStringLiteral("<li\\b[^>]*>")), QStringLiteral("\n\u2022 "));
    text.replace(line(QStringLiteral("<(br|/p|/div|/tr|/h[1-6]|/li|/section|/table)\\b[^>]*>")), QStringLiteral("\n"));
    text.replace(line(QStringLiteral("<(td|th)\\b[^>]*>"), false), QStringLiteral(" | "));
    // Takes the tags that no earlier step turned into a linefeed, bullet or bar, so it has to come
    // after them.
    text.replace(Re(QStringLiteral("<[^>]+>")), QStringLiteral(" "));
    // Decoding after the tags are gone keeps an escaped &lt;b&gt; as visible text. It also has to
    // come before the next step, which merges the spaces that &nbsp; turns into.
    text = decodeEntities(text);
    text.replace(Re(QStringLiteral("[ \t\u00A0]+")), QStringLiteral(" "));
    // Spaces around linefeeds go first, so that lines holding only spaces count as empty in the
    // next step: "\n \n \n" becomes three linefeeds and then two.
    text.replace(Re(QStringLiteral(" *\n *")), QStringLiteral("\n"));
    text.replace(Re(QStringLiteral("\n{3,}")), QStringLiteral("\n\n"));
    page.text = text.trimmed();
    return page;
}

} // namespace

TEST(WebFetch, ExtractTextGivesWhatTheRegularExpressionsGive)
{
    // Random pages from pieces that start, end and break the patterns in every order.
    const QStringList pieces = {"<script>", "</script>", "<SCRIPT x>", "<scripts>", "<style>", "</style>", "<nav>", "</NAV>",
                                "<!--", "-->", "<main>", "</main>", "<article id=1>", "</article>", "<a href=\"",
                                "<a class=x href=\"/p\">", "\"", "#", ">", "</a>", "<A HREF=\"/q\" >", "<h2>", "</h2>",
                                "<li>", "</li>", "<br/>", "<td>", "<TH>", "<", "<>", "\n", "\r", "\u2028", " ", "&amp;",
                                "text", "<title>", "</title>", "<p>", "</p>", "href=\"x\"", "<template>", "</template>"};
    // The fixed seed and the plain remainder below give the same pages on every run, so a failure
    // can be repeated.
    std::mt19937 random(20261231);
    for (int round = 0; round < 3000; ++round) {
        QString html;
        const int count = 1 + int(random() % 40);
        for (int i = 0; i < count; ++i)
            html += pieces[int(random() % pieces.size())];
        // The pieces are short and seldom add up to 501 characters. Every fiftieth page, 60 in
        // all, ends with a long run and </main>, so an earlier <main> or <article> can pass the
        // length test.
        if (round % 50 == 0)
            html += QString(520, QLatin1Char('m')) + QStringLiteral("</main>");
        const PageText expected = referenceExtract(html);
        const PageText actual = extractText(html);
        // Stops at the first page that differs and prints its HTML, which is enough to repeat the
        // case on its own.
        ASSERT_EQ(actual.title, expected.title) << html.toStdString();
        ASSERT_EQ(actual.text, expected.text) << html.toStdString();
    }
}
