/*
 * Fetches a URL hop by hop and turns the last answer into a title and text. Each hop judges the
 * host, picks a direct or proxied transport, sends one GET and stores the cookies before looking
 * for a redirect. The cookie jar and the transports are members, so they carry over from one fetch
 * to the next. Proxy lookup and the final reading run on worker threads, and the coroutine awaits
 * both.
 */
#include "plugs/content/WebFetch.h"

#include "platform/Graphemes.h"
#include "platform/PdfDocument.h"
#include "plugs/content/HtmlText.h"
#include "tools/ToolError.h"

#include <QNetworkCookie>
#include <QNetworkProxyFactory>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace tmk {

namespace {

// Serves as the page body, not as an error, both when a PDF fails to open and when it opens but
// holds no text.
const QString unreadablePdf = QStringLiteral("Could not open the PDF.");

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Either sign is enough, so a PDF served with a generic type is still recognised by its first five
// bytes.
bool isPdf(const QByteArray& contentType, const QByteArray& start)
{
    return contentType.toLower().contains("pdf") || start.startsWith("%PDF-");
}

// Built from the named URL because the request itself may carry a bare address. An IPv6 host gets
// its brackets back, and the port appears only when the URL spells one out, as in
// "example.org:8080".
QByteArray hostHeader(const QUrl& url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() != -1)
        host += ':' + QByteArray::number(url.port());
    return host;
}

// The proxy a request for this URL goes through, none when it goes direct.
std::optional<QNetworkProxy> proxyFor(const QList<QNetworkProxy>& proxies)
{
    if (proxies.isEmpty())
        return std::nullopt;
    // The first entry alone decides: unless it is an HTTP or SOCKS5 proxy the request goes direct,
    // whatever follows in the list.
    const QNetworkProxy::ProxyType type = proxies.first().type();
    if (type == QNetworkProxy::HttpProxy || type == QNetworkProxy::Socks5Proxy)
        return proxies.first();
    return std::nullopt;
}

} // namespace

// The options are copied into m_transportOptions before being moved into m_transport. That order
// comes from the member declarations in the class, so moving those fields around could leave the
// copy empty.
WebFetch::WebFetch(WebAddressPolicy policy, HttpTransport::Options transport, SystemProxy systemProxy)
    : m_policy(std::move(policy)), m_transportOptions(transport), m_systemProxy(std::move(systemProxy)),
      m_transport(std::move(transport))
{
    m_transport.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    if (!m_systemProxy)
        m_systemProxy = [](const QUrl& url) { return QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url)); };
}

WebFetch::~WebFetch() = default;

// Keeps one transport per distinct proxy and makes it on first use. The transports sit behind
// unique_ptr, so a reference held across an await stays valid when another fetch makes the vector
// grow.
HttpTransport& WebFetch::throughProxy(const QNetworkProxy& proxy)
{
    for (const auto& [known, transport] : m_proxied)
        if (known == proxy)
            return *transport;
    auto transport = std::make_unique<HttpTransport>(m_transportOptions);
    transport->setProxy(proxy);
    m_proxied.emplace_back(proxy, std::move(transport));
    return *m_proxied.back().second;
}

QString WebFetch::notWebUrlText(const QString& url)
{
    return QLatin1Char('"') + url + QStringLiteral("\" is not an http or https URL.");
}

QCoro::Task<WebFetch::Page> WebFetch::fetch(QUrl url, QString urlText)
{
    QUrl current = url;
    // Hop 0 is the original request, so with maxRedirects at 20 up to 21 requests are sent. A
    // redirect in the last of them ends the loop and reaches the throw below.
    for (int hop = 0; hop <= maxRedirects; ++hop) {
        const QString host = current.host();
        // Judged anew on every hop, because a public page can redirect to a private host.
        const WebAddressPolicy::Verdict verdict = co_await m_policy.judge(host);
        if (verdict.refused)
            throw ToolError::refused(WebAddressPolicy::refusal(host));
        if (verdict.addresses.isEmpty())
            throw ToolError::failed(verdict.lookupError);

        // The settings may run a proxy script: asked off the main thread.
        QFuture<QList<QNetworkProxy>> asking = QtConcurrent::run(m_systemProxy, current);
        const QList<QNetworkProxy> proxies = co_await asking;
        const std::optional<QNetworkProxy> proxy = proxyFor(proxies);

        HttpTransport::Request request;
        request.method = QStringLiteral("GET");
        if (proxy) {
            // The proxy makes the connection and gets the name; our lookup was judged all the same.
            request.url = current;
        } else {
            // The connection goes to the address we judged; the name stays in "Host", the
            // certificate check and SNI, so a second lookup cannot lead elsewhere.
            QUrl pinned = current;
            // Just the host is replaced; scheme, port, path and query stay. When a name has
            // several addresses, the request uses the first.
            pinned.setHost(verdict.addresses.first().toString());
            request.url = pinned;
            request.peerVerifyName = current.host();
        }
        request.headers = {{"Host", hostHeader(current)}, {"User-Agent", userAgent}, {"Accept", accept}};
        QByteArray cookie;
        // Cookies are looked up by the named URL, since the jar matches on domain and the pinned
        // address would not fit.
        for (const QNetworkCookie& c : m_cookies.cookiesForUrl(current))
            cookie += (cookie.isEmpty() ? "" : "; ") + c.toRawForm(QNetworkCookie::NameAndValueOnly);
        if (!cookie.isEmpty())
            request.headers.append({"Cookie", cookie});
        request.idleTimeoutMs = timeoutMs;
        // Chooses the size limit for the body from its headers and first bytes. With fewer than 5
        // bytes "%PDF-" cannot be ruled out yet, so the larger limit is given: "%PD" without a
        // type gets 100,000,000, while "<html" gets 5,000,000.
        request.capFor = [](const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& start) -> qint64 {
            QByteArray type;
            for (const auto& [name, value] : headers)
                if (name.compare("Content-Type", Qt::CaseInsensitive) == 0)
                    type = value;
            if (start.size() < 5 && !type.toLower().contains("pdf"))
                return pdfCap;
            return isPdf(type, start) ? pdfCap : textCap;
        };

        HttpTransport& transport = proxy ? throughProxy(*proxy) : m_transport;
        const HttpTransport::Answer answer = co_await transport.send(request);
        // Done before the redirect check so that a cookie set by a redirecting answer is already
        // sent on the next hop, as many login pages need.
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
        // A PDF cut short is rejected, whereas long text is simply shortened in read().
        if (answer.cut && isPdf(contentType, answer.body))
            throw ToolError::failed(QStringLiteral("The PDF at %1 is larger than 100 MB, which web_fetch doesn't read.")
                                        .arg(current.toString()));
        // Reading a large page or PDF is work for a worker, not for the main thread.
        const QString finalUrl = current.toString();
        // Everything is captured by value and read() is static, so the worker shares no members
        // with the main thread.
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
        // The name comes from the URL first asked for, not the one redirected to: a path ending in
        // /docs/report.pdf gives "report.pdf".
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
    // The limit is applied again here, in bytes, because a body let through under the PDF limit
    // may turn out to be text. A character split by the cut decodes to a replacement mark.
    const QString text = QString::fromUtf8(body.left(textCap));
    // The text is searched as well as the type, so HTML sent under another type still has its
    // markup removed.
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
