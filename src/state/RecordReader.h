#pragma once

#include "platform/Result.h"
#include "state/Risk.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace tmk {

// Reads the keys of one saved record leniently: a key that is absent or null leaves the field at
// its default, a present value of the wrong type or an unknown word fails the whole record. The
// first problem is kept and later reads do nothing. Error texts name the key, never the value,
// since values may be secrets (an env entry, a note).
class RecordReader {
public:
    RecordReader(const QJsonObject& object, QString recordName);

    // The value of the key when present and not null.
    std::optional<QJsonValue> value(const char* key) const;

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
        if (!m_ok)
            return;
        const auto it = find(key);
        if (it == m_object.constEnd())
            return;
        if (!it->isString())
            return fail(key, "is not text");
        const std::optional<E> parsed = parse(it->toString());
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

    const QJsonObject& m_object;
    QString m_record;
    bool m_ok = true;
    QString m_message;
};

} // namespace tmk
