/*
 * Loads a page in headless Chromium over the DevTools protocol and returns its title, text, final
 * address and, if asked, a screenshot. PageRenderer::render() judges the address, opens a browser
 * context with its own proxy, and connects its event handlers before it navigates. The handlers
 * and render() share one Render, whose promise is ended by the load event, a failure or the time
 * limit, whichever comes first. Paused requests are answered by answerPaused(), with verdicts that
 * judged() keeps per host. The browser process is reused by later renders while it runs.
 */
#include "plugs/content/PageRenderer.h"

#include "platform/HeadlessBrowser.h"
#include "plugs/content/WebFetch.h"
#include "plugs/content/WebProxy.h"
#include "tools/ToolError.h"

#include <QFuture>
#include <QHash>
#include <QJsonArray>
#include <QPromise>
#include <QRegularExpression>
#include <QTimer>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <chrono>

namespace tmk {

namespace {

const QString stoppedText = QStringLiteral("The browser stopped while rendering the page.");
const QString missingText =
    QStringLiteral("web_render needs Chromium, which is not installed on this computer. Use web_fetch instead.");

// What one render shares with the handlers of its events: the one waiter of the load, ended
// once by the first of finish, failure and time-out, and the verdicts on the hosts it met, which
// the request checks and the render's proxy share, so both see the same lookup.
struct Render {
    // Shared ownership keeps the browser object alive for this render even after PageRenderer has
    // let go of it.
    std::shared_ptr<HeadlessBrowser> browser;
    WebAddressPolicy policy;
    QString targetId;
    // Empty until the tab is attached; afterwards it picks this render's events out of those of
    // the shared browser.
    QString sessionId;
    // False while the blank tab is being set up, so a load event of about:blank can't end the
    // wait.
    bool navigating = false;
    QPromise<void> loaded;
    bool ended = false;
    // Still empty once `ended` is true means that the page loaded.
    std::optional<ToolError> failure;
    // Keyed by the normal form of the host. Futures are stored rather than verdicts, so a lookup
    // still under way can be shared.
    QHash<QString, QFuture<WebAddressPolicy::Verdict>> verdicts;

