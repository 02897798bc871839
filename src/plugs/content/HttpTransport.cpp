#include "plugs/content/HttpTransport.h"

#include "tools/ToolError.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>

#include <qcoro/qcoronetworkreply.h>

namespace tmk {

QByteArray HttpTransport::Answer::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

HttpTransport::HttpTransport(Options options)
    : m_options(std::move(options)), m_manager(std::make_unique<QNetworkAccessManager>())
{
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_manager->setCookieJar(nullptr);
}

HttpTransport::~HttpTransport() = default;

void HttpTransport::setProxy(const QNetworkProxy& proxy)
{
    m_manager->setProxy(proxy);
}

QCoro::Task<HttpTransport::Answer> HttpTransport::send(Request request)
{
    QNetworkRequest req(request.url);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setTransferTimeout(request.idleTimeoutMs);
    for (const auto& [name, value] : request.headers)
        req.setRawHeader(name, value);
    if (request.url.scheme() == QLatin1String("https") && !m_options.extraCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(m_options.extraCertificates);
        req.setSslConfiguration(tls);
    }

    if (!request.peerVerifyName.isEmpty())
        req.setPeerVerifyName(request.peerVerifyName);

    QNetworkReply* raw = nullptr;
    const QByteArray verb = request.method.toLatin1();
    if (request.sendBody || !request.body.isEmpty()) {
        req.setHeader(QNetworkRequest::ContentLengthHeader, request.body.size());
        raw = m_manager->sendCustomRequest(req, verb, request.body);
    } else if (verb == "HEAD") {
        // As a custom verb, an answer's Content-Length would be waited for as a body.
        raw = m_manager->head(req);
    } else {
        raw = m_manager->sendCustomRequest(req, verb);
    }
    // Deleted later: the reply may still be inside one of its own signals when the wait ends.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(raw, [](QNetworkReply* r) { r->deleteLater(); });
    // With a cap, the network thread reads no further ahead than this, so a cut stops the
    // transfer near the cap.
    if (request.maxBody >= 0 || request.capFor)
        raw->setReadBufferSize(256 * 1024);
    if (request.acceptAnyCertificate)
        QObject::connect(raw, &QNetworkReply::sslErrors, raw, [raw] { raw->ignoreSslErrors(); });

    auto answer = std::make_shared<Answer>();
    QObject::connect(raw, &QIODevice::readyRead, raw, [raw, answer, fixedCap = request.maxBody, capFor = request.capFor] {
        if (answer->cut)
            return;
        answer->body += raw->readAll();
        const qint64 cap = capFor ? capFor(raw->rawHeaderPairs(), answer->body) : fixedCap;
        if (cap >= 0 && answer->body.size() > cap) {
            answer->cut = true;
            answer->body.truncate(cap);
            // Not from inside the reply's own signal: finishing resumes the waiting coroutine.
            QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });

    // A body announced past the cap is not read at all.
    if (request.skipOverCap) {
        QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, answer, cap = request.maxBody] {
            const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
            if (cap >= 0 && length.isValid() && length.toLongLong() > cap && !answer->cut) {
                answer->cut = true;
                QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
            }
        });
    }

    co_await reply.get();

    if (!answer->cut && reply->isOpen()) {
        answer->body += reply->readAll();
        const qint64 cap = request.capFor ? request.capFor(reply->rawHeaderPairs(), answer->body) : request.maxBody;
        if (cap >= 0 && answer->body.size() > cap) {
            answer->cut = true;
            answer->body.truncate(cap);
        }
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw ToolError::failed(reply->errorString());
    // A transfer that broke off after the status (closed, timed out) is not an answer: its body
    // is short. Errors from 100 on stand for an HTTP status, which is an answer.
    const QNetworkReply::NetworkError error = reply->error();
    if (error != QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError
        && !(answer->cut && error == QNetworkReply::OperationCanceledError))
        throw ToolError::failed(reply->errorString());
    answer->status = status.toInt();
    answer->headers = reply->rawHeaderPairs();
    co_return *answer;
}

} // namespace tmk
