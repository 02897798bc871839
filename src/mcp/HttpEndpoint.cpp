#include "mcp/HttpEndpoint.h"

#include "platform/Graphemes.h"
#include "mcp/HttpRequest.h"
#include "mcp/MCPServerCore.h"
#include "platform/TcpSocketOwner.h"
#include "state/Keychain.h"

#include <QCoreApplication>
#include <QHash>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QMutex>
#include <QPointer>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcHttp, "tmk.http")

namespace tmk {

namespace {

constexpr qsizetype readChunk = 1'048'576;
constexpr QByteArrayView headEnd("\r\n\r\n");
// After the response, how long the peer may take to close its side before the connection is
// dropped; reading until then keeps unread request bytes from turning the close into a reset.
constexpr std::chrono::milliseconds closeGrace{2000};

using Headers = QList<std::pair<QByteArray, QByteArray>>;

QByteArray reason(int status)
{
    switch (status) {
    case 202: return "Accepted";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    default: return "OK";
    }
}

// Equal texts in a time that does not depend on where they differ.
bool sameSecret(const QByteArray& presented, const QByteArray& expected)
{
    if (presented.size() != expected.size())
        return false;
    return CRYPTO_memcmp(presented.constData(), expected.constData(), size_t(expected.size())) == 0;
}

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Hands each accepted descriptor over as it is: a QTcpSocket closes itself when the peer ends its
// sending side, and a client may do that right after its request.
class Listener : public QTcpServer {
public:
    Listener(QObject* parent, std::function<void(qintptr)> onAccept) : QTcpServer(parent), m_onAccept(std::move(onAccept)) {}

protected:
    void incomingConnection(qintptr descriptor) override { m_onAccept(descriptor); }

private:
    std::function<void(qintptr)> m_onAccept;
};

// One accepted connection, on the endpoint's thread: receiving, then answered once, then closed.
class HttpConnection : public QObject {
public:
    HttpConnection(int descriptor, QObject* parent) : QObject(parent), fd(descriptor)
    {
        reader = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        writer = new QSocketNotifier(fd, QSocketNotifier::Write, this);
        writer->setEnabled(false);
        timer = new QTimer(this);
        timer->setSingleShot(true);
    }
    ~HttpConnection() override
    {
        // The notifiers must go before their descriptor.
        delete reader;
        delete writer;
        ::close(fd);
    }

    const int fd;
    QSocketNotifier* reader = nullptr;
    QSocketNotifier* writer = nullptr;
    QTimer* timer = nullptr;

    bool receiving = true;
    QByteArray buffer;
    qsizetype scanned = 0;  // bytes already searched for the end of the head
    qsizetype headEnd = -1; // where "\r\n\r\n" starts, once found
    HttpRequest::Head head;
    bool peerEnded = false;

    bool answered = false;
    bool dropped = false; // closing; nothing more is read or written
    QByteArray outgoing;
    qsizetype sent = 0;
};

// Lets a finished core hand its reply to the endpoint's thread, or to nobody once the endpoint
// has gone.
struct Mailbox {
    QMutex lock;
    QObject* context = nullptr;

    template <typename F>
    void post(F&& work)
    {
        QMutexLocker locker(&lock);
        if (context)
            QMetaObject::invokeMethod(context, std::forward<F>(work), Qt::QueuedConnection);
    }
};

} // namespace

struct HttpEndpoint::Private {
    Private(HostProvider h, Options o) : host(std::move(h)), options(o) {}

    HostProvider host;
    Options options;
    QThread thread;
    QObject* context = nullptr; // lives on the thread, parent of the listener and the connections
    std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();
    std::atomic<quint16> port{0};

    // The endpoint's thread only.
    Listener* server = nullptr;
    int receiving = 0;
    QHash<qint64, std::chrono::steady_clock::time_point> refusedLogged; // by peer uid, -1 unknown

