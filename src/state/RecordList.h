#pragma once

#include "platform/Result.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>

namespace tmk {

// The records as the JSON array of their objects.
template <typename T>
QJsonArray arrayOf(const QList<T>& records)
{
    QJsonArray array;
    for (const T& record : records)
        array.append(record.toJson());
    return array;
}

// Reads a list of saved records one by one: a record that fails its own decoding (or a check the
// caller adds) is refused and the others are kept, so one damaged entry costs only itself. Each
// refusal carries the record's position and a reason that names keys, never values.
template <typename T>
struct RecordList {
    struct Refusal {
        qsizetype position = 0;
        QString reason;
    };

    QList<T> records;
    QList<Refusal> refused;

    // `check` sees the raw object and the decoded record; a non-empty text refuses the record.
    static RecordList read(const QJsonArray& array,
                           const std::function<QString(const QJsonObject&, const T&)>& check = {})
    {
        RecordList list;
        list.records.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QJsonValue element = array.at(i);
            Result<T> record = T::fromJsonValue(element);
            if (!record) {
                list.refused.append({i, record.error().message});
                continue;
            }
            if (check) {
                if (QString why = check(element.toObject(), record.value()); !why.isEmpty()) {
                    list.refused.append({i, std::move(why)});
                    continue;
                }
            }
            list.records.append(std::move(record.value()));
        }
        return list;
    }
};

} // namespace tmk
