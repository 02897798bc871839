#include "WebFixture.h"
#include "support/TestHttpServer.h"

#include "plugs/content/PageRenderer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTest>

#include <signal.h>

using namespace tmk;
using namespace tmk::test;

namespace {

TestHttpServer::Answer html(const QByteArray& body)
{
    return TestHttpServer::answer(200, body, "text/html; charset=utf-8");
}

// The socket inodes of the TCP listeners of this machine.
QSet<QString> listenerInodes()
{
    QSet<QString> found;
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(path));
        // A table that can't be opened is passed over, for example where the kernel has no IPv6.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            // The columns are padded with runs of spaces. simplified() makes each run one space,
            // so that the field numbers below hold.
            const QList<QByteArray> fields = line.simplified().split(' ');
            // Field 3 is the socket's state, where 0A means listening, and field 9 its inode. The
            // heading line has "st" in field 3 and the empty last line has too few fields, so both
            // drop out.
            if (fields.size() > 9 && fields[3] == "0A")
                found.insert(QString::fromLatin1(fields[9]));
        }
    }
    return found;
}

// The socket inodes that a process and all its descendants hold open.
QSet<QString> socketInodesOfTree(qint64 root)
{
    // /proc tells each process's parent but gives no ready list of descendants, so one pass over
    // all processes turns the relation round first.
    QHash<qint64, QList<qint64>> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        // Entries that are not numbers are no processes, and a process may end between the listing
        // and this open. Both are skipped.
        if (!isPid || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The command name stands in parentheses and may itself hold spaces or a ")", so the split
        // starts behind the last one. Adding 2 skips the parenthesis and the space; then rest[0]
        // is the state and rest[1] the parent's pid.
        const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1)
            children[rest[1].toLongLong()].append(pid);
    }
    QSet<QString> inodes;
    QList<qint64> todo{root};
    while (!todo.isEmpty()) {
        // Each process taken from the list puts its children there, so the whole tree is covered,
        // whatever its depth.
        const qint64 pid = todo.takeLast();
        todo += children.value(pid);
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        // The links of sockets and pipes point to names that don't exist as files. Qt counts such
        // broken links as system entries and would leave them out without this flag.
        for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
            const QString link = QFile::symLinkTarget(fd.filePath());
            // The target ends in a form like "socket:[12345]", and Qt may put a directory in front
            // of it, hence the search. The prefix has 8 characters and the closing bracket 1: with
            // open at 0 and a size of 14, mid(8, 5) gives "12345".
            const qsizetype open = link.indexOf(QStringLiteral("socket:["));
            if (open >= 0)
                inodes.insert(link.mid(open + 8, link.size() - open - 9));
        }
    }
    return inodes;
}

// A WebSocket server that greets each client with "hello" and counts the connections it got.
class WebSocketGreeter : public QTcpServer {
public:
    int connections = 0;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // Counted as soon as the TCP connection is there, before any handshake, so a client that
        // connects and then gives up is seen too.
        ++connections;
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        // The request may arrive in several pieces, so the buffer has to outlive a single call.
        // The lambda shares it and keeps it for as long as the connection between signal and
        // lambda lasts.
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [socket, request] {
            // A buffer that ends in an empty line means that the handshake was already answered.
            // Without this return, later frames would be added to the request.
            if (request->endsWith("\r\n\r\n")) {
                socket->readAll(); // the client's frames after the handshake
                return;
            }
            *request += socket->readAll();
            if (!request->endsWith("\r\n\r\n"))
                return;
            QByteArray key;
            // Header names may come in any case, but the key is Base64, where case matters. So the
            // lower-case copy serves the comparison alone, and the value is taken from the line
            // itself, after the 18 characters of the name and colon.
            for (const QByteArray& line : request->split('\n'))
                if (line.toLower().startsWith("sec-websocket-key:"))
                    key = line.mid(18).trimmed();
            // The answer the WebSocket protocol asks for: the SHA-1 of the key and this fixed
            // GUID, in Base64. With any other value the browser would fail the connection.
            const QByteArray accept =
                QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
            socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Accept: " + accept + "\r\n\r\n");
            // One whole text frame: 0x81 marks a final frame of text, 0x05 is the length, and five
            // letters follow, 7 bytes in all. Frames from a server are not masked.
            socket->write(QByteArray("\x81\x05hello", 7));
        });
    }
};

} // namespace

