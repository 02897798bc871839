/*
 * Turns one search into an HTTP request for the chosen service and its JSON reply into hits.
 * query() builds the request, send() performs it and accepts or rejects the answer, and hits()
 * picks the reader that fits the service. Nothing is kept between calls; the key travels along as
 * an argument so that send() can mask it in error texts.
 */
#include "plugs/content/WebSearch.h"

#include "platform/Graphemes.h"
#include "plugs/content/HtmlText.h"
#include "state/VaultPurpose.h"
#include "tools/ToolError.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tmk {

namespace {

// A missing field and one of another type both give an empty string, so a hit with gaps is kept
// rather than dropped.
QString stringOf(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// Replaces any path the base has; scheme, host and port stay.
QUrl endpoint(const QUrl& base, const char* path)
{
    QUrl url = base;
    url.setPath(QString::fromLatin1(path));
    return url;
}

QString hidden(QString text, const QString& key)
{
    // Replacing an empty string would insert the bullets between all characters, so an empty key
    // leaves the text alone.
    if (!key.isEmpty())
        text.replace(key, QStringLiteral("\u2022\u2022\u2022"));
    return text;
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// The transport is held by reference across the wait, so it must outlive the task; the other
// arguments are copies.
QCoro::Task<QList<WebSearch::Hit>> WebSearch::query(HttpTransport& transport, Bases bases, QString purpose,
                                                    QString key, QString query, int count)
{
    HttpTransport::Request request;
    request.idleTimeoutMs = timeoutMs;
    if (purpose == VaultPurpose::webBrave) {
        request.method = QStringLiteral("GET");
        request.url = endpoint(bases.brave, "/res/v1/web/search");
        // Every byte outside the unreserved set is escaped: "+" left as it is reads as a blank.
        const QByteArray q = "q=" + QUrl::toPercentEncoding(query) + "&count=" + QByteArray::number(count);
        // StrictMode takes the text as already encoded: "c++ qt" with count 5 goes out as
        // q=c%2B%2B%20qt&count=5.
        request.url.setQuery(QString::fromLatin1(q), QUrl::StrictMode);
        request.headers = {{"X-Subscription-Token", key.toUtf8()}, {"Accept", "application/json"}};
    } else if (purpose == VaultPurpose::webTavily) {
        request.method = QStringLiteral("POST");
        request.url = endpoint(bases.tavily, "/search");
        request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + key.toUtf8()}};
        request.body = compact(QJsonObject{{QStringLiteral("query"), query}, {QStringLiteral("max_results"), count}});
        request.sendBody = true;
    } else {
        request.method = QStringLiteral("POST");
        request.url = endpoint(bases.exa, "/search");
        request.headers = {{"Content-Type", "application/json"}, {"x-api-key", key.toUtf8()}};
        // The highlights asked for here are the excerpts that exaHit() turns into the snippet.
        request.body = compact(QJsonObject{{QStringLiteral("query"), query},
                                           {QStringLiteral("numResults"), count},
                                           {QStringLiteral("contents"), QJsonObject{{QStringLiteral("highlights"), true}}}});
        request.sendBody = true;
    }
    const QJsonObject reply = co_await send(transport, std::move(request), key);
    co_return hits(purpose, reply);
}

QCoro::Task<QJsonObject> WebSearch::send(HttpTransport& transport, HttpTransport::Request request, QString key)
{
    HttpTransport::Answer answer;
    try {
        answer = co_await transport.send(std::move(request));
    } catch (const ToolError& error) {
        // Whatever kind of ToolError the transport throws, it leaves here as a failed one, with
        // its description masked.
        throw ToolError::failed(hidden(error.description(), key));
    }
    // A 200 whose body is broken JSON or an array falls through to the same error as any other
    // status, and the text then says 200.
    if (answer.status == 200) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(answer.body, &parseError);
        if (parseError.error == QJsonParseError::NoError && document.isObject())
            co_return document.object();
    }
    const QString body = QString::fromUtf8(answer.body.left(300));
    // The body is filled in last, so a percent sign in it is not taken for a place to fill.
    throw ToolError::failed(
        hidden(QStringLiteral("The search service answered %1: %2").arg(answer.status).arg(body), key));
}

WebSearch::Hit WebSearch::braveHit(const QJsonObject& result)
{
    // The description goes through extractText() and, unlike the other two snippets, is not cut to
    // 400.
    return {stringOf(result, "title"), stringOf(result, "url"), extractText(stringOf(result, "description")).text};
}

WebSearch::Hit WebSearch::tavilyHit(const QJsonObject& result)
{
    return {stringOf(result, "title"), stringOf(result, "url"), graphemes::prefix(stringOf(result, "content"), 400)};
}

// Highlights "a" and "b" become "a … b". One entry that is not a string, or no array at all,
// leaves the snippet empty, but the hit stays.
WebSearch::Hit WebSearch::exaHit(const QJsonObject& result)
{
    QString snippet;
    const QJsonValue highlights = result.value(QLatin1String("highlights"));
    if (highlights.isArray()) {
        QStringList parts;
        bool allStrings = true;
        for (const QJsonValue& h : highlights.toArray()) {
            allStrings = allStrings && h.isString();
            parts.append(h.toString());
        }
        if (allStrings)
            snippet = graphemes::prefix(parts.join(QStringLiteral(" \u2026 ")), 400);
    }
    return {stringOf(result, "title"), stringOf(result, "url"), snippet};
}

// The list sits under "web" in a Brave reply and at the top level in the others. Its length is
// taken as the service sent it, not cut to the count asked for.
QList<WebSearch::Hit> WebSearch::hits(const QString& purpose, const QJsonObject& reply)
{
    QJsonValue results;
    if (purpose == VaultPurpose::webBrave) {
        const QJsonValue web = reply.value(QLatin1String("web"));
        if (!web.isObject())
            return {};
        results = web.toObject().value(QLatin1String("results"));
    } else {
        results = reply.value(QLatin1String("results"));
    }
    if (!results.isArray())
        return {};
    const QJsonArray list = results.toArray();
    // Checked before any hit is built: one entry that is not an object empties the whole result
    // instead of leaving a partial list.
    for (const QJsonValue& r : list)
        if (!r.isObject())
            return {};
    QList<Hit> found;
    for (const QJsonValue& r : list) {
        const QJsonObject o = r.toObject();
        found.append(purpose == VaultPurpose::webBrave    ? braveHit(o)
                     : purpose == VaultPurpose::webTavily ? tavilyHit(o)
                                                          : exaHit(o));
    }
    return found;
}

} // namespace tmk
