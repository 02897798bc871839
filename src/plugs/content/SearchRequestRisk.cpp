#include "plugs/content/SearchRequestRisk.h"

#include <QStringList>
#include <QUrl>

namespace tmk {

namespace {

// The path's segments, lower case and percent-decoded, before any query or fragment. Dot
// segments are kept as they stand: how a cluster or a proxy resolves them is not ours to guess.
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
    return route.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

bool isOneOf(const QString& segment, std::initializer_list<const char*> words)
{
    for (const char* word : words)
        if (segment == QLatin1String(word))
            return true;
    return false;
}

bool hasAny(const QStringList& segments, std::initializer_list<const char*> words)
{
    for (const QString& segment : segments)
        if (isOneOf(segment, words))
            return true;
    return false;
}

// A POST reads only when every endpoint it names is a read-style one (or "_all"), at least one
// is, and no dot segment could route it somewhere else.
bool postOnlyReads(const QStringList& s)
{
    bool readStyle = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QString& segment = s[i];
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
        if (!segment.startsWith(QLatin1Char('_')) || segment == QLatin1String("_all"))
            continue;
        if (isOneOf(segment, {"_search", "_count", "_mget", "_msearch", "_validate", "_explain", "_field_caps",
                              "_analyze", "_sql", "_pit"})
            || (segment == QLatin1String("_eql") && i + 1 < s.size() && s[i + 1] == QLatin1String("search")))
            readStyle = true;
        else
            return false;
    }
    return readStyle;
}

} // namespace

Risk searchRequestRisk(const QString& method, const QString& path)
{
    const QString m = method.toUpper();
    if (m == QLatin1String("GET") || m == QLatin1String("HEAD"))
        return Risk::Read;
    const QStringList s = segments(path);
    // The raw text, query included, as well as the decoded segments: these checks only ever
    // raise the risk, so a word hidden either way still counts.
    const QString raw = path.toLower();
    const auto names = [&](const char* word) {
        return hasAny(s, {word}) || raw.contains(QLatin1String(word));
    };
    const bool deleteByQuery = names("_delete_by_query");
    const bool updateByQuery = names("_update_by_query");
    if (m == QLatin1String("POST") && !deleteByQuery && !updateByQuery && postOnlyReads(s))
        return Risk::Read;
    if (m == QLatin1String("DELETE") || deleteByQuery)
        return Risk::Destructive;
    if ((m == QLatin1String("POST") || m == QLatin1String("PUT"))
        && (names("_close") || names("_shrink") || names("_rollover")))
        return Risk::Destructive;
    return Risk::Write;
}

} // namespace tmk
