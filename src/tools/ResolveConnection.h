#pragma once

#include "state/Connection.h"
#include "state/ConnectionKind.h"

#include <QSet>
#include <QString>

namespace tmk {

class Store;

// The one saved connection of the given kinds that a tool's target words name, as a copy.
// Throws a ToolError whose text tells the AI app what to do next: there is no connection of
// those kinds yet, the words fit several equally well, or they fit none. Main thread, inside a
// plug's prepare step; changes nothing.
Connection resolveConnection(const QString& target, const QSet<ConnectionKind>& kinds, const Store& store);

// "MySQL / Postgres / SQLite": the kinds' display names sorted and joined, as the texts use them.
QString connectionKindsText(const QSet<ConnectionKind>& kinds);

} // namespace tmk