    Render(std::shared_ptr<HeadlessBrowser> b, WebAddressPolicy p) : browser(std::move(b)), policy(std::move(p))
    {
        loaded.start();
    }
    // The first call decides the outcome and later ones do nothing: a load event after a time-out
    // does not undo the failure. The failure is stored before the promise finishes, so render()
    // finds it when it wakes.
    void end(std::optional<ToolError> error = std::nullopt)
    {
        if (ended)
            return;
        ended = true;
        failure = std::move(error);
        loaded.finish();
    }
};

// Turns a failed reply into an exception, for steps render() can't go on without. evaluate() and
// the screenshot read their replies themselves, as they have a fallback.
HeadlessBrowser::Reply checked(HeadlessBrowser::Reply reply)
{
    if (reply.stopped)
        throw ToolError::failed(stoppedText);
    if (!reply.error.isEmpty())
        throw ToolError::failed(QStringLiteral("Could not load the page (%1).").arg(reply.error));
    return reply;
}

// One lookup per host and render, however many requests and connections name it; a request
// waiting for it never holds up the others.
QCoro::Task<WebAddressPolicy::Verdict> judged(std::shared_ptr<Render> render, QString host)
{
    host = WebAddressPolicy::normalHost(host);
    const auto known = render->verdicts.constFind(host);
    if (known != render->verdicts.constEnd()) {
        // Copied out of the table, because an insert by another request during the wait may move
        // its entries.
        QFuture<WebAddressPolicy::Verdict> verdict = *known;
        co_return co_await verdict;
    }
    auto promise = std::make_shared<QPromise<WebAddressPolicy::Verdict>>();
    promise->start();
    // Stored before the lookup is awaited; a second request for the host that arrives meanwhile
    // waits for this future instead of starting its own lookup.
    render->verdicts.insert(host, promise->future());
    const WebAddressPolicy::Verdict verdict = co_await render->policy.judge(host);
    promise->addResult(verdict);
    promise->finish();
    co_return verdict;
}

// Gives a paused request its one answer, fail or continue; without it the browser would hold the
// request back. The arguments are taken by value, since the event handler that starts this does
// not wait for it.
QCoro::Task<> answerPaused(std::shared_ptr<Render> render, QJsonObject params)
{
    const QString requestId = params.value(QLatin1String("requestId")).toString();
    const QUrl url(params.value(QLatin1String("request")).toObject().value(QLatin1String("url")).toString());
    const QString scheme = url.scheme().toLower();
    // Stays empty unless the host is refused or has no address, and empty means that the request
    // goes on.
    QString reason;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        const WebAddressPolicy::Verdict verdict = co_await judged(render, url.host());
        if (verdict.refused) {
            reason = QStringLiteral("BlockedByClient");
            // In Chromium the id of a tab's main frame equals its target id, so this picks out the
            // page itself: a refused image or inner frame just fails, while a page redirected to a
            // refused host ends the render. Ending it before the request is failed lets the
            // refusal win over the general load error that navigate() would report next.
            if (params.value(QLatin1String("resourceType")).toString() == QLatin1String("Document")
                && params.value(QLatin1String("frameId")).toString() == render->targetId)
                render->end(ToolError::refused(WebAddressPolicy::refusal(url.host())));
        } else if (verdict.addresses.isEmpty()) {
            // The browser looks up nothing itself; a name our lookup cannot find fails here.
            reason = QStringLiteral("NameNotResolved");
        }
    }
    if (!reason.isEmpty()) {
        const QJsonObject fail{{QStringLiteral("requestId"), requestId}, {QStringLiteral("errorReason"), reason}};
        co_await render->browser->call(QStringLiteral("Fetch.failRequest"), fail, render->sessionId);
    } else {
        const QJsonObject go{{QStringLiteral("requestId"), requestId}};
        co_await render->browser->call(QStringLiteral("Fetch.continueRequest"), go, render->sessionId);
    }
}

// Reports failures only; success is left to the load event, since a reply to Page.navigate does
// not mean that the page has finished loading.
QCoro::Task<> navigate(std::shared_ptr<Render> render, QString url)
{
    const QJsonObject params{{QStringLiteral("url"), url}};
    const HeadlessBrowser::Reply reply =
        co_await render->browser->call(QStringLiteral("Page.navigate"), params, render->sessionId);
    // A navigation that fails, on a refused connection for example, still gets a normal reply with
    // the reason in errorText, so this is tested besides the protocol error.
    const QString errorText = reply.result.value(QLatin1String("errorText")).toString();
    if (reply.stopped)
        render->end(ToolError::failed(stoppedText));
    else if (!reply.error.isEmpty())
        render->end(ToolError::failed(QStringLiteral("Could not load the page (%1).").arg(reply.error)));
    else if (!errorText.isEmpty())
        render->end(ToolError::failed(QStringLiteral("Could not load the page (%1).").arg(errorText)));
}

// The value of an expression in the page; undefined when it failed.
QCoro::Task<QJsonValue> evaluate(std::shared_ptr<Render> render, QString expression)
{
    // returnByValue asks for the value itself as JSON, not for a handle to an object in the page.
    const QJsonObject params{{QStringLiteral("expression"), expression}, {QStringLiteral("returnByValue"), true}};
    const HeadlessBrowser::Reply reply =
        co_await render->browser->call(QStringLiteral("Runtime.evaluate"), params, render->sessionId);
    if (reply.stopped)
        throw ToolError::failed(stoppedText);
    // An exception in the script comes back in a reply that is otherwise a success, so both places
    // are tested.
    if (!reply.error.isEmpty() || reply.result.contains(QLatin1String("exceptionDetails")))
        co_return QJsonValue(QJsonValue::Undefined);
    co_return reply.result.value(QLatin1String("result")).toObject().value(QLatin1String("value"));
}

QCoro::Task<> metrics(std::shared_ptr<Render> render, double width, int height)
{
    // The width loses its fraction (800.9 becomes 800). A scale factor of 1 makes one CSS pixel
    // one pixel of the screenshot.
    const QJsonObject params{{QStringLiteral("width"), int(width)},
                             {QStringLiteral("height"), height},
                             {QStringLiteral("deviceScaleFactor"), 1},
                             {QStringLiteral("mobile"), false}};
    checked(co_await render->browser->call(QStringLiteral("Emulation.setDeviceMetricsOverride"), params,
                                           render->sessionId));
}

// The browser makes every connection through our proxy, loopback included, and looks up no
// name itself (only the proxy's own address resolves); WebRTC may use no UDP outside the proxy.
// Proxy flags among the extra ones would undo that, so they are left out.
QStringList browserFlags(const QStringList& extra, const QString& proxy)
{
    QStringList flags;
    for (const QString& flag : extra)
        if (!flag.startsWith(QLatin1String("--proxy-")) && flag != QLatin1String("--no-proxy-server"))
            flags << flag;
    // Chromium bypasses a proxy for loopback addresses by default; <-loopback> takes that
    // exception away.
    flags << QStringLiteral("--proxy-server=") + proxy << QStringLiteral("--proxy-bypass-list=<-loopback>")
          << QStringLiteral("--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1")
          << QStringLiteral("--webrtc-ip-handling-policy=disable_non_proxied_udp");
    return flags;
}

const QString proxyText = QStringLiteral("Could not start the page renderer's proxy on 127.0.0.1.");

QString limitText(int ms)
{
    // Whole seconds show no decimals: 15000 gives "15" and 2500 gives "2.5".
    return QStringLiteral("The page did not finish loading in %1 seconds.").arg(QString::number(ms / 1000.0));
}

} // namespace

