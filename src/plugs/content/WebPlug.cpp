/*
 * Offers three read-only web tools and splits each call into two stages. The first checks the
 * arguments and returns a title, a risk and a run function; the second is that function, which
 * does the web request and formats the answer. Fetching, rendering and searching each go through a
 * function from the options when one is set, otherwise through the object built in the
 * constructor. The fetcher and renderer get address policies that read the saved connections
 * through this plug.
 */
#include "plugs/content/WebPlug.h"

#include "platform/Graphemes.h"
#include "state/Keychain.h"
#include "state/Store.h"
#include "state/VaultPurpose.h"
#include "tools/OutputCondenser.h"
#include "tools/ToolArgs.h"
#include "tools/ToolError.h"

#include <QJsonArray>

namespace tmk {

namespace {

// Fills in what the three tools share: read-only, not destructive, one required argument and the
// plug name, which must equal the plug's id. Titles and summaries are decoded as UTF-8, names as
// Latin-1.
ToolSpec toolSpec(const char* name, const char* title, const char* summary, QJsonObject properties, QString required,
                  bool hot)
{
    ToolSpec s;
    s.name = QString::fromLatin1(name);
    s.title = QString::fromUtf8(title);
    s.summary = QString::fromUtf8(summary);
    s.properties = std::move(properties);
    s.required = {std::move(required)};
    s.readOnly = true;
    s.destructive = false;
    s.hot = hot;
    s.plug = QStringLiteral("web");
    return s;
}

// Built on first use and kept for the life of the program, so the returned reference never
// dangles.
const QJsonObject& focusProperty()
{
    static const QJsonObject property = OutputCondenser::focusProperty();
    return property;
}

QJsonObject urlProperty()
{
    return ToolSpec::stringProperty(QStringLiteral("http or https URL."));
}

// An absent value takes the fallback, and one out of range moves to the nearest limit instead of
// failing: for count, 50 becomes 20 and 0 becomes 1. The fallback itself is not clamped, so it has
// to lie within the limits.
qint64 clamped(const QJsonObject& args, const char* name, qint64 fallback, qint64 low, qint64 high)
{
    const std::optional<qint64> value = ToolArgs::integer(QString::fromLatin1(name), args);
    return value ? std::clamp(*value, low, high) : fallback;
}

// Keeps the caller's own spelling beside the parsed URL, because messages and the input shown for
// the call use the text as it was given.
struct CheckedUrl {
    QUrl url;
    QString text;
};

CheckedUrl checkedUrl(const QJsonObject& args)
{
    const QString text = ToolArgs::string(QStringLiteral("url"), args).value_or(QString());
    if (text.isEmpty())
        throw ToolError::missing(QStringLiteral("url"));
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        throw ToolError::invalid(WebFetch::notWebUrlText(text));
    return {url, text};
}

// Leaves run unset; each caller must assign it before handing the result on.
Prepared readOnly(QString title, QString input, const char* reason)
{
    Prepared p;
    p.title = std::move(title);
    p.input = std::move(input);
    p.risk = Risk::Read;
    p.reason = QString::fromLatin1(reason);
    return p;
}

} // namespace

// The fallbacks must be in place before policy() is called, since each policy takes the resolver
// from the options at that moment. The search transport gets no policy: it serves search requests,
// not addresses named by the caller.
WebPlug::WebPlug(Options options) : m_options(std::move(options))
{
    if (!m_options.condenser)
        m_options.condenser = OutputCondenser::unchanged();
    if (!m_options.resolver)
        m_options.resolver = HostResolver::system();
    m_fetch = std::make_unique<WebFetch>(policy(), HttpTransport::Options{m_options.extraCertificates});
    m_renderer = std::make_unique<PageRenderer>(policy(), m_options.renderer);
    m_searchTransport = std::make_unique<HttpTransport>(HttpTransport::Options{m_options.extraCertificates});
}

WebPlug::~WebPlug() = default;

// Without a store the list is empty, so no private host is exempt.
QList<Connection> WebPlug::connections() const
{
    return m_options.store ? m_options.store->connections() : QList<Connection>{};
}

// The callback reads the store at each judgement, so a connection saved or removed later counts
// without rebuilding the fetcher or renderer. It captures this, so a policy must not be used after
// the plug is gone.
WebAddressPolicy WebPlug::policy() const
{
    return WebAddressPolicy(m_options.resolver, [this] { return connections(); });
}

// The defaults and ranges told to the model here are written a second time in prepare(), where
// they are enforced. Change both together: count 8 in 1 to 20, max_chars 40000 in 500 to 400000,
// wait_seconds 2 in 0 to 20, width 1280 in 320 to 2560.
QList<ToolSpec> WebPlug::tools() const
{
    return {
        toolSpec("web_search", "Search the web",
                 "Search the web with the user's own search key (Brave, Tavily or Exa, set up in Tandemark's Vault). "
                 "Returns titles, URLs and snippets; read a result with web_fetch.",
                 QJsonObject{
                     {QStringLiteral("query"), ToolSpec::stringProperty(QStringLiteral("What to search for."))},
                     {QStringLiteral("count"),
                      ToolSpec::integerProperty(QStringLiteral("Results to return. Default 8."), 1, 20)},
                 },
                 QStringLiteral("query"), true),
        toolSpec("web_fetch", "Read a web page",
                 "Fetch a web page, PDF or JSON/text URL and return readable text (scripts, styles and navigation "
                 "removed). Plain GET only. For pages that build their content with JavaScript, use web_render.",
                 QJsonObject{
                     {QStringLiteral("url"), urlProperty()},
                     {QStringLiteral("max_chars"),
                      ToolSpec::integerProperty(QStringLiteral("Return at most this many characters. Default 40000."),
                                                500, 400000)},
                     {QStringLiteral("focus"), focusProperty()},
                 },
                 QStringLiteral("url"), true),
        toolSpec("web_render", "Open a page in a browser",
                 "Load a page in a real (headless) browser on this computer, run its JavaScript, and return the "
                 "visible text. Optionally include a screenshot.",
                 QJsonObject{
                     {QStringLiteral("url"), urlProperty()},
                     {QStringLiteral("screenshot"),
                      ToolSpec::booleanProperty(QStringLiteral("Also return a screenshot. Default false."))},
                     {QStringLiteral("wait_seconds"),
                      ToolSpec::integerProperty(QStringLiteral("Extra time to let the page settle. Default 2."), 0, 20)},
                     {QStringLiteral("width"),
                      ToolSpec::integerProperty(QStringLiteral("Browser width in points. Default 1280."), 320, 2560)},
                     {QStringLiteral("focus"), focusProperty()},
                 },
                 QStringLiteral("url"), false),
    };
}

// Bad arguments, unknown tools and a missing search key all throw here, before a run function
// exists. What depends on a name lookup can fail only in the run.
QCoro::Task<Prepared> WebPlug::prepare(QString tool, QJsonObject arguments, MCPClient)
{
    if (tool == QLatin1String("web_search")) {
        const QString query = ToolArgs::string(QStringLiteral("query"), arguments).value_or(QString());
        if (query.isEmpty())
            throw ToolError::missing(QStringLiteral("query"));
        const int count = int(clamped(arguments, "count", 8, 1, 20));
        // The key is read now so that a missing one stops the call early. The run uses this
        // captured copy, and a key changed in between is not noticed.
        const SearchKey key = co_await search();
        Prepared p = readOnly(QStringLiteral("Search \u201C") + graphemes::prefix(query, 50) + QStringLiteral("\u201D"),
                              query, "Searches the web");
        // The captures of a coroutine lambda live in the function object, not in the coroutine's
        // frame. The run member must therefore stay alive until its task has finished, and so must
        // the plug; the same holds for the two run functions below.
        p.run = [this, key, query, count](ToolContext) -> QCoro::Task<RunOutput> {
            QList<WebSearch::Hit> hits;
            if (m_options.search)
                hits = co_await m_options.search(key.purpose, key.key, query, count);
            else
                hits = co_await WebSearch::query(*m_searchTransport, m_options.searchBases, key.purpose, key.key, query,
                                                 count);
            co_return RunOutput{searchResult(hits), std::nullopt};
        };
        co_return p;
    }

    // Search has returned by now, and the two remaining tools share the URL and focus checks that
    // follow.
    if (tool != QLatin1String("web_fetch") && tool != QLatin1String("web_render"))
        throw ToolError::notFound(QStringLiteral("Unknown tool ") + tool + QLatin1Char('.'));

    const CheckedUrl checked = checkedUrl(arguments);
    const QString focus = ToolArgs::string(QStringLiteral("focus"), arguments).value_or(QString());
    // Literals and localhost names are refused here, before anyone is asked; names wait for
    // the run's lookup.
    const QString host = checked.url.host();
    if (WebAddressPolicy::judgeWithoutLookup(host, connections()) == WebAddressPolicy::Quick::Refused)
        throw ToolError::refused(WebAddressPolicy::refusal(host));

    if (tool == QLatin1String("web_fetch")) {
        const qint64 maxChars = clamped(arguments, "max_chars", 40000, 500, 400000);
        Prepared p = readOnly(QStringLiteral("Read ") + host, checked.text, "Reads a public web page");
        p.run = [this, checked, focus, maxChars](ToolContext) -> QCoro::Task<RunOutput> {
            WebFetch::Page page;
            if (m_options.fetch)
                page = co_await m_options.fetch(checked.url, checked.text);
            else
                page = co_await m_fetch->fetch(checked.url, checked.text);
            QString body = page.body;
            // Condensing comes before the cut in fetchResult(), so the condenser sees the whole
            // body and max_chars limits what it returns. The page itself keeps its full text.
            if (!focus.isEmpty())
                body = co_await m_options.condenser->condense(body, focus);
            co_return RunOutput{fetchResult(page, body, maxChars), std::nullopt};
        };
        co_return p;
    }

    const bool screenshot = ToolArgs::boolean(QStringLiteral("screenshot"), arguments).value_or(false);
    // Both numbers are clamped as integers, then widened to the doubles the renderer takes.
    const double settle = double(clamped(arguments, "wait_seconds", 2, 0, 20));
    const double width = double(clamped(arguments, "width", 1280, 320, 2560));
    Prepared p = readOnly(QStringLiteral("Render ") + host, checked.text, "Opens a public page");
    p.run = [this, checked, focus, screenshot, settle, width](ToolContext) -> QCoro::Task<RunOutput> {
        PageRenderer::Page page;
        if (m_options.render)
            page = co_await m_options.render(checked.url, width, settle, screenshot);
        else
            page = co_await m_renderer->render(checked.url, width, settle, screenshot);
        QString text = page.text;
        if (!focus.isEmpty())
            text = co_await m_options.condenser->condense(text, focus);
        co_return RunOutput{renderResult(page, text), std::nullopt};
    };
    co_return p;
}

QCoro::Task<> WebPlug::shutdown()
{
    co_await m_renderer->shutdown();
}

// Tries Brave, Tavily and Exa in that order, and the first one with a Vault item decides. If that
// item's secret is unreadable or empty the search stops there and does not move on to the next
// service.
QCoro::Task<WebPlug::SearchKey> WebPlug::search()
{
    if (!m_options.store)
        throw ToolError::refused(noKeyText);
    for (const QString& purpose : {VaultPurpose::webBrave, VaultPurpose::webTavily, VaultPurpose::webExa}) {
        const std::optional<VaultItem> item = m_options.store->vaultItem(purpose);
        if (!item)
            continue;
        const SecretLookup lookup = co_await Keychain::lookup(item->secretAccount());
        // A keyring that fails is reported as a failure naming the item. A secret that is absent,
        // not valid text or empty gets the same answer as having no key at all.
        if (lookup.isError())
            throw ToolError::failed(QStringLiteral("Could not read the Vault item \"%1\" from your keyring.").arg(item->name));
        const std::optional<QString> key = lookup.isFound() ? Keychain::secretText(lookup.data) : std::nullopt;
        if (!key || key->isEmpty())
            throw ToolError::refused(noKeyText);
        co_return SearchKey{purpose, *key};
    }
    throw ToolError::refused(noKeyText);
}

// The limit counts graphemes, so an emoji or accented letter is never split. The cut note is added
// on top of it: with max_chars 500, a body of 600 yields 500 characters plus "(cut at 500
// characters)". The heading and URL line are not counted either.
MCPToolResult WebPlug::fetchResult(const WebFetch::Page& page, const QString& body, qint64 maxChars)
{
    QString cut = body;
    if (graphemes::count(body) > maxChars)
        cut = graphemes::prefix(body, maxChars) + QStringLiteral("\n\u2026(cut at %1 characters)").arg(maxChars);
    QString text;
    if (!page.title.isEmpty())
        text += QStringLiteral("# ") + page.title + QLatin1Char('\n');
    text += QStringLiteral("URL: ") + page.finalUrl + QStringLiteral("  \u00B7  HTTP ") + QString::number(page.status)
            + QStringLiteral("\n\n") + cut;
    MCPToolResult result = MCPToolResult::ok(text);
    result.structured = QJsonObject{{QStringLiteral("status"), page.status},
                                    {QStringLiteral("title"), page.title},
                                    {QStringLiteral("url"), page.finalUrl}};
    // An error page keeps its text, status and URL and is only flagged: 404 sets the flag, 304
    // does not.
    result.isError = page.status >= 400;
    return result;
}

// Unlike a fetch result this has a fixed limit, carries no HTTP status and sets no error flag. The
// title line is written even when the title is empty.
MCPToolResult WebPlug::renderResult(const PageRenderer::Page& page, const QString& text)
{
    QString cut = text;
    if (graphemes::count(text) > renderCap)
        cut = graphemes::prefix(text, renderCap) + QStringLiteral("\n\u2026(cut)");
    MCPToolResult result =
        MCPToolResult::ok(QStringLiteral("# ") + page.title + QStringLiteral("\nURL: ") + page.url + QStringLiteral("\n\n") + cut);
    result.structured = QJsonObject{{QStringLiteral("title"), page.title}, {QStringLiteral("url"), page.url}};
    if (page.png)
        result.images.append({QStringLiteral("image/jpeg"), *page.png});
    return result;
}

// Gives the hits twice, as numbered text and as JSON. Numbering starts at 1, with the URL and
// snippet on indented lines below each title. With no hits the text says so, and the JSON still
// holds an empty results array.
MCPToolResult WebPlug::searchResult(const QList<WebSearch::Hit>& hits)
{
    QStringList entries;
    QJsonArray results;
    for (qsizetype i = 0; i < hits.size(); ++i) {
        const WebSearch::Hit& hit = hits[i];
        entries.append(QString::number(i + 1) + QStringLiteral(". ") + hit.title + QStringLiteral("\n   ") + hit.url
                       + QStringLiteral("\n   ") + hit.snippet);
        results.append(QJsonObject{{QStringLiteral("title"), hit.title},
                                   {QStringLiteral("url"), hit.url},
                                   {QStringLiteral("snippet"), hit.snippet}});
    }
    MCPToolResult result = MCPToolResult::ok(hits.isEmpty() ? QStringLiteral("No results.") : entries.join(QLatin1Char('\n')));
    result.structured = QJsonObject{{QStringLiteral("results"), results}};
    return result;
}

} // namespace tmk
