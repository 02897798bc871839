#pragma once

#include "platform/HostResolver.h"
#include "plugs/content/HttpTransport.h"
#include "plugs/content/PageRenderer.h"
#include "plugs/content/WebFetch.h"
#include "plugs/content/WebSearch.h"
#include "tools/Plug.h"

#include <QSslCertificate>

#include <functional>
#include <memory>

namespace tmk {

class OutputCondenser;
class Store;

// The plug "web": web_search with the user's own search key, web_fetch of one URL as text, and
// web_render in the headless browser. Read only; no call leaves an undo point. Hosts on this
// computer or the local network are refused unless a saved connection names them. Main thread.
class WebPlug final : public Plug {
public:
    using FetchRun = std::function<QCoro::Task<WebFetch::Page>(QUrl url, QString urlText)>;
    using RenderRun = std::function<QCoro::Task<PageRenderer::Page>(QUrl url, double width, double settle, bool screenshot)>;
    using SearchRun = std::function<QCoro::Task<QList<WebSearch::Hit>>(QString purpose, QString key, QString query, int count)>;

    struct Options {
        Store* store = nullptr;
        std::shared_ptr<OutputCondenser> condenser; // empty: text stays as it is
        std::shared_ptr<HostResolver> resolver;     // empty: the system's
        QList<QSslCertificate> extraCertificates;
        WebSearch::Bases searchBases;
        PageRenderer::Options renderer;
        // In place of the real fetch, render or search, for tests of the layouts.
        FetchRun fetch;
        RenderRun render;
        SearchRun search;
    };

    static constexpr qsizetype renderCap = 60000;
    static inline const QString noKeyText = QStringLiteral(
        "Web search needs a search key. Ask the user to add a Brave, Tavily or Exa API key in Tandemark > Vault "
        "(Used for: Web search). Until then, use web_fetch on a known URL.");

    explicit WebPlug(Options options);
    ~WebPlug() override;

    QString id() const override { return QStringLiteral("web"); }
    QList<ToolSpec> tools() const override;
    QCoro::Task<Prepared> prepare(QString tool, QJsonObject arguments, MCPClient client) override;
    QCoro::Task<> shutdown() override;

    // The search key to use: the first purpose of brave, tavily, exa with a vault item, and
    // that item's secret. Throws ToolError when there is none or the keyring fails.
    struct SearchKey {
        QString purpose;
        QString key;
    };
    QCoro::Task<SearchKey> search();

    static MCPToolResult fetchResult(const WebFetch::Page& page, const QString& body, qint64 maxChars);
    static MCPToolResult renderResult(const PageRenderer::Page& page, const QString& text);
    static MCPToolResult searchResult(const QList<WebSearch::Hit>& hits);

    PageRenderer& renderer() { return *m_renderer; }

private:
    QList<Connection> connections() const;
    WebAddressPolicy policy() const;

    Options m_options;
    std::unique_ptr<WebFetch> m_fetch;
    std::unique_ptr<PageRenderer> m_renderer;
    std::unique_ptr<HttpTransport> m_searchTransport;
};

} // namespace tmk