    Result<void> listen(quint16 wanted);
    void closeListener();
    void accept(qintptr descriptor);
    void read(HttpConnection* connection);
    void finishReceiving(HttpConnection* connection);
    void handle(HttpConnection* connection, const HttpRequest& request);
    void respond(HttpConnection* connection, int status, const QByteArray& body, const Headers& headers = {});
    void flush(HttpConnection* connection);
    void drop(HttpConnection* connection);
};

Result<void> HttpEndpoint::Private::listen(quint16 wanted)
{
    closeListener();
    auto* listener = new Listener(context, [this](qintptr descriptor) { accept(descriptor); });
    if (!listener->listen(QHostAddress(QHostAddress::LocalHost), wanted)) {
        const QString why = listener->errorString();
        delete listener;
        return fail(why);
    }
    server = listener;
    port = listener->serverPort();
    return {};
}

void HttpEndpoint::Private::closeListener()
{
    if (!server)
        return;
    server->close();
    delete server; // accepted connections belong to the context and run to their end
    server = nullptr;
    port = 0;
}

void HttpEndpoint::Private::accept(qintptr descriptor)
{
    const int fd = int(descriptor);
    // Only this user's programs may talk to the endpoint. Another user's connection is closed
    // before a byte is read, so it learns nothing (not even whether a token was right), and it
    // never takes a receiving slot.
    const std::optional<uid_t> owner = tcpOwner::peerOwner(fd);
    if (!owner || *owner != ::geteuid()) {
        const qint64 key = owner ? qint64(*owner) : -1;
        const auto now = std::chrono::steady_clock::now();
        const auto last = refusedLogged.constFind(key);
        if (last == refusedLogged.cend() || now - *last >= std::chrono::minutes(1)) {
            refusedLogged.insert(key, now);
            if (owner)
                qCWarning(lcHttp) << "refused a connection from user id" << *owner;
            else
                qCWarning(lcHttp) << "refused a connection whose owner could not be found";
        }
        ::close(fd);
        return;
    }
    if (receiving >= options.maxReceiving) {
        qCDebug(lcHttp) << "too many connections receiving; closing a new one";
        ::close(fd);
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ++receiving;
    auto* connection = new HttpConnection(fd, context);
    QObject::connect(connection->reader, &QSocketNotifier::activated, connection, [this, connection] { read(connection); });
    QObject::connect(connection->writer, &QSocketNotifier::activated, connection, [this, connection] { flush(connection); });
    QObject::connect(connection->timer, &QTimer::timeout, connection, [this, connection] {
        // Still receiving at the time-out, or never closed by the peer after its answer.
        drop(connection);
    });
    connection->timer->start(options.readTimeout);
}

void HttpEndpoint::Private::finishReceiving(HttpConnection* connection)
{
    if (!connection->receiving)
        return;
    connection->receiving = false;
    connection->buffer.clear();
    connection->timer->stop();
    --receiving;
}

void HttpEndpoint::Private::drop(HttpConnection* connection)
{
    connection->dropped = true;
    finishReceiving(connection);
    connection->reader->setEnabled(false);
    connection->writer->setEnabled(false);
    connection->timer->stop();
    connection->deleteLater();
}

void HttpEndpoint::Private::read(HttpConnection* c)
{
    char chunk[65536];
    bool failed = false;
    qsizetype got = 0;
    for (;;) {
        const ssize_t n = ::recv(c->fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            got += n;
            if (c->receiving)
                c->buffer.append(chunk, n);
            if (c->receiving && c->buffer.size() > HttpRequest::maxRequestBytes) {
                finishReceiving(c);
                return respond(c, 413, {});
            }
            if (got >= readChunk)
                break; // look at what came so far; the notifier fires again for the rest
            continue;
        }
        if (n == 0)
            c->peerEnded = true;
        else if (errno == EINTR)
            continue;
        else if (errno != EAGAIN && errno != EWOULDBLOCK)
            failed = true;
        break;
    }

    if (!c->receiving) {
        // Answered, or waiting for the answer: bytes after the request are ignored. Once the
        // peer has closed its side after the answer, the connection is done.
        if (c->peerEnded || failed) {
            c->reader->setEnabled(false);
            if (c->answered && c->sent == c->outgoing.size())
                drop(c);
        }
        return;
    }

    if (c->headEnd < 0) {
        const qsizetype from = std::max<qsizetype>(0, c->scanned - (headEnd.size() - 1));
        c->headEnd = c->buffer.indexOf(headEnd, from);
        c->scanned = c->buffer.size();
        if (c->headEnd >= 0)
            c->head = HttpRequest::parseHead(QByteArrayView(c->buffer).first(c->headEnd));
    }
    const bool headTooLong = c->headEnd >= 0 ? c->headEnd + headEnd.size() > HttpRequest::maxHeaderBytes
                                             : c->buffer.size() >= HttpRequest::maxHeaderBytes;
    if (headTooLong) {
        finishReceiving(c);
        return respond(c, 431, {});
    }

    std::optional<HttpRequest> request;
    // A request line of one word never completes; the read time-out ends it.
    if (c->headEnd >= 0 && c->head.hasRequestLine) {
        HttpRequest complete;
        complete.headers = c->head.headers;
        if (c->head.malformed) {
            complete.malformed = true;
            request = std::move(complete);
        } else if (const qsizetype bodyStart = c->headEnd + headEnd.size();
                   c->buffer.size() - bodyStart >= c->head.contentLength) {
            complete.method = c->head.method;
            complete.path = c->head.path;
            complete.body = c->buffer.mid(bodyStart, c->head.contentLength);
            request = std::move(complete);
        }
    }
    if (request) {
        finishReceiving(c);
        if (c->peerEnded || failed)
            c->reader->setEnabled(false); // the answer still goes out on the open sending side
        return handle(c, *request);
    }
    if (c->peerEnded || failed)
        drop(c); // left before a whole request: nothing is sent
}

void HttpEndpoint::Private::respond(HttpConnection* c, int status, const QByteArray& body, const Headers& headers)
{
    if (c->answered || c->dropped)
        return;
    c->answered = true;
    QByteArray message = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n";
    for (const auto& [name, value] : headers)
        message += name + ": " + value + "\r\n";
    message += "\r\n";
    message += body;
    c->outgoing = std::move(message);
    flush(c);
}

void HttpEndpoint::Private::flush(HttpConnection* c)
{
    while (c->sent < c->outgoing.size()) {
        const ssize_t n = ::send(c->fd, c->outgoing.constData() + c->sent, size_t(c->outgoing.size() - c->sent), MSG_NOSIGNAL);
        if (n > 0) {
            c->sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            c->writer->setEnabled(true); // a slow reader holds up only its own connection
            return;
        }
        return drop(c); // the peer has gone
    }
    c->writer->setEnabled(false);
    // The response is the final content: end the sending side, then wait briefly for the peer
    // to close, reading and discarding what it still sends.
    ::shutdown(c->fd, SHUT_WR);
    if (c->peerEnded) {
        drop(c);
        return;
    }
    c->reader->setEnabled(true);
    c->timer->start(closeGrace);
}

void HttpEndpoint::Private::handle(HttpConnection* c, const HttpRequest& request)
{
    if (request.malformed)
        return respond(c, 400, "Bad request");
    const auto origin = request.headers.constFind(QStringLiteral("origin"));
    if (origin != request.headers.cend() && !HttpRequest::isAllowedOrigin(*origin))
        return respond(c, 403, "Forbidden origin");
    const auto hostName = request.headers.constFind(QStringLiteral("host"));
    if (hostName != request.headers.cend() && !HttpRequest::isAllowedHost(*hostName))
        return respond(c, 403, "Forbidden host");
    if (!request.path.startsWith(QLatin1String("/mcp")))
        return respond(c, 404, "Not found");
    if (request.method != QLatin1String("POST"))
        return respond(c, 405, {}, {{"Allow", "POST"}});

    const QByteArray presented = request.headers.value(QStringLiteral("authorization")).toUtf8();
    const std::optional<QString> token = HttpEndpoint::tokenBlocking();
    if (!token || !sameSecret(presented, "Bearer " + token->toUtf8()))
        return respond(c, 401, "Missing or wrong Tandemark token", {{"WWW-Authenticate", "Bearer"}});

    MCPClient client;
    client.identity = QStringLiteral("http: ")
        + graphemes::prefix(request.headers.value(QStringLiteral("user-agent"), QStringLiteral("http")), 60);
    client.transport = MCPClient::Transport::Http;
    const QByteArray text = QString::fromUtf8(request.body).toUtf8(); // invalid sequences become U+FFFD

    QPointer<HttpConnection> guard(c);
    // The core and the hub are made on the main thread; the reply comes back to this thread.
    QMetaObject::invokeMethod(qApp, [this, provider = host, client, text, guard, box = mailbox] {
        auto core = std::make_shared<MCPServerCore>(provider(), client);
        core->handle(text, [this, core, guard, box](std::optional<QByteArray> reply) {
            const QByteArray version = core->negotiatedVersion().toUtf8();
            // Runs only while the endpoint lives: the mailbox is emptied before it goes.
            box->post([this, guard, reply = std::move(reply), version] {
                if (!guard)
                    return; // the connection has gone meanwhile
                if (reply)
                    respond(guard, 200, *reply, {{"Content-Type", "application/json"}, {"MCP-Protocol-Version", version}});
                else
                    respond(guard, 202, {});
            });
        });
    }, Qt::QueuedConnection);
}

HttpEndpoint::HttpEndpoint(HostProvider host) : HttpEndpoint(std::move(host), Options{}) {}

HttpEndpoint::HttpEndpoint(HostProvider host, Options options) : d(std::make_unique<Private>(std::move(host), options))
{
    d->thread.setObjectName(QStringLiteral("tandemark.http"));
    d->context = new QObject;
    d->context->moveToThread(&d->thread);
    d->mailbox->context = d->context;
    d->thread.start();
}

HttpEndpoint::~HttpEndpoint()
{
    {
        QMutexLocker locker(&d->mailbox->lock);
        d->mailbox->context = nullptr;
    }
    QObject* context = d->context;
    QMetaObject::invokeMethod(context, [this, context] {
        d->closeListener();
        delete context; // the open connections with it
    }, Qt::BlockingQueuedConnection);
    d->thread.quit();
    d->thread.wait();
}

quint16 HttpEndpoint::configuredPort()
{
    bool ok = false;
    const uint port = qEnvironmentVariable(portVariable).toUInt(&ok);
    return ok && port > 0 && port <= 65535 ? quint16(port) : defaultPort;
}

Result<void> HttpEndpoint::startListener(quint16 port)
{
    Q_ASSERT(QThread::currentThread() != &d->thread);
    Result<void> result = fail(QStringLiteral("The HTTP endpoint is not running."));
    QMetaObject::invokeMethod(d->context, [&] { result = d->listen(port); }, Qt::BlockingQueuedConnection);
    if (result)
        qCInfo(lcHttp) << "listening on 127.0.0.1 port" << d->port.load();
    return result;
}

void HttpEndpoint::stopListener()
{
    Q_ASSERT(QThread::currentThread() != &d->thread);
    QMetaObject::invokeMethod(d->context, [this] { d->closeListener(); }, Qt::BlockingQueuedConnection);
}

void HttpEndpoint::replaceToken()
{
    QThreadPool::globalInstance()->start([] {
        if (!replaceTokenBlocking())
            qCWarning(lcHttp) << "the access token could not be replaced";
    });
}

quint16 HttpEndpoint::listeningPort() const
{
    return d->port;
}

namespace {

// One maker at a time, so two first requests never store two tokens.
QMutex& tokenMaking()
{
    static QMutex making;
    return making;
}

// Draws a new token and stores it in place of any earlier one; none when either step fails.
std::optional<QString> storeNewToken()
{
    QByteArray random(24, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(random.data()), int(random.size())) != 1) {
        qCWarning(lcHttp) << "no random bytes for a new access token";
        return std::nullopt;
    }
    const QString token = QStringLiteral("tmk_")
        + QString::fromLatin1(random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    OPENSSL_cleanse(random.data(), size_t(random.size()));
    if (!Keychain::writeBlocking(token.toUtf8(), HttpEndpoint::tokenAccount, true)) {
        qCWarning(lcHttp) << "the keyring did not keep a new access token";
        return std::nullopt;
    }
    return token;
}

} // namespace

std::optional<QString> HttpEndpoint::tokenBlocking()
{
    QMutexLocker locker(&tokenMaking());

    const SecretLookup stored = Keychain::lookupBlocking(tokenAccount);
    if (stored.isError()) {
        // Never replace a token the keyring could not read: the AI apps set up with it would
        // all be locked out.
        qCWarning(lcHttp) << "the access token could not be read from the keyring";
        return std::nullopt;
    }
    if (stored.isFound()) {
        if (std::optional<QString> text = strictUtf8(stored.data); text && !text->isEmpty())
            return text;
    }
    return storeNewToken();
}

bool HttpEndpoint::replaceTokenBlocking()
{
    QMutexLocker locker(&tokenMaking());
    if (storeNewToken())
        return true;
    // Without a new one, the old token must still stop working.
    return Keychain::removeBlocking(tokenAccount);
}

QCoro::Task<std::optional<QString>> HttpEndpoint::token()
{
    co_return co_await QtConcurrent::run([] { return tokenBlocking(); });
}

} // namespace tmk
