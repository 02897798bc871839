#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkProxy;

namespace tmk {

// The content plugs' one way onto HTTP(S): one request, one whole answer, no redirect followed,
// no cookies, HTTP/1.1. Each plug holds its own instance. Main thread; awaiting does not block it.
class HttpTransport {
public:
    struct Options {
        QList<QSslCertificate> extraCertificates; // trusted besides the system's (tests' own CA)
    };

    struct Request {
        QString method;
        QUrl url;
        QList<QPair<QByteArray, QByteArray>> headers; // sent as given, "Host" included
        QByteArray body;
        bool sendBody = false;    // also when empty: a zero-length body with "Content-Length: 0"
        int idleTimeoutMs = 60000;
        qint64 maxBody = -1;      // stop reading once more than this many bytes came; -1: no cap
        bool skipOverCap = false; // read nothing of a body announced longer than maxBody
        // When set, the cap in place of maxBody, asked again for every piece with the answer's
        // headers and the body so far (a cap that depends on what the body turns out to be).
        std::function<qint64(const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& start)> capFor;
        bool acceptAnyCertificate = false;
        QString peerVerifyName;   // the name the certificate must carry; empty: the URL's host
    };

    struct Answer {
        int status = 0;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        bool cut = false;         // the body went past maxBody and was not read further
        QByteArray header(const QByteArray& name) const;
    };

    explicit HttpTransport(Options options = {});
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // Every request from now on goes through this proxy (NoProxy: always direct); until then,
    // Qt's application setting applies.
    void setProxy(const QNetworkProxy& proxy);

    // Any HTTP status is an answer. A failure of the network layer (refused, time-out, TLS) throws
    // ToolError::failed with the network layer's own text.
    QCoro::Task<Answer> send(Request request);

private:
    Options m_options;
    std::unique_ptr<QNetworkAccessManager> m_manager;
};

} // namespace tmk
