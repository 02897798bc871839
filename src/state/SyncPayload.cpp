/*
 * Writes the synced state as one JSON object under seven fixed keys, each record list becoming an
 * array; disabledPlugs is written in the order it holds, not sorted here.
 */
#include "state/SyncPayload.h"

#include "state/RecordList.h"

#include <QJsonArray>

namespace tmk {

QJsonObject SyncPayload::toJson() const
{
    return QJsonObject{
        {QStringLiteral("connections"), arrayOf(connections)},
        {QStringLiteral("vault"), arrayOf(vault)},
        {QStringLiteral("rules"), arrayOf(rules)},
        {QStringLiteral("clients"), arrayOf(clients)},
        {QStringLiteral("defaults"), defaults.toJson()},
        {QStringLiteral("disabledPlugs"), QJsonArray::fromStringList(disabledPlugs)},
        {QStringLiteral("paused"), paused},
    };
}

} // namespace tmk
