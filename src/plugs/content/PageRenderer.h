#pragma once

#include "plugs/content/WebAddressPolicy.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tmk {

class HeadlessBrowser;
class WebProxy;

// Loads one page in the headless browser, in a browser context of its own that is thrown away
// afterwards, and reads its title, visible text and, on request, a screenshot. Every request the
// page makes passes the address policy, and every connection goes through a proxy of ours that
// judges it again with the same verdicts (WebSockets and WebRTC included). Main thread.
class PageRenderer {
public:
    struct Page {
        QString title;
        QString url;
        QString text;
        std::optional<QString> png; // a JPEG screenshot in Base64, in spite of the name
        bool operator==(const Page&) const = default;
    };

    struct Options {
        QString browserPath;     // empty: chromium, else chromium-browser, on the search path
        QStringList extraFlags;  // added to the browser's command line, except proxy flags
        int loadLimitMs = 35000; // from the navigate to the load event
    };

    PageRenderer(WebAddressPolicy policy, Options options);
    ~PageRenderer();
    PageRenderer(const PageRenderer&) = delete;
    PageRenderer& operator=(const PageRenderer&) = delete;

    QCoro::Task<Page> render(QUrl url, double width, double settle, bool screenshot);
    // Ends the browser and removes its profile folder.
    QCoro::Task<> shutdown();
    // The running browser's process id, 0 when none runs.
    qint64 browserPid() const;

private:
    std::shared_ptr<HeadlessBrowser> browser(); // started on first use, again after it ended

    WebAddressPolicy m_policy;
    Options m_options;
    std::unique_ptr<WebProxy> m_proxy; // the browser's own, for what runs outside the renders
    std::shared_ptr<HeadlessBrowser> m_browser;
};

} // namespace tmk
