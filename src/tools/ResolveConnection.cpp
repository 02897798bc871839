/*
 * Turns the target words of a tool call into one saved connection. It narrows the store to the
 * kinds the tool accepts, lets TargetResolver choose among those, and converts the other outcomes
 * into ToolErrors whose sentences list the choices the AI app has.
 */
#include "tools/ResolveConnection.h"

#include "state/Store.h"
#include "state/TargetResolver.h"
#include "state/Tier.h"
#include "tools/ToolError.h"

#include <QStringList>

#include <algorithm>

namespace tmk {

namespace {

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

QString connectionKindsText(const QSet<ConnectionKind>& kinds)
{
    // A QSet iterates in no fixed order, so without the sort the same kinds could read differently
    // from one run to the next.
    QStringList names;
    for (ConnectionKind kind : kinds)
        names.append(shortName(kind));
    std::sort(names.begin(), names.end()); // plain code-point order, as the sentence is pinned
    return names.join(QStringLiteral(" / "));
}

Connection resolveConnection(const QString& target, const QSet<ConnectionKind>& kinds, const Store& store)
{
    QList<Connection> candidates;
    for (const Connection& connection : store.connections()) {
        if (kinds.contains(connection.kind))
            candidates.append(connection);
    }
    // Checked before resolving, so that the closing "Available" list always has at least one name.
    if (candidates.isEmpty()) {
        throw ToolError::notFound(QStringLiteral("There is no %1 connection in Tandemark yet. Ask the user to add one in "
                                                 "Tandemark > Connections.")
                                      .arg(connectionKindsText(kinds)));
    }

    const TargetResolver::Outcome outcome = TargetResolver::resolve(target, candidates, kinds);
    if (const auto* found = std::get_if<TargetResolver::Found>(&outcome))
        return found->connection;

    // Several fit: each is listed with its tier, and its region if it has one, to tell similar
    // names apart. A connection "shop" in region "eu" reads "shop" (tier, eu), and without a
    // region "shop" (tier).
    if (const auto* ambiguous = std::get_if<TargetResolver::Ambiguous>(&outcome)) {
        QStringList items;
        for (const Connection& connection : ambiguous->candidates) {
            QString where = rawValue(connection.tier);
            if (!connection.region.isEmpty())
                where += QStringLiteral(", ") + connection.region;
            items.append(quoted(connection.name) + QStringLiteral(" (") + where + QLatin1Char(')'));
        }
        // Both values go into one arg call, which substitutes them in a single pass. With chained
        // calls, a target containing "%2" would have the list inserted into it.
        throw ToolError::invalid(QStringLiteral("%1 could mean %2. Ask the user which one, then call again with its exact name.")
                                     .arg(quoted(target), items.join(QStringLiteral(", "))));
    }

    // Neither found nor ambiguous, so nothing matched. The names offered are only those of the
    // accepted kinds.
    QStringList names;
    for (const Connection& connection : candidates)
        names.append(quoted(connection.name));
    throw ToolError::notFound(QStringLiteral("No connection matches %1. Available: %2.")
                                  .arg(quoted(target), names.join(QStringLiteral(", "))));
}

} // namespace tmk
