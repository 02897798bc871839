#include "plugs/content/SearchRequestRisk.h"

#include <QStringList>
#include <QUrl>

namespace tmk {

namespace {

// The path's segments, lower case, as the cluster would route them.
QStringList segments(const QString& path)
{
    QString route = path;
    const qsizetype query = route.indexOf(QLatin1Char('?'));
    if (query >= 0)
        route.truncate(query);
    const qsizetype fragment = route.indexOf(QLatin1Char('#'));
    if (fragment >= 0)
        route.truncate(fragment);
    route = QUrl::fromPercentEncoding(route.toUtf8()).toLower();
    QStringList out;
    for (const QString& piece : route.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (piece == QLatin1String("."))
            continue;
        if (piece == QLatin1String("..")) {
            if (!out.isEmpty())
                out.removeLast();
            continue;
        }
        out << piece;
    }
    return out;
}

bool hasAny(const QStringList& segments, std::initializer_list<const char*> words)
{
    for (const char* word : words)
        if (segments.contains(QLatin1String(word)))
            return true;
    return false;
}

bool hasPair(const QStringList& segments, const char* first, const char* second)
{
    for (qsizetype i = 0; i + 1 < segments.size(); ++i)
        if (segments[i] == QLatin1String(first) && segments[i + 1] == QLatin1String(second))
            return true;
    return false;
}

} // namespace

Risk searchRequestRisk(const QString& method, const QString& path)
{
    const QString m = method.toUpper();
    if (m == QLatin1String("GET") || m == QLatin1String("HEAD"))
        return Risk::Read;
    const QStringList s = segments(path);
    // Anywhere in the text, query included: a by-query change is never mistaken for less.
    const QString raw = path.toLower();
    const bool deleteByQuery = hasAny(s, {"_delete_by_query"}) || raw.contains(QLatin1String("_delete_by_query"));
    const bool updateByQuery = hasAny(s, {"_update_by_query"}) || raw.contains(QLatin1String("_update_by_query"));
    if (m == QLatin1String("POST") && !deleteByQuery && !updateByQuery
        && (hasAny(s, {"_search", "_count", "_mget", "_msearch", "_validate", "_explain", "_field_caps", "_analyze",
                       "_sql", "_pit"})
            || hasPair(s, "_eql", "search")))
        return Risk::Read;
    if (m == QLatin1String("DELETE") || deleteByQuery)
        return Risk::Destructive;
    if ((m == QLatin1String("POST") || m == QLatin1String("PUT")) && hasAny(s, {"_close", "_shrink", "_rollover"}))
        return Risk::Destructive;
    return Risk::Write;
}

} // namespace tmk
