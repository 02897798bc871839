#pragma once

#include "platform/JsonTape.h"
#include "platform/Result.h"
#include "state/Risk.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace tmk {

// One saved record's JSON value, held by Qt's JSON classes or read in place from a json::Tape.
// Both give a RecordReader the same answers for the same text.
class RecordSource {
public:
    RecordSource(const QJsonObject& object) : m_object(object) {}
    // Any element of a list; isObject() tells whether it can be a record at all.
    RecordSource(const QJsonValue& value) : m_object(value.toObject()), m_isObject(value.isObject()) {}
    RecordSource(const json::Tape& tape, qsizetype value)
        : m_tape(&tape), m_value(value), m_isObject(tape.type(value) == json::Tape::Type::Object)
    {
    }

    bool isObject() const { return m_isObject; }
    // The key is present and not null.
    bool has(const char* key) const;

private:
    friend class RecordReader;
    QJsonObject m_object;
    const json::Tape* m_tape = nullptr;
    qsizetype m_value = 0;
    bool m_isObject = true;
};

// Reads the keys of one saved record leniently: a key that is absent or null leaves the field at
// its default, a present value of the wrong type or an unknown word fails the whole record. The
// first problem is kept and later reads do nothing. Error texts name the key, never the value,
// since values may be secrets (an env entry, a note).
class RecordReader {
public:
    RecordReader(const RecordSource& source, QString recordName);
    RecordReader(const QJsonObject& object, QString recordName) : RecordReader(RecordSource(object), std::move(recordName)) {}
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    // The value of the key when present and not null.
    std::optional<QJsonValue> value(const char* key) const;
    // Whether value() would give one, without building it.
    bool has(const char* key) const { return m_source.has(key); }
    // Hands `each` every element of the list under the key, in order, while it returns true.
    // 0 when the key is absent or null, -1 when it holds no list, else 1.
    int elements(const char* key, const std::function<bool(const RecordSource&)>& each) const;

    void text(const char* key, QString& out);
    void boolean(const char* key, bool& out);
    void integer(const char* key, qint64& out);
    void integer(const char* key, int& out);
    void optionalInteger(const char* key, std::optional<int>& out);
    void textList(const char* key, QStringList& out);
    // True when the key held a date and `out` took it (so a caller can fill in what was absent).
    bool date(const char* key, QDateTime& out);
    void optionalDate(const char* key, std::optional<QDateTime>& out);
    // True when the key held an id and `out` took it.
    bool uuid(const char* key, QUuid& out);
    void optionalUuid(const char* key, std::optional<QUuid>& out);

    // A risk is stored as its number 0, 1 or 2; the word "write" is no risk.
    void risk(const char* key, Risk& out);

    // An enumeration stored as its raw word.
    template <typename E, typename Parse>
    void word(const char* key, E& out, Parse parse)
    {
        const std::optional<QString> text = wordText(key);
        if (!text)
            return;
        const std::optional<E> parsed = parse(*text);
        if (!parsed)
            return fail(key, "holds an unknown value");
        out = *parsed;
    }

    // A nested value that failed to decode, or any other problem the caller finds.
    void fail(const char* key, const char* problem);
    void fail(const char* key, const Failure& nested);

    bool ok() const { return m_ok; }
    Failure failure() const { return Failure{m_message}; }

    template <typename T>
    Result<T> finish(T record) const
    {
        if (!m_ok)
            return failure();
        return Result<T>(std::move(record));
    }

    // A JSON number that holds a whole number (an integral double included), else none.
    static std::optional<qint64> wholeNumber(const QJsonValue& value);

private:
    // The member of the key when present and not null, else the end.
    QJsonObject::const_iterator find(const char* key) const;
    // The same in a tape: the value's number, or -1.
    qsizetype tapeFind(const char* key) const;
    // The text under the key for word(); none when absent, failed or not text (which fails).
    std::optional<QString> wordText(const char* key);
    // A text under the key read by `parse` (which takes a QString or Latin-1 bytes, the tape's
    // unescaped text being read in place); `notText` or `unreadable` fails the record.
    template <typename V, typename Parse>
    void parsedString(const char* key, const char* notText, const char* unreadable, std::optional<V>& out, Parse parse)
    {
        if (!m_ok)
            return;
        std::optional<V> parsed;
        if (m_tape) {
            const qsizetype v = tapeFind(key);
            if (v < 0)
                return;
            if (m_tape->type(v) != json::Tape::Type::String)
                return fail(key, notText);
            const auto plain = m_tape->plainString(v);
            parsed = plain ? parse(*plain) : parse(m_tape->string(v));
        } else {
            const auto it = find(key);
            if (it == m_object.constEnd())
                return;
            if (!it->isString())
                return fail(key, notText);
            parsed = parse(it->toString());
        }
        if (!parsed)
            return fail(key, unreadable);
        out = *parsed;
    }

    RecordSource m_source;
    const QJsonObject& m_object = m_source.m_object;
    const json::Tape* m_tape = m_source.m_tape;
    QString m_record;
    bool m_ok = true;
    QString m_message;
};

} // namespace tmk
