#pragma once

#include "plugs/content/HttpTransport.h"
#include "plugs/content/WebAddressPolicy.h"

#include <QByteArray>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tmk {

// One plain GET of a web page, PDF, JSON or text URL, read as a title and text. Every hop of a
// redirect is resolved, judged by the address policy and connected to the checked address, or,
// where a system proxy applies, sent to that proxy by name once the lookup was judged; the
// cookies of all fetches share one jar in memory. Main thread.
class WebFetch {
public:
    static inline const QByteArray userAgent =
        "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0.0.0 Safari/537.36";
    static inline const QByteArray accept =
        "text/html,application/xhtml+xml,application/json,application/pdf,text/plain;q=0.9,*/*;q=0.8";
    static constexpr qint64 textCap = 5'000'000;
    static constexpr qint64 pdfCap = 100'000'000;
    static constexpr int maxRedirects = 20;
    static constexpr int timeoutMs = 30000;

    struct Page {
        QString finalUrl;
        int status = 0;
        QString title;
        QString body;
        bool operator==(const Page&) const = default;
    };

    // The proxies that apply to a URL, best first; called on a worker thread.
    using SystemProxy = std::function<QList<QNetworkProxy>(const QUrl& url)>;

    // An empty systemProxy: the system's settings.
    WebFetch(WebAddressPolicy policy, HttpTransport::Options transport, SystemProxy systemProxy = {});
    ~WebFetch();

    // Any status is a page; a refused host, a failed lookup or transfer throws ToolError.
    QCoro::Task<Page> fetch(QUrl url, QString urlText);

    // The answer as a title and text: a PDF by its type or its first bytes, HTML by its type or
    // an "<html" near its start, anything else as decoded text. Any thread.
    static Page read(const QUrl& requested, const QString& finalUrl, int status, const QByteArray& contentType,
                     const QByteArray& body);

    // "\"<url>\" is not an http or https URL."
    static QString notWebUrlText(const QString& url);

private:
    HttpTransport& throughProxy(const QNetworkProxy& proxy);

    WebAddressPolicy m_policy;
    HttpTransport::Options m_transportOptions;
    SystemProxy m_systemProxy;
    HttpTransport m_transport; // direct, whatever Qt's own proxy setting says
    std::vector<std::pair<QNetworkProxy, std::unique_ptr<HttpTransport>>> m_proxied;
    QNetworkCookieJar m_cookies;
};

} // namespace tmk