class PageRendererTest : public WebFixture {
protected:
    void SetUp() override
    {
        WebFixture::SetUp();
        saveConnection(QStringLiteral("127.0.0.1"));
        ASSERT_TRUE(server.start());
        // The script looks serve up at each request instead of copying it, so a test can replace
        // it while the server runs.
        server.setScript([this](const TestHttpServer::Recorded& r) { return serve(r); });
    }
    void TearDown() override
    {
        // The shutdown is awaited while the server and the base fixture still exist. The pointer
        // is null if a test ends before make.
        if (renderer)
            awaitVoid(renderer->shutdown());
        WebFixture::TearDown();
    }

    PageRenderer& make(int loadLimitMs = 35000, QString browserPath = {})
    {
        PageRenderer::Options o;
        o.browserPath = browserPath;
        o.loadLimitMs = loadLimitMs;
        // The policy gets a function and not a list, so it can read the connections as they are at
        // the time it asks.
        renderer = std::make_unique<PageRenderer>(WebAddressPolicy(resolver, [this] { return store.connections(); }), o);
        return *renderer;
    }
    Outcome<PageRenderer::Page> render(const QString& url, double settle = 0, bool screenshot = false, double width = 1280)
    {
        return await(renderer->render(QUrl(url), width, settle, screenshot));
    }
    QString at(const QString& path) const { return server.url() + path; }

    TestHttpServer server;
    std::function<TestHttpServer::Answer(const TestHttpServer::Recorded&)> serve = [](const TestHttpServer::Recorded&) {
        return html("<html><head><title>Hi</title></head><body>Hello</body></html>");
    };
    // Declared last and so destroyed first, before the server that its browser talks to.
    std::unique_ptr<PageRenderer> renderer;
};

TEST_F(PageRendererTest, APageIsReadAfterItsScriptsRan)
{
    serve = [](const TestHttpServer::Recorded& r) {
        if (r.target == "/empty")
            return html("<html><body></body></html>");
        // The redirect is followed, and the page reports the address it ended at, /script, not the
        // one asked for.
        if (r.target == "/moved") {
            TestHttpServer::Answer a = TestHttpServer::answer(302);
            a.headers.append({QByteArray("Location"), QByteArray("/script")});
            return a;
        }
        if (r.target == "/breaks")
            return html("<html><body><pre>a\n\n\n\n\nb</pre></body></html>");
        // The text exists only after the script has run: the served HTML has the two halves apart
        // and an empty div.
        return html("<html><head><title>Built</title></head><body><div id=t></div>"
                    "<script>document.getElementById('t').textContent = 'made by ' + 'script';</script></body></html>");
    };
    make();
    Outcome<PageRenderer::Page> page = render(at("/script"));
    ASSERT_TRUE(page.value) << page.error.toStdString();
    EXPECT_EQ(page.value->title, "Built");
    EXPECT_EQ(page.value->text, "made by script");
    EXPECT_EQ(page.value->url, at("/script"));
    // No picture unless one was asked for.
    EXPECT_FALSE(page.value->png);

    Outcome<PageRenderer::Page> empty = render(at("/empty"));
    ASSERT_TRUE(empty.value) << empty.error.toStdString();
    EXPECT_EQ(empty.value->title, "");
    EXPECT_EQ(empty.value->text, "");
    Outcome<PageRenderer::Page> moved = render(at("/moved"));
    ASSERT_TRUE(moved.value) << moved.error.toStdString();
    EXPECT_EQ(moved.value->url, at("/script"));
    Outcome<PageRenderer::Page> breaks = render(at("/breaks"));
    ASSERT_TRUE(breaks.value) << breaks.error.toStdString();
    // The five newlines inside the pre element shrink to two, which leaves one empty line.
    EXPECT_EQ(breaks.value->text, "a\n\nb");
}

