#pragma once

#include "state/Connection.h"
#include "state/ConnectionKind.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// Maps a loosely written target ("prod eu", "the orders database", "pg", a name or a UUID) to one
// saved connection, to the candidates that fit equally well, or to none. A pure function over the
// connections the caller hands in; it keeps no state and never fails. Any thread.
namespace tmk::TargetResolver {

struct Found {
    Connection connection;
    bool operator==(const Found&) const = default;
};
// At least two, in the order of the step that tied them.
struct Ambiguous {
    QList<Connection> candidates;
    bool operator==(const Ambiguous&) const = default;
};
struct None {
    bool operator==(const None&) const = default;
};
using Outcome = std::variant<Found, Ambiguous, None>;

// The 24 words that carry no meaning for matching, built once.
const QSet<QString>& stopWords();

// `kinds` absent allows every kind; present but empty allows none. The order of `connections`
// decides the order of ties and which of equal scores comes first.
Outcome resolve(const QString& query, const QList<Connection>& connections,
                const std::optional<QSet<ConnectionKind>>& kinds = std::nullopt);

// The points of one candidate for the query's tokens, the bonus of 20 included.
qint64 score(const Connection& connection, const QStringList& tokens);

} // namespace tmk::TargetResolver