PageRenderer::PageRenderer(WebAddressPolicy policy, Options options)
    : m_policy(std::move(policy)), m_options(std::move(options))
{
}

PageRenderer::~PageRenderer() = default;

qint64 PageRenderer::browserPid() const
{
    return m_browser ? m_browser->pid() : 0;
}

std::shared_ptr<HeadlessBrowser> PageRenderer::browser()
{
    if (m_browser && m_browser->running())
        return m_browser;
    // One that ended is not running any more, so letting it go deletes no running process.
    m_browser.reset();
    const std::optional<QString> program = HeadlessBrowser::find(m_options.browserPath);
    if (!program)
        throw ToolError::failed(missingText);
    // Each render has a proxy of its own. This one takes the browser's own connections outside
    // the renders (update checks, account services), which no page needs: it refuses them all.
    if (!m_proxy) {
        // Made once and kept when the browser is restarted; the `true` marks every host as
        // refused.
        m_proxy = std::make_unique<WebProxy>([](QString) -> QCoro::Task<WebAddressPolicy::Verdict> {
            co_return WebAddressPolicy::Verdict{true, {}, {}};
        });
        if (!m_proxy->listen()) {
            // Dropped so that the next call tries again, instead of handing out the address of a
            // proxy that does not listen.
            m_proxy.reset();
            throw ToolError::failed(proxyText);
        }
    }
    auto started = std::make_shared<HeadlessBrowser>(*program, browserFlags(m_options.extraFlags, m_proxy->url()));
    QString error;
    if (!started->start(&error))
        throw ToolError::failed(missingText);
    // Stored only after a successful start, so a browser that failed to start is not kept.
    m_browser = started;
    return m_browser;
}

