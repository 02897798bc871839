#include "plugs/content/WebFetch.h"

#include "platform/Graphemes.h"
#include "platform/PdfDocument.h"
#include "plugs/content/HtmlText.h"
#include "tools/ToolError.h"

#include <QNetworkCookie>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace tmk {

namespace {

const QString unreadablePdf = QStringLiteral("Could not open the PDF.");

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isPdf(const QByteArray& contentType, const QByteArray& start)
{
    return contentType.toLower().contains("pdf") || start.startsWith("%PDF-");
}

QByteArray hostHeader(const QUrl& url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() != -1)
        host += ':' + QByteArray::number(url.port());
    return host;
}

} // namespace

WebFetch::WebFetch(WebAddressPolicy policy, HttpTransport::Options transport)
    : m_policy(std::move(policy)), m_transport(std::move(transport))
{
}

QString WebFetch::notWebUrlText(const QString& url)
{
    return QLatin1Char('"') + url + QStringLiteral("\" is not an http or https URL.");
}

QCoro::Task<WebFetch::Page> WebFetch::fetch(QUrl url, QString urlText)
{
    QUrl current = url;
    for (int hop = 0; hop <= maxRedirects; ++hop) {
        const QString host = current.host();
        const WebAddressPolicy::Verdict verdict = co_await m_policy.judge(host);
        if (verdict.refused)
            throw ToolError::refused(WebAddressPolicy::refusal(host));
        if (verdict.addresses.isEmpty())
            throw ToolError::failed(verdict.lookupError);

        // The connection goes to the address we judged; the name stays in "Host", the
        // certificate check and SNI, so a second lookup cannot lead elsewhere.
        QUrl pinned = current;
        pinned.setHost(verdict.addresses.first().toString());
        HttpTransport::Request request;
        request.method = QStringLiteral("GET");
        request.url = pinned;
        request.headers = {{"Host", hostHeader(current)}, {"User-Agent", userAgent}, {"Accept", accept}};
        QByteArray cookie;
        for (const QNetworkCookie& c : m_cookies.cookiesForUrl(current))
            cookie += (cookie.isEmpty() ? "" : "; ") + c.toRawForm(QNetworkCookie::NameAndValueOnly);
        if (!cookie.isEmpty())
            request.headers.append({"Cookie", cookie});
        request.peerVerifyName = current.host();
        request.idleTimeoutMs = timeoutMs;
        request.capFor = [](const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& start) -> qint64 {
            QByteArray type;
            for (const auto& [name, value] : headers)
                if (name.compare("Content-Type", Qt::CaseInsensitive) == 0)
                    type = value;
            if (start.size() < 5 && !type.toLower().contains("pdf"))
                return pdfCap;
            return isPdf(type, start) ? pdfCap : textCap;
        };

        const HttpTransport::Answer answer = co_await m_transport.send(request);
        for (const auto& [name, value] : answer.headers)
            if (name.compare("Set-Cookie", Qt::CaseInsensitive) == 0)
                m_cookies.setCookiesFromUrl(QNetworkCookie::parseCookies(value), current);

        const QByteArray location = answer.header("Location");
        if (isRedirect(answer.status) && !location.isEmpty()) {
            const QUrl target = current.resolved(QUrl::fromEncoded(location));
            const QString scheme = target.scheme().toLower();
            if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || target.host().isEmpty())
                throw ToolError::invalid(notWebUrlText(target.toString()));
            current = target;
            continue;
        }

        const QByteArray contentType = answer.header("Content-Type");
        if (answer.cut && isPdf(contentType, answer.body))
            throw ToolError::failed(QStringLiteral("The PDF at %1 is larger than 100 MB, which web_fetch doesn't read.")
                                        .arg(current.toString()));
        // Reading a large page or PDF is work for a worker, not for the main thread.
        const QString finalUrl = current.toString();
        QFuture<Page> reading = QtConcurrent::run([url, finalUrl, status = answer.status, contentType,
                                                   body = answer.body] {
            return read(url, finalUrl, status, contentType, body);
        });
        co_return co_await reading;
    }
    throw ToolError::failed(urlText + QStringLiteral(" redirected more than 20 times."));
}

WebFetch::Page WebFetch::read(const QUrl& requested, const QString& finalUrl, int status,
                              const QByteArray& contentType, const QByteArray& body)
{
    Page page;
    page.finalUrl = finalUrl;
    page.status = status;
    if (isPdf(contentType, body)) {
        const Result<PdfDocument> document = PdfDocument::open(body);
        const QString fallbackTitle = requested.fileName();
        if (!document) {
            page.title = fallbackTitle;
            page.body = unreadablePdf;
            return page;
        }
        page.title = document->title().isEmpty() ? fallbackTitle : document->title();
        page.body = document->text().isEmpty() ? unreadablePdf : document->text();
        return page;
    }
    const QString text = QString::fromUtf8(body.left(textCap));
    const bool html = contentType.toLower().contains("html")
                      || graphemes::prefix(text, 500).toLower().contains(QLatin1String("<html"));
    if (!html) {
        page.body = text;
        return page;
    }
    PageText extracted = extractText(text);
    page.title = extracted.title;
    page.body = extracted.text;
    return page;
}

} // namespace tmk