TEST_F(PageRendererTest, LoadFailuresEndTheRender)
{
    serve = [](const TestHttpServer::Recorded& r) {
        // The image request is never answered, so the page's load event can't fire. The HTML
        // itself arrives at once, which makes this a test of the whole load and not of the first
        // response.
        if (r.target == "/never.png") {
            TestHttpServer::Answer a;
            a.silent = true;
            return a;
        }
        return html("<html><body>Waiting<img src=\"/never.png\"></body></html>");
    };
    // A limit of 2000 ms instead of 35 seconds keeps the test short, and it is the number the
    // message below names.
    make(2000);
    Outcome<PageRenderer::Page> unknown = render(QStringLiteral("http://nowhere.test/"));
    EXPECT_EQ(unknown.error, "Could not load the page (net::ERR_NAME_NOT_RESOLVED).");
    Outcome<PageRenderer::Page> hanging = render(at("/hang"));
    EXPECT_EQ(hanging.error, "The page did not finish loading in 2 seconds.");
    // The late load never resumes anything: the next render works as usual.
    serve = [](const TestHttpServer::Recorded&) { return html("<html><body>fine</body></html>"); };
    Outcome<PageRenderer::Page> next = render(at("/fine"));
    ASSERT_TRUE(next.value) << next.error.toStdString();
    EXPECT_EQ(next.value->text, "fine");
}

TEST_F(PageRendererTest, TheSettleTimeLetsThePageChange)
{
    serve = [](const TestHttpServer::Recorded&) {
        // The text changes one second after the load event. A settle time of 0 reads it before
        // that, one of 2 seconds after it.
        return html("<html><body><p id=t>old</p><script>window.addEventListener('load', () => "
                    "setTimeout(() => { document.getElementById('t').textContent = 'new'; }, 1000));</script></body></html>");
    };
    make();
    Outcome<PageRenderer::Page> now = render(at("/"), 0);
    ASSERT_TRUE(now.value) << now.error.toStdString();
    EXPECT_EQ(now.value->text, "old");
    Outcome<PageRenderer::Page> later = render(at("/"), 2);
    ASSERT_TRUE(later.value) << later.error.toStdString();
    EXPECT_EQ(later.value->text, "new");
}

TEST_F(PageRendererTest, ScreenshotsAreJpegsBetween600And6000High)
{
    serve = [](const TestHttpServer::Recorded& r) {
        // The path carries the height of the page: "/200" serves a block 200 pixels high.
        const QByteArray height = r.target.mid(1);
        return html("<html><body style=\"margin:0\"><div style=\"height:" + height + "px;background:#36c\"></div></body></html>");
    };
    make();
    struct Row {
        int pageHeight;
        double width;
        int imageHeight;
    };
    // 200 is raised to 600 and 20000 cut to 6000, at a wide and a narrow width. The width is never
    // changed.
    for (const Row& row : {Row{200, 1280, 600}, Row{20000, 1280, 6000}, Row{200, 320, 600}, Row{20000, 320, 6000}}) {
        Outcome<PageRenderer::Page> page = render(at("/" + QString::number(row.pageHeight)), 0, true, row.width);
        ASSERT_TRUE(page.value) << page.error.toStdString();
        ASSERT_TRUE(page.value->png);
        // Despite its name, the field png holds a JPEG in Base64. Naming the format here makes any
        // other kind of image fail to decode.
        const QImage image = QImage::fromData(QByteArray::fromBase64(page.value->png->toLatin1()), "JPEG");
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.height(), row.imageHeight) << row.pageHeight;
        EXPECT_EQ(image.width(), int(row.width));
    }
}

