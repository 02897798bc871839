#pragma once

#include "platform/JsonTape.h"
#include "platform/Result.h"
#include "state/RecordReader.h"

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
    using Check = std::function<QString(const RecordSource&, const T&)>;

    static RecordList read(const QJsonArray& array, const Check& check = {})
    {
        RecordList list;
        list.records.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i)
            list.take(i, RecordSource(array.at(i)), check);
        return list;
    }

    // The same from the array at `value` of a tape.
    static RecordList read(const json::Tape& tape, qsizetype value, const Check& check = {})
    {
        RecordList list;
        list.records.reserve(tape.size(value));
        for (qsizetype i = 0, e = tape.first(value); i < tape.size(value); ++i, e = tape.next(e))
            list.take(i, RecordSource(tape, e), check);
        return list;
    }

private:
    void take(qsizetype position, const RecordSource& element, const Check& check)
    {
        Result<T> record = T::fromSource(element);
        if (!record) {
            refused.append({position, record.error().message});
            return;
        }
        if (check) {
            if (QString why = check(element, record.value()); !why.isEmpty()) {
                refused.append({position, std::move(why)});
                return;
            }
        }
        records.append(std::move(record.value()));
    }
};

} // namespace tmk
