/*
 * Takes connections in, cuts requests out of each connection's byte buffer, records them and
 * writes what the script answers. One Peer per connection carries the state between signals:
 * readyRead drives readFrom(), which parses and answers, and bytesWritten drives pump(), which
 * feeds a streamed body piece by piece. With TLS the client's hello is looked at for the server
 * name before the handshake starts. It all hangs on the event loop, so a test has to keep that
 * turning, as the two wait methods do.
 */
#include "TestHttpServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSslSocket>
#include <QTest>

#include <gtest/gtest.h>

namespace tmk::test {

namespace {

// Written again and again by pump(), so a huge streamed body never has to exist in memory as a
// whole.
const QByteArray streamPiece(64 * 1024, 'x');

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    default: return "Status";
    }
}

// The server name of a TLS ClientHello that came whole in its first record; empty otherwise.
QByteArray serverNameOf(const QByteArray& hello)
{
    // Both readers give -1 past the end of the data; std::max(0, ...) below turns that into a
    // length of zero.
    auto u8 = [&](qsizetype at) { return at < hello.size() ? int(quint8(hello[at])) : -1; };
    auto u16 = [&](qsizetype at) { return u8(at) < 0 || u8(at + 1) < 0 ? -1 : u8(at) << 8 | u8(at + 1); };
    // 0x16 is a TLS handshake record, and 0x01 after its five-byte header a ClientHello.
    if (u8(0) != 0x16 || u8(5) != 0x01)
        return {};
    // This is 43, where the session id's length byte sits. Each step then skips a length field and
    // what it counts: with a 32-byte session id the cipher suites begin at 43 + 1 + 32 = 76.
    qsizetype at = 5 + 4 + 2 + 32; // record and handshake headers, version, random
    at += 1 + std::max(0, u8(at));  // session id
    at += 2 + std::max(0, u16(at)); // cipher suites
    at += 1 + std::max(0, u8(at));  // compression methods
    const qsizetype end = at + 2 + std::max(0, u16(at));
    for (at += 2; at + 4 <= end && at + 4 <= hello.size();) {
        const int type = u16(at);
        const int length = u16(at + 2);
        // Extension type 0 is server_name, and name type 0 a host name. From `at` come type (2
        // bytes), length (2), list length (2), name type at 6, name length at 7 and the name at 9.
        if (type == 0 && u8(at + 6) == 0) {
            const int nameLength = u16(at + 7);
            return hello.mid(at + 9, nameLength);
        }
        at += 4 + length;
    }
    return {};
}

} // namespace

// Shared by the slots of one socket, which keep it alive. The QPointer turns null once the socket
// is deleted, so readFrom() and pump() check it first.
struct TestHttpServer::Peer {
    QPointer<QSslSocket> socket;
    bool tls = false;        // encryption starts once the client's hello has been read
    bool encrypting = false;
    QByteArray sni;
    QByteArray buffer;
    qint64 streamLeft = 0;
    qint64 streamed = 0;
    bool streaming = false;
    bool chunked = false;
};

// The first of several equal names wins. A missing header and an empty value both give an empty
// array; hasHeader() tells them apart.
QByteArray TestHttpServer::Recorded::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool TestHttpServer::Recorded::hasHeader(const QByteArray& name) const
{
    return headerCount(name) > 0;
}

int TestHttpServer::Recorded::headerCount(const QByteArray& name) const
{
    int n = 0;
    for (const auto& header : headers)
        n += header.first.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
    return n;
}

TestHttpServer::Answer TestHttpServer::answer(int status, QByteArray body, QByteArray contentType)
{
    Answer a;
    a.status = status;
    a.body = std::move(body);
    if (!contentType.isEmpty())
        a.headers.append({"Content-Type", contentType});
    return a;
}

TestHttpServer::TestHttpServer(Script script, QObject* parent) : QTcpServer(parent), m_script(std::move(script)) {}

TestHttpServer::~TestHttpServer()
{
    close();
}

bool TestHttpServer::useTls(const QString& certificateFile, const QString& keyFile)
{
    QFile cert(certificateFile);
    QFile key(keyFile);
    if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
        return false;
    // Once set, m_certificate is what makes url() say https and incomingConnection() prepare new
    // sockets for TLS.
    m_certificate = QSslCertificate(cert.readAll(), QSsl::Pem);
    m_key = QSslKey(key.readAll(), QSsl::Rsa, QSsl::Pem);
    if (m_key->isNull())
        m_key = QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem);
    return !m_certificate->isNull() && !m_key->isNull();
}

bool TestHttpServer::start()
{
    return start(QHostAddress::LocalHost);
}

bool TestHttpServer::start(const QHostAddress& address)
{
    // Port 0 lets the system pick a free port, which port() and url() report afterwards.
    const bool ok = listen(address, 0);
    EXPECT_TRUE(ok) << errorString().toStdString();
    return ok;
}

QString TestHttpServer::url() const
{
    return QStringLiteral("%1://%2:%3")
        .arg(m_certificate ? QStringLiteral("https") : QStringLiteral("http"), serverAddress().toString())
        .arg(port());
}