TEST_F(PageRendererTest, EachRenderStartsWithNothingFromTheLastAndRendersMayOverlap)
{
    serve = [](const TestHttpServer::Recorded& r) {
        if (r.target.startsWith("/own/"))
            return html("<html><body>" + r.target.mid(5) + "</body></html>");
        // The page first shows the cookie and the stored value it finds, then sets both. Had
        // anything stayed behind, the second render would show "c=1" and "v". The max-age makes
        // the cookie one that would outlast a browser session.
        return html("<html><body><p id=t></p><script>"
                    "document.getElementById('t').textContent = 'cookie=' + document.cookie + ' stored=' + localStorage.getItem('k');"
                    "document.cookie = 'c=1; max-age=3600'; localStorage.setItem('k', 'v');</script></body></html>");
    };
    make();
    for (int i = 0; i < 2; ++i) {
        Outcome<PageRenderer::Page> page = render(at("/state"));
        ASSERT_TRUE(page.value) << page.error.toStdString();
        EXPECT_EQ(page.value->text, "cookie= stored=null") << "render " << i;
    }

    std::optional<Outcome<PageRenderer::Page>> first, second;
    // The coroutine reaches its captures through the lambda object, so the lambda must live until
    // both renders are done; a named local does, a temporary would not. The address is taken by
    // value, which puts a copy into the coroutine's own frame.
    auto one = [this](QString url, std::optional<Outcome<PageRenderer::Page>>* out) -> QCoro::Task<> {
        *out = co_await capture(renderer->render(QUrl(url), 1280, 0, false));
    };
    QCoro::Task<> a = one(at("/own/alpha"), &first);
    // A QCoro task starts running when it is called, so this render begins while the first is
    // still waiting. Different texts would show if one got the other's page.
    QCoro::Task<> b = one(at("/own/beta"), &second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first && second; }, 60000));
    ASSERT_TRUE(first->value && second->value) << first->error.toStdString() << second->error.toStdString();
    EXPECT_EQ(first->value->text, "alpha");
    EXPECT_EQ(second->value->text, "beta");
}

TEST_F(PageRendererTest, RequestsToPrivateHostsAreBlocked)
{
    TestHttpServer other;
    ASSERT_TRUE(other.start(QHostAddress(QStringLiteral("127.0.0.2"))));
    const QByteArray local = "http://localhost:" + QByteArray::number(other.port());
    serve = [&](const TestHttpServer::Recorded& r) {
        // The first address is allowed and only the redirect's target is not, so the policy has to
        // judge each hop and not just the address given to render.
        if (r.target == "/away") {
            TestHttpServer::Answer a = TestHttpServer::answer(302);
            a.headers.append({QByteArray("Location"), other.url().toUtf8() + "/"});
            return a;
        }
        return html("<html><body><p id=t>start</p><img src=\"" + local + "/pixel.png\"><script>"
                    "fetch('" + local + "/data').then(() => 'reached', e => 'blocked: ' + e.name)"
                    ".then(t => { document.getElementById('t').textContent = t; });</script></body></html>");
    };
    make();
    // The fetch settles after the load, so the page gets one second to write its outcome. Without
    // that, "start" might be read.
    Outcome<PageRenderer::Page> page = render(at("/page"), 1);
    ASSERT_TRUE(page.value) << page.error.toStdString();
    EXPECT_EQ(page.value->text, "blocked: TypeError");
    Outcome<PageRenderer::Page> away = render(at("/away"));
    // The error is the policy's own refusal, naming the host of the redirect, and not a general
    // load failure.
    EXPECT_EQ(away.error, WebAddressPolicy::refusal(QStringLiteral("127.0.0.2")));
    EXPECT_TRUE(other.requests().isEmpty()) << "the private server never saw a request";
}

