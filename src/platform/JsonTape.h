#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QString>

#include <optional>
#include <vector>

namespace tmk::json {

// A quick reader for the large JSON texts this application writes itself (the records of the
// state file, of synced keys and of backups), walked in place instead of through QJsonDocument.
// It takes only a plain subset of JSON: ASCII strings with simple escapes, keys without escapes
// and without repeats, whole numbers of up to 15 digits, nesting of up to 32 levels. Anything
// else, valid or not, reads as none and the caller parses the text with json::parse, so both
// readers agree on every text this one takes.
class Tape {
public:
    enum class Type : quint8 { Null, False, True, Integer, String, Array, Object };

    static std::optional<Tape> read(const QByteArray& text);

    // Values are numbered in text order; 0 is the whole text's value.
    static constexpr qsizetype root = 0;
    Type type(qsizetype value) const { return m_tokens[value].type; }
    // Arrays: the number of elements; objects: the number of members.
    qsizetype size(qsizetype value) const { return qsizetype(m_tokens[value].word >> 32); }
    // The first element of an array, the first member's key of an object.
    qsizetype first(qsizetype value) const { return value + 1; }
    // The value after this one and everything inside it.
    qsizetype next(qsizetype value) const
    {
        const Token& t = m_tokens[value];
        return (t.type == Type::Array || t.type == Type::Object) ? qsizetype(t.word & 0xffffffffu) : value + 1;
    }
    // An object's value for the key, or -1 when the object has no such member.
    qsizetype member(qsizetype object, QLatin1StringView key) const;

    qint64 integer(qsizetype value) const { return qint64(m_tokens[value].word); }
    QString string(qsizetype value) const;
    // The value as Qt's JSON classes hold it: what json::parse gives for the same text.
    QJsonValue toValue(qsizetype value) const;

private:
    struct Token {
        // Integer: the number. String: the first 8 bytes, for quick key comparisons.
        // Array, object: the count in the high half, the index after the value in the low half.
        quint64 word = 0;
        quint32 start = 0; // String: the offset of the first byte after the quote
        quint32 length = 0; // String: the raw length between the quotes
        Type type = Type::Null;
        bool escaped = false;
    };
    class Parser;

    QByteArray m_text;
    std::vector<Token> m_tokens;
};

} // namespace tmk::json
