#pragma once

// A scripted HTTP(S)/1.1 server on 127.0.0.1 and a free port, for the clients of the content
// plugs: it records every request as it came and answers each from the test's script (a status,
// headers and a body, a body of a given size streamed in pieces, or nothing at all). It plays
// the search cluster, and the S3 answers a real store won't give. Main thread.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>

#include <functional>
#include <memory>
#include <optional>

namespace tmk::test {

class TestHttpServer : public QTcpServer {
    Q_OBJECT
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct Recorded {
        QByteArray method;
        QByteArray target;  // path and query as sent
        QByteArray version; // "HTTP/1.1"
        Headers headers;    // in order, names as sent
        QByteArray body;
        QByteArray raw;     // the whole request as received
        QByteArray sni;     // the server name the client's TLS hello asked for; empty without TLS
        QByteArray header(const QByteArray& name) const;
        bool hasHeader(const QByteArray& name) const;
        int headerCount(const QByteArray& name) const;
    };

    struct Answer {
        int status = 200;
        Headers headers;
        QByteArray body;
        qint64 streamedSize = -1; // >= 0: that many bytes of 'x' in pieces, in place of body
        bool chunked = false;     // with streamedSize: sent chunked, so no length is known ahead
        bool silent = false;      // never answer
        qint64 announcedSize = -1; // >= 0: this Content-Length, then the body and a hang-up
    };
    using Script = std::function<Answer(const Recorded&)>;

    // An answer of this status, body and content type.
    static Answer answer(int status, QByteArray body = {}, QByteArray contentType = {});

    explicit TestHttpServer(Script script = {}, QObject* parent = nullptr);
    ~TestHttpServer() override;

    // TLS with this certificate and key (PEM files) for every connection from now on.
    bool useTls(const QString& certificateFile, const QString& keyFile);
    // Listens on 127.0.0.1 and a free port; fails the test when it cannot.
    bool start();
    // The same on another loopback address (127.0.0.2).
    bool start(const QHostAddress& address);
    quint16 port() const { return serverPort(); }
    QString url() const; // "http://<address>:<port>" (https with TLS)

    void setScript(Script script) { m_script = std::move(script); }
    const QList<Recorded>& requests() const { return m_requests; }
    void clear() { m_requests.clear(); }

    // Bytes of the last streamed body written before the client closed the connection; -1 while
    // none was closed during a stream.
    qint64 streamedWhenClosed() const { return m_streamedWhenClosed; }
    // Waits, running the event loop, until a streamed answer's connection was closed.
    bool waitForStreamClosed(int timeoutMs = 30000);
    // Waits until at least n requests came.
    bool waitForRequests(int n, int timeoutMs = 30000);

Q_SIGNALS:
    void requestRecorded();
    void streamClosed();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Peer;
    void readFrom(Peer* peer);
    void pump(Peer* peer);

    Script m_script;
    QList<Recorded> m_requests;
    std::optional<QSslCertificate> m_certificate;
    std::optional<QSslKey> m_key;
    qint64 m_streamedWhenClosed = -1;
};

} // namespace tmk::test