TEST_F(PageRendererTest, TheBrowserListensOnNoPortAndIsReplacedWhenItDies)
{
    serve = [](const TestHttpServer::Recorded& r) {
        // This answer never comes, so the render can't end by itself and is still under way when
        // the browser is killed.
        if (r.target == "/slow") {
            TestHttpServer::Answer a;
            a.silent = true;
            return a;
        }
        return html("<html><body>up</body></html>");
    };
    make();
    Outcome<PageRenderer::Page> first = render(at("/"));
    ASSERT_TRUE(first.value) << first.error.toStdString();
    const qint64 pid = renderer->browserPid();
    ASSERT_GT(pid, 0);
    const QSet<QString> held = socketInodesOfTree(pid);
    // Without this check the next one would prove nothing, as an empty set has nothing in common
    // with any other.
    EXPECT_FALSE(held.isEmpty()) << "the browser's processes hold their pipes and sockets";
    // Sockets are matched by inode: one that is both held by the browser's process tree and in the
    // listener table would be an open port.
    EXPECT_TRUE((held & listenerInodes()).isEmpty()) << "a process of the browser listens on a TCP port";

    std::optional<Outcome<PageRenderer::Page>> killed;
    auto slow = [this](std::optional<Outcome<PageRenderer::Page>>* out) -> QCoro::Task<> {
        *out = co_await capture(renderer->render(QUrl(server.url() + "/slow"), 1280, 0, false));
    };
    QCoro::Task<> running = slow(&killed);
    ASSERT_TRUE(server.waitForRequests(2));
    ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return killed.has_value(); }, 30000));
    EXPECT_EQ(killed->error, "The browser stopped while rendering the page.");

    Outcome<PageRenderer::Page> again = render(at("/"));
    ASSERT_TRUE(again.value) << again.error.toStdString();
    // The renderer is the same object, so it noticed the death and started another browser for
    // this render.
    EXPECT_NE(renderer->browserPid(), pid) << "a new browser";
}

