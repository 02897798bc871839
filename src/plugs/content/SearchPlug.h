#pragma once

#include "plugs/content/HttpTransport.h"
#include "tools/Plug.h"

#include <QString>

#include <memory>

namespace tmk {

class Store;
class TunnelOpener;

// The plug "search": searches, index lists and any REST call on the user's Elasticsearch-
// compatible clusters. Each call is one request whose risk comes from its method and route;
// nothing it does leaves an undo point. Main thread.
class SearchPlug final : public Plug {
public:
    struct Options {
        HttpTransport::Options transport;
        std::shared_ptr<TunnelOpener> tunnels; // empty: TunnelOpener::none()
        int idleTimeoutMs = 60000;
        bool acceptUntrustedCertificates = false;
    };

    static constexpr qsizetype textCap = 60000;
    static inline const QString cutNote = QStringLiteral("\n\u2026(cut)");
    static inline const QString previewNote = QStringLiteral("Cluster changes can't be undone automatically.");
    static inline const QString indicesPath =
        QStringLiteral("/_cat/indices?v&s=index&h=health,status,index,docs.count,store.size");
    // "\"<index>\" is not an index name or pattern. Use es_request for other paths.": an index
    // that would change the route it is put into.
    static QString badIndexText(const QString& index);
    // True for names and patterns ("logs-*", "a,b", "remote:logs", "-old", "_all") that stay one
    // path segment naming indices.
    static bool isIndexExpression(const QString& index);

    explicit SearchPlug(Store& store);
    SearchPlug(Store& store, Options options);
    ~SearchPlug() override;

    QString id() const override { return QStringLiteral("search"); }
    QList<ToolSpec> tools() const override;
    QCoro::Task<Prepared> prepare(QString tool, QJsonObject arguments, MCPClient client) override;

private:
    Store& m_store;
    Options m_options;
    std::unique_ptr<HttpTransport> m_transport;
};

} // namespace tmk
