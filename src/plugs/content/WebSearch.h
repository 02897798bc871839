#pragma once

#include "plugs/content/HttpTransport.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

namespace tmk {

// The three web search services the user may hold a key for: one request each, the reply read
// as a list of hits. Main thread.
struct WebSearch {
    struct Hit {
        QString title;
        QString url;
        QString snippet;
        bool operator==(const Hit&) const = default;
    };

    // Where each service is reached: scheme, host and port.
    struct Bases {
        QUrl brave{QStringLiteral("https://api.search.brave.com")};
        QUrl tavily{QStringLiteral("https://api.tavily.com")};
        QUrl exa{QStringLiteral("https://api.exa.ai")};
    };

    static constexpr int timeoutMs = 30000;

    // The service of the purpose ("web.brave", "web.tavily", else Exa) asked for count hits.
    static QCoro::Task<QList<Hit>> query(HttpTransport& transport, Bases bases, QString purpose, QString key,
                                         QString query, int count);
    // The reply when it is status 200 and a JSON object; else ToolError::failed with the status
    // and 300 bytes of the body. The key never shows in an error text.
    static QCoro::Task<QJsonObject> send(HttpTransport& transport, HttpTransport::Request request, QString key);

    static Hit braveHit(const QJsonObject& result);
    static Hit tavilyHit(const QJsonObject& result);
    static Hit exaHit(const QJsonObject& result);
    // The hits of a reply; none when "results" is not an array of objects.
    static QList<Hit> hits(const QString& purpose, const QJsonObject& reply);
};

} // namespace tmk
