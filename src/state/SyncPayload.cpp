#include "state/SyncPayload.h"

#include <QJsonArray>

namespace tmk {

namespace {

template <typename T>
QJsonArray arrayOf(const QList<T>& records)
{
    QJsonArray array;
    for (const T& record : records)
        array.append(record.toJson());
    return array;
}

} // namespace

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