void TestHttpServer::incomingConnection(qintptr descriptor)
{
    // Used for plain HTTP too: until encryption is started it behaves as an ordinary TCP socket.
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    auto peer = std::make_shared<Peer>();
    peer->socket = socket;
    connect(socket, &QIODevice::readyRead, this, [this, peer] { readFrom(peer.get()); });
    connect(socket, &QIODevice::bytesWritten, this, [this, peer] { pump(peer.get()); });
    connect(socket, &QAbstractSocket::disconnected, this, [this, peer] {
        // Still streaming here means the connection ended before the whole body was out. The count
        // kept is of body bytes handed to the socket, which can be more than the client read.
        if (peer->streaming) {
            peer->streaming = false;
            m_streamedWhenClosed = peer->streamed;
            Q_EMIT streamClosed();
        }
        if (peer->socket)
            peer->socket->deleteLater();
    });
    connect(socket, &QAbstractSocket::errorOccurred, this, [socket] {
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->abort();
    });
    if (m_certificate) {
        socket->setLocalCertificate(*m_certificate);
        socket->setPrivateKey(*m_key);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        peer->tls = true;
    }
}

void TestHttpServer::readFrom(Peer* peer)
{
    QSslSocket* socket = peer->socket;
    if (!socket)
        return;
    if (peer->tls && !peer->encrypting) {
        // The hello is only looked at, not taken, so the handshake still reads it.
        const QByteArray hello = socket->peek(16384);
        // Bytes 3 and 4 of the record header give its length: 0x02 0x00 is 512, so nothing happens
        // before 517 bytes are there.
        if (hello.size() < 5 || hello.size() < 5 + (int(quint8(hello[3])) << 8 | int(quint8(hello[4]))))
            return;
        peer->sni = serverNameOf(hello);
        peer->encrypting = true;
        // Later readyRead signals bring decrypted data, and `encrypting` sends them on to the
        // request parser.
        socket->startServerEncryption();
        return;
    }
    peer->buffer += socket->readAll();
    // One read may hold several requests or a part of one. What is incomplete stays in the buffer
    // for the next readyRead.
    for (;;) {
        const qsizetype end = peer->buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Recorded r;
        const QList<QByteArray> lines = peer->buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.target = first.value(1);
        r.version = first.value(2);
        qint64 length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            r.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
        }
        // No Content-Length counts as 0. With the blank line at offset 100 and a length of 20, the
        // request is whole at 124 bytes; before that nothing is taken out, and the head is parsed
        // afresh next time.
        length = r.header("Content-Length").toLongLong();
        if (peer->buffer.size() < end + 4 + length)
            return;
        r.body = peer->buffer.mid(end + 4, length);
        r.raw = peer->buffer.left(end + 4 + length);
        r.sni = peer->sni;
        peer->buffer.remove(0, end + 4 + length);
        // Recorded before the script is asked, so the script finds the current request already in
        // requests().
        m_requests.append(r);
        Q_EMIT requestRecorded();

        const Answer a = m_script ? m_script(r) : answer(200);
        if (a.silent)
            continue;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + reason(a.status) + "\r\n";
        for (const auto& [name, value] : a.headers)
            head += name + ": " + value + "\r\n";
        // announcedSize goes before streamedSize, and that before the body's own size. Announcing
        // 100 with a 10-byte body leaves the client waiting for 90 bytes when the connection
        // closes.
        const qint64 size = a.announcedSize >= 0 ? a.announcedSize : a.streamedSize >= 0 ? a.streamedSize : a.body.size();
        if (a.streamedSize >= 0 && a.chunked)
            head += "Transfer-Encoding: chunked\r\n";
        else if (r.method != "HEAD" || a.streamedSize >= 0)
            head += "Content-Length: " + QByteArray::number(size) + "\r\n";
        head += "\r\n";
        socket->write(head);
        if (a.streamedSize >= 0) {
            peer->streaming = true;
            peer->streamLeft = a.streamedSize;
            peer->streamed = 0;
            peer->chunked = a.chunked;
            pump(peer);
        } else if (r.method != "HEAD") {
            socket->write(a.body);
        }
        if (a.announcedSize >= 0) {
            // disconnectFromHost() first sends what is still queued, so the client gets the body
            // before the hang-up.
            socket->disconnectFromHost();
            return;
        }
    }
}

// Adds pieces while fewer than 256 KiB wait in the socket; bytesWritten calls it again as they
// drain. The stream thus keeps the client's pace, and a client that leaves early stops it early.
void TestHttpServer::pump(Peer* peer)
{
    QSslSocket* socket = peer->socket;
    if (!socket || !peer->streaming)
        return;
    while (peer->streamLeft > 0 && socket->bytesToWrite() < 4 * streamPiece.size()) {
        // A body of 150000 bytes goes out as 65536, 65536 and 18928.
        const qint64 n = std::min<qint64>(peer->streamLeft, streamPiece.size());
        if (peer->chunked)
            socket->write(QByteArray::number(n, 16) + "\r\n");
        socket->write(streamPiece.constData(), n);
        // The last piece, where n is all that is left, also brings the zero-length chunk that ends
        // a chunked body.
        if (peer->chunked)
            socket->write(peer->streamLeft == n ? "\r\n0\r\n\r\n" : "\r\n");
        peer->streamLeft -= n;
        peer->streamed += n;
    }
    // The flag stays up until the queue is empty, so a client leaving while the last bytes wait
    // still counts as closed during the stream.
    if (peer->streamLeft == 0 && socket->bytesToWrite() == 0)
        peer->streaming = false;
}

bool TestHttpServer::waitForStreamClosed(int timeoutMs)
{
    return QTest::qWaitFor([this] { return m_streamedWhenClosed >= 0; }, timeoutMs);
}

bool TestHttpServer::waitForRequests(int n, int timeoutMs)
{
    // Counts from the last clear(), so requests that came before the call count too.
    return QTest::qWaitFor([this, n] { return m_requests.size() >= n; }, timeoutMs);
}

} // namespace tmk::test