QCoro::Task<PageRenderer::Page> PageRenderer::render(QUrl url, double width, double settle, bool screenshot)
{
    const QString host = url.host();
    // Judged before browser() is called, so a refused address starts no process.
    const WebAddressPolicy::Verdict verdict = co_await m_policy.judge(host);
    if (verdict.refused)
        throw ToolError::refused(WebAddressPolicy::refusal(host));

    auto render = std::make_shared<Render>(browser(), m_policy);
    // Puts the verdict just reached in the table, so the page's first request and its connection
    // reuse it; a second lookup could give another answer.
    render->verdicts.insert(WebAddressPolicy::normalHost(host), QtFuture::makeReadyFuture(verdict));
    // The render's own proxy judges its connections with the verdicts its requests got.
    WebProxy proxy([render](QString name) { return judged(render, name); });
    // The proxy lives outside the try block, so it is still there while the tab is closed and the
    // context disposed of below.
    if (!proxy.listen())
        throw ToolError::failed(proxyText);
    HeadlessBrowser& b = *render->browser;
    // The context's own proxy replaces, for this render, the browser-wide one that refuses
    // everything. disposeOnDetach lets the browser drop the context when the connection that made
    // it goes away.
    const QJsonObject contextParams{{QStringLiteral("disposeOnDetach"), true},
                                    {QStringLiteral("proxyServer"), proxy.url()},
                                    {QStringLiteral("proxyBypassList"), QStringLiteral("<-loopback>")}};
    const HeadlessBrowser::Reply context =
        checked(co_await b.call(QStringLiteral("Target.createBrowserContext"), contextParams));
    const QString contextId = context.result.value(QLatin1String("browserContextId")).toString();

    // Carries an error past the clean-up, which has to await replies; C++ allows no co_await
    // inside a catch handler.
    std::optional<ToolError> failure;
    Page page;
    try {
        const QJsonObject targetParams{{QStringLiteral("url"), QStringLiteral("about:blank")},
                                       {QStringLiteral("browserContextId"), contextId}};
        const HeadlessBrowser::Reply target = checked(co_await b.call(QStringLiteral("Target.createTarget"), targetParams));
        render->targetId = target.result.value(QLatin1String("targetId")).toString();
        // With flatten, the tab's messages share the browser's connection and are told apart by
        // the session id.
        const QJsonObject attachParams{{QStringLiteral("targetId"), render->targetId}, {QStringLiteral("flatten"), true}};
        const HeadlessBrowser::Reply attached =
            checked(co_await b.call(QStringLiteral("Target.attachToTarget"), attachParams));
        render->sessionId = attached.result.value(QLatin1String("sessionId")).toString();

        // Context object of the connections below: leaving the try block destroys it, which
        // disconnects the handlers and releases their hold on the Render.
        QObject listening;
        QObject::connect(&b, &HeadlessBrowser::event, &listening,
                         [render](const QString& sessionId, const QString& method, const QJsonObject& params) {
                             if (sessionId != render->sessionId)
                                 return;
                             // The task is dropped, not awaited. A QCoro task starts at once and
                             // runs on by itself, and its frame holds its own copies of both
                             // arguments.
                             if (method == QLatin1String("Fetch.requestPaused"))
                                 answerPaused(render, params);
                             else if (method == QLatin1String("Page.loadEventFired") && render->navigating)
                                 render->end();
                         });
        // A browser that ends sends no load event; without this the wait would last until the time
        // limit.
        QObject::connect(&b, &HeadlessBrowser::ended, &listening, [render] { render->end(ToolError::failed(stoppedText)); });

        const QJsonObject fetchParams{
            {QStringLiteral("patterns"), QJsonArray{QJsonObject{{QStringLiteral("urlPattern"), QStringLiteral("*")}}}}};
        // Switched on after the handlers are connected, so no paused request goes unanswered, and
        // before the navigation, so the page's first request is paused too.
        checked(co_await b.call(QStringLiteral("Fetch.enable"), fetchParams, render->sessionId));
        co_await metrics(render, width, 900);
        const QJsonObject agentParams{{QStringLiteral("userAgent"), QString::fromLatin1(WebFetch::userAgent)}};
        checked(co_await b.call(QStringLiteral("Emulation.setUserAgentOverride"), agentParams, render->sessionId));
        // Chromium sends Page.loadEventFired only once the Page domain is enabled.
        checked(co_await b.call(QStringLiteral("Page.enable"), QJsonObject{}, render->sessionId));

        // The limit covers the load alone; the settle, the scripts and the screenshot come after.
        QTimer limit;
        limit.setSingleShot(true);
        const QString timedOut = limitText(m_options.loadLimitMs);
        QObject::connect(&limit, &QTimer::timeout, &listening, [render, timedOut] { render->end(ToolError::failed(timedOut)); });
        render->navigating = true;
        limit.start(m_options.loadLimitMs);
        // Not awaited, so the time limit can end the wait even if the browser is slow to reply. A
        // failure reaches render() through the promise.
        navigate(render, url.toString(QUrl::FullyEncoded));
        // If the load has already ended by now, the future is finished and the await returns
        // without a wait.
        QFuture<void> loaded = render->loaded.future();
        co_await loaded;
        limit.stop();
        if (render->failure)
            throw *render->failure;

        // Seconds, turned into whole milliseconds: 0.25 waits 250 ms. Zero or less skips the wait.
        if (settle > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(qint64(settle * 1000)));
        const QJsonValue title = co_await evaluate(render, QStringLiteral("document.title"));
        page.title = title.isString() ? title.toString() : QString();
        const QJsonValue text = co_await evaluate(render, QStringLiteral("document.body ? document.body.innerText : ''"));
        page.text = text.isString() ? text.toString() : QString();
        // Leaves at most one blank line in a row: four line feeds become two.
        static const QRegularExpression manyBreaks(QStringLiteral("\n{3,}"));
        page.text.replace(manyBreaks, QStringLiteral("\n\n"));

        if (screenshot) {
            // Measured at the smallest height a screenshot has, so a short page is not taken as
            // tall as the 900-point view it was laid out in.
            co_await metrics(render, width, 600);
            const QJsonValue measured =
                co_await evaluate(render, QStringLiteral("Math.min(document.documentElement.scrollHeight, 6000)"));
            // A page 350 high gives 600, one of 2400 stays as it is, and a taller one stops at
            // 6000. Without a number from the page the height is 900.
            const int height = measured.isDouble() ? std::max(600, std::min(6000, int(measured.toDouble()))) : 900;
            co_await metrics(render, width, height);
            // Gives the page a moment to lay itself out again at the new height before the picture
            // is taken.
            co_await QCoro::sleepFor(std::chrono::milliseconds(300));
            const QJsonObject shotParams{{QStringLiteral("format"), QStringLiteral("jpeg")}, {QStringLiteral("quality"), 60}};
            const HeadlessBrowser::Reply shot =
                co_await b.call(QStringLiteral("Page.captureScreenshot"), shotParams, render->sessionId);
            // Only a browser that stopped fails the render here; with any other error the picture
            // stays empty and the text is still returned.
            if (shot.stopped)
                throw ToolError::failed(stoppedText);
            const QString data = shot.result.value(QLatin1String("data")).toString();
            // DevTools sends the picture as base64 text, and the format asked for above is JPEG,
            // so that is what `png` holds.
            if (shot.error.isEmpty() && !data.isEmpty())
                page.png = data;
        }
        // Read last, so redirects and address changes made by the page's scripts show; the
        // requested address is the fallback.
        const QJsonValue href = co_await evaluate(render, QStringLiteral("location.href"));
        page.url = href.isString() ? href.toString() : url.toString();
    } catch (const ToolError& error) {
        failure = error;
    }

    // Runs after success and failure alike. The replies are ignored, so an error reply here hides
    // neither the page nor the first error.
    if (b.running()) {
        // Empty when the tab could not be created; then there is just the context to dispose of.
        if (!render->targetId.isEmpty()) {
            const QJsonObject closeParams{{QStringLiteral("targetId"), render->targetId}};
            co_await b.call(QStringLiteral("Target.closeTarget"), closeParams);
        }
        const QJsonObject disposeParams{{QStringLiteral("browserContextId"), contextId}};
        co_await b.call(QStringLiteral("Target.disposeBrowserContext"), disposeParams);
    }
    if (failure)
        throw *failure;
    co_return page;
}

QCoro::Task<> PageRenderer::shutdown()
{
    if (!m_browser)
        co_return;
    // The local copy keeps the browser object alive until stop() is done, even if browser() lets
    // go of m_browser meanwhile.
    const std::shared_ptr<HeadlessBrowser> running = m_browser;
    co_await running->stop();
    m_browser.reset();
}

} // namespace tmk
