/*
 * Narrows a list of connections to the one a query means, in steps that stop at the first clear
 * answer: id, then exact name or alias, then points per word. Filtering by kind and tombstone
 * comes first, so no later step can return a connection ruled out there. The points come from
 * score, which resolve calls once per candidate with the stop words already removed.
 */
#include "state/TargetResolver.h"

#include "platform/Graphemes.h"
#include "platform/Json.h"
#include "platform/Words.h"
#include "state/Tier.h"

#include <algorithm>

namespace tmk::TargetResolver {

namespace {

QStringList lowerWords(const QString& text)
{
    return splitIntoWords(text.toLower());
}

QStringList lowerWords(const QStringList& texts)
{
    QStringList words;
    for (const QString& text : texts)
        words += lowerWords(text);
    return words;
}

// Expects at least one candidate: an empty list would come back as Ambiguous with nothing in it.
// Each caller checks for that first.
Outcome allOf(const QList<Connection>& candidates)
{
    if (candidates.size() == 1)
        return Found{candidates.first()};
    return Ambiguous{candidates};
}

} // namespace

const QSet<QString>& stopWords()
{
    // A function-local static is built once, safely against a concurrent first use.
    static const QSet<QString> words{
        QStringLiteral("the"),      QStringLiteral("a"),        QStringLiteral("an"),
        QStringLiteral("db"),       QStringLiteral("database"), QStringLiteral("server"),
        QStringLiteral("host"),     QStringLiteral("region"),   QStringLiteral("connection"),
        QStringLiteral("conn"),     QStringLiteral("on"),       QStringLiteral("in"),
        QStringLiteral("my"),       QStringLiteral("our"),      QStringLiteral("using"),
        QStringLiteral("use"),      QStringLiteral("to"),       QStringLiteral("of"),
        QStringLiteral("for"),      QStringLiteral("instance"), QStringLiteral("cluster"),
        QStringLiteral("box"),      QStringLiteral("machine"),  QStringLiteral("tandemark"),
    };
    return words;
}

// Adds up the best points of each token, with a bonus when none went unmatched. For the tokens
// "prod" and "eu", a prod connection with region "eu" and no such words in its name, aliases or
// tags gets 5 + 9 + 20 = 34.
qint64 score(const Connection& connection, const QStringList& tokens)
{
    const QStringList nameWords = lowerWords(connection.name) + lowerWords(connection.aliases);
    const QStringList regionWords = lowerWords(connection.region);
    const QStringList tagWords = lowerWords(connection.tags);
    const QString tier = rawValue(connection.tier);
    const QString kind = rawValue(connection.kind);
    const QString kindShort = shortName(connection.kind).toLower();
    QStringList terms; // made only when a token needs the loose match

    qint64 total = 0;
    bool everyTokenMatched = true;
    for (const QString& token : tokens) {
        qint64 points = 0;
        if (nameWords.contains(token))
            points = 10;
        else if (regionWords.contains(token))
            points = 9;
        // From here on a token keeps its highest value instead of adding them up: a word found in
        // both name and tags counts 10, not 17.
        if (tagWords.contains(token))
            points = std::max<qint64>(points, 7);
        if (token == tier || (token == QLatin1String("production") && connection.tier == Tier::Prod)
            || (token == QLatin1String("development") && connection.tier == Tier::Dev))
            points = std::max<qint64>(points, 5);
        if (token == kind || token == kindShort
            || (token == QLatin1String("mariadb") && connection.kind == ConnectionKind::Mysql)
            || (token == QLatin1String("pg") && connection.kind == ConnectionKind::Postgres))
            points = std::max<qint64>(points, 4);
        // The loose match is a last resort, so a substring never competes with a whole-word match
        // of the same token.
        if (points == 0) {
            if (terms.isEmpty())
                terms = connection.searchTerms();
            const bool contained = std::any_of(terms.cbegin(), terms.cend(),
                                               [&token](const QString& term) { return term.contains(token); });
            // Tokens of one or two characters are left out, since they occur inside too many
            // unrelated terms.
            if (contained && graphemes::count(token) > 2)
                points = 3;
        }
        if (points == 0)
            everyTokenMatched = false;
        total += points;
    }
    // The bonus lifts a candidate that fits the whole query: two tag matches give 7 + 7 + 20 = 34,
    // while one name match beside an unmatched word gives 10. An empty token list would earn it
    // too, which resolve rules out beforehand.
    if (everyTokenMatched)
        total += 20;
    return total;
}

Outcome resolve(const QString& query, const QList<Connection>& connections,
                const std::optional<QSet<ConnectionKind>>& kinds)
{
    QList<Connection> candidates;
    for (const Connection& connection : connections) {
        if (!connection.deleted && (!kinds || kinds->contains(connection.kind)))
            candidates.append(connection);
    }
    if (candidates.isEmpty())
        return None{};

    const QString q = query.trimmed().toLower();
    if (q.isEmpty())
        return allOf(candidates);

    // An id that belongs to no candidate does not end the search; the text goes on to the name and
    // word steps.
    if (const std::optional<QUuid> id = json::parseUuid(q)) {
        for (const Connection& candidate : candidates) {
            if (candidate.id == *id)
                return Found{candidate};
        }
    }

    QList<Connection> exact;
    for (const Connection& candidate : candidates) {
        const bool byName = candidate.name.toLower() == q;
        const bool byAlias = std::any_of(candidate.aliases.cbegin(), candidate.aliases.cend(),
                                         [&q](const QString& alias) { return alias.toLower() == q; });
        if (byName || byAlias)
            exact.append(candidate);
    }
    // An exact name or alias ends the search here, so a query equal to a name is not split and
    // stop words inside that name do no harm. Several equal names give Ambiguous, without a look
    // at favourites.
    if (!exact.isEmpty())
        return allOf(exact);

    QStringList tokens;
    for (const QString& word : splitIntoWords(q)) {
        if (!stopWords().contains(word))
            tokens.append(word);
    }
    // A query made only of stop words, such as "the database", says nothing about which one is
    // meant, so it is treated like an empty query.
    if (tokens.isEmpty())
        return allOf(candidates);

    // Holds a position in candidates instead of a copy, so sorting moves two numbers and not whole
    // connections.
    struct Scored {
        qint64 score;
        qsizetype index;
    };
    QList<Scored> kept;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const qint64 points = score(candidates.at(i), tokens);
        if (points > 0)
            kept.append({points, i});
    }
    if (kept.isEmpty())
        return None{};
    // The sort must be stable: equal scores then stay in the caller's order, which the tie list
    // passes on.
    std::stable_sort(kept.begin(), kept.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });

    QList<Connection> ties;
    for (const Scored& entry : kept) {
        if (entry.score != kept.first().score)
            break;
        ties.append(candidates.at(entry.index));
    }
    if (ties.size() == 1)
        return Found{ties.first()};

    // A favourite only breaks a tie at the top score; it never beats a better match. With no
    // favourite or several among the ties, all ties are returned, the others included.
    QList<Connection> favourites;
    for (const Connection& tie : ties) {
        if (tie.favorite)
            favourites.append(tie);
    }
    if (favourites.size() == 1)
        return Found{favourites.first()};
    return Ambiguous{ties};
}

} // namespace tmk::TargetResolver
