#pragma once

#include "platform/Json.h"
#include "state/ClientSettings.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <utility>

namespace tmk {

// The identity a synced record merges by: the id's text, or the key of client settings.
template <typename T>
QString syncIdentity(const T& record)
{
    return json::uuidText(record.id);
}
inline QString syncIdentity(const ClientSettings& settings)
{
    return settings.key;
}

// The same identity as a hash key: the id itself (one text per id), or the key; no text is made
// for each record of a pull.
template <typename T>
QUuid syncKey(const T& record)
{
    return record.id;
}
inline QString syncKey(const ClientSettings& settings)
{
    return settings.key;
}

// One record per identity, the later updatedAt winning and a tie keeping the one seen first (the
// held one when both sides have it); held records keep their order, new ones follow in the
// incoming order. Tombstones merge like any record; nothing is dropped.
template <typename T>
QList<T> mergeRecords(const QList<T>& held, const QList<T>& incoming)
{
    QList<T> merged;
    QHash<decltype(syncKey(std::declval<const T&>())), qsizetype> at;
    merged.reserve(held.size() + incoming.size());
    auto take = [&](const T& record) {
        const auto identity = syncKey(record);
        const auto found = at.constFind(identity);
        if (found == at.cend()) {
            at.insert(identity, merged.size());
            merged.append(record);
        } else if (record.updatedAt > merged[*found].updatedAt) {
            merged[*found] = record;
        }
    };
    for (const T& record : held)
        take(record);
    for (const T& record : incoming)
        take(record);
    return merged;
}

} // namespace tmk