TEST_F(PageRendererTest, AMissingBrowserIsSaidAndShutdownEndsTheBrowser)
{
    // Nothing exists at this path. The error is meant for the caller of the tool and names
    // web_fetch as the way out.
    make(35000, folder.path() + "/no-such-browser");
    EXPECT_EQ(render(at("/")).error,
              "web_render needs Chromium, which is not installed on this computer. Use web_fetch instead.");

    // From here on the plug's own renderer is used, not the one from make, so starting and ending
    // are checked through the tool itself.
    WebPlug::Options o = options();
    WebPlug plug(o);
    saveConnection(QStringLiteral("127.0.0.1"));
    const Outcome<MCPToolResult> out = call(plug, "web_render", {{"url", at("/")}, {"wait_seconds", 0}});
    ASSERT_TRUE(out.value) << out.error.toStdString();
    EXPECT_TRUE(out.value->text.startsWith("# Hi\nURL: ")) << out.value->text.toStdString();
    const qint64 pid = plug.renderer().browserPid();
    ASSERT_GT(pid, 0);
    // Each running browser has a profile folder of this pattern. Finding exactly one also shows
    // that the failed start above left none behind.
    const QStringList profiles = QDir(QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")) + "/tandemark")
                                     .entryList({"chromium-*"}, QDir::Dirs);
    EXPECT_EQ(profiles.size(), 1);
    EXPECT_EQ(awaitVoid(plug.shutdown()), "");
    EXPECT_EQ(plug.renderer().browserPid(), 0);
    // Signal 0 sends nothing and only asks whether the process exists. A child that has ended but
    // was not waited for would still count, so a failure here means it was also reaped.
    EXPECT_NE(::kill(pid_t(pid), 0), 0) << "the browser ended";
    EXPECT_TRUE(QDir(QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")) + "/tandemark")
                    .entryList({"chromium-*"}, QDir::Dirs)
                    .isEmpty())
        << "its profile folder is gone";
}

TEST_F(PageRendererTest, WebSocketsAreJudgedAndPrivateOnesNeverConnect)
{
    // Two servers on two addresses, with port 0 letting the system pick a free port for each. The
    // page tries the first one twice, by address and as localhost.
    WebSocketGreeter open, closed;
    ASSERT_TRUE(open.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(closed.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    const QByteArray openPort = QByteArray::number(open.serverPort());
    serve = [&](const TestHttpServer::Recorded&) {
        return html("<html><body><p id=t>start</p><script>"
                    "const tryOne = url => new Promise(done => { const ws = new WebSocket(url);"
                    "  ws.onmessage = e => done('open ' + e.data); ws.onerror = () => done('blocked'); });"
                    "Promise.all([tryOne('ws://127.0.0.1:" + openPort + "/'), tryOne('ws://127.0.0.2:"
                    + QByteArray::number(closed.serverPort()) + "/'), tryOne('ws://localhost:" + openPort + "/')])"
                    ".then(t => { document.getElementById('t').textContent = t.join(', '); });</script></body></html>");
    };
    make();
    Outcome<PageRenderer::Page> page = render(at("/sockets"), 1);
    ASSERT_TRUE(page.value) << page.error.toStdString();
    EXPECT_EQ(page.value->text, "open hello, blocked, blocked");
    // The localhost attempt goes to the port where this server listens and could well succeed. A
    // count of 1 shows that the host as written is what was judged.
    EXPECT_EQ(open.connections, 1) << "only the socket to the saved 127.0.0.1 connected, not the one to localhost";
    EXPECT_EQ(closed.connections, 0) << "127.0.0.2 never saw a connection";
}

TEST_F(PageRendererTest, WebRtcSendsNoPacketOutsideTheProxy)
{
    // A plain UDP socket plays the STUN server. It never answers, as an arriving packet is all the
    // test looks for.
    QUdpSocket stun;
    ASSERT_TRUE(stun.bind(QHostAddress::LocalHost, 0));
    serve = [&](const TestHttpServer::Recorded&) {
        return html("<html><body><p id=t>start</p><script>"
                    "const pc = new RTCPeerConnection({iceServers: [{urls: 'stun:127.0.0.1:"
                    + QByteArray::number(stun.localPort()) + "'}]});"
                    "pc.createDataChannel('d'); pc.createOffer().then(o => pc.setLocalDescription(o));"
                    "pc.onicegatheringstatechange = () => { document.getElementById('t').textContent = pc.iceGatheringState; };"
                    "</script></body></html>");
    };
    make();
    // The second of settling leaves time for a packet to be sent. The page's text is not compared,
    // since how far the gathering gets doesn't matter here.
    Outcome<PageRenderer::Page> page = render(at("/rtc"), 1);
    ASSERT_TRUE(page.value) << page.error.toStdString();
    QCoreApplication::processEvents();
    EXPECT_FALSE(stun.hasPendingDatagrams()) << "the page's STUN request reached 127.0.0.1 directly";
}

TEST_F(PageRendererTest, TheBrowserLooksUpNoNameAndConnectsToTheAddressItsRequestWasJudgedBy)
{
    // A name our lookup answers and the browser's cannot; a second lookup would lead to 127.0.0.2.
    TestHttpServer other;
    ASSERT_TRUE(other.start(QHostAddress(QStringLiteral("127.0.0.2"))));
    saveConnection(QStringLiteral("pages.test"), QStringLiteral("pages"));
    resolver->set(QStringLiteral("pages.test"),
                  QList<QList<QHostAddress>>{{QHostAddress(QStringLiteral("127.0.0.1"))},
                                             {QHostAddress(QStringLiteral("127.0.0.2"))}});
    serve = [](const TestHttpServer::Recorded& r) {
        if (r.target == "/data")
            return TestHttpServer::answer(200, "from the data", "text/plain");
        // The fetch goes to the same host after the page was loaded, so this second request would
        // show it if the name were looked up anew.
        return html("<html><body><p id=t>start</p><script>"
                    "fetch('/data').then(r => r.text()).then(t => { document.getElementById('t').textContent = t; });"
                    "</script></body></html>");
    };
    make();
    const QString url = QStringLiteral("http://pages.test:%1/page").arg(server.port());
    Outcome<PageRenderer::Page> page = render(url, 1);
    ASSERT_TRUE(page.value) << page.error.toStdString();
    EXPECT_EQ(page.value->text, "from the data");
    EXPECT_EQ(page.value->url, url);
    ASSERT_GE(server.requests().size(), 2); // the page, its data, perhaps its icon
    for (const TestHttpServer::Recorded& r : server.requests())
        EXPECT_EQ(r.header("Host"), "pages.test:" + QByteArray::number(server.port())) << r.target.constData();
    EXPECT_TRUE(other.requests().isEmpty());
    // The page and its data shared a single answer, so no later one could send a request
    // elsewhere.
    EXPECT_EQ(resolver->asked, QStringList{"pages.test"}) << "one lookup for the render";
}
