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
    // A string's text when it holds no escapes (it is ASCII then), read without a copy.
    std::optional<QLatin1StringView> plainString(qsizetype value) const
    {
        const Token& t = m_tokens[value];
        if (t.escaped)
            return std::nullopt;
        return QLatin1StringView(m_text.constData() + t.start, qsizetype(t.length));
    }
    // The value as Qt's JSON classes hold it: what json::parse gives for the same text.
    QJsonValue toValue(qsizetype value) const;

private:
    struct Token {
        // Integer: the number. Key: its first 8 bytes read as a big-endian number, so comparing
        // words compares keys in byte order. Array, object: the count in the high half,
        // the index after the value in the low half.
        quint64 word = 0;
        // String: the offset of the first byte after the quote. Object: where its keys' indexes
        // start in m_keys.
        quint32 start = 0;
        quint32 length = 0; // String: the raw length between the quotes
        Type type = Type::Null;
        bool escaped = false; // String: it holds escapes
    };
    class Parser;
    // Orders a key token against a key given by its word, bytes and length.
    static int compareKey(const char* base, const Token& key, quint64 word, const char* text, quint32 length);

    QByteArray m_text;
    std::vector<Token> m_tokens;
    std::vector<quint32> m_keys; // each object's keys, in byte order
};

} // namespace tmk::json
