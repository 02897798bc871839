#include "platform/JsonTape.h"

#include <QJsonArray>
#include <QJsonObject>

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>

namespace tmk::json {

namespace {

constexpr int maxDepth = 32;
constexpr int maxDigits = 15; // below 2^53, where a whole number reads the same as integer or double

// The first 8 bytes, zero-padded, as a big-endian number: equal keys give equal words, and a
// smaller word means a key earlier in byte order (no key byte is 0 in the subset).
quint64 prefixWord(const char* data, qsizetype length)
{
    uchar bytes[8] = {};
    std::memcpy(bytes, data, size_t(std::min<qsizetype>(length, 8)));
    return qFromBigEndian<quint64>(bytes);
}

// The kinds of string bytes: 0 taken as they are, 1 the closing quote, 2 an escape, 3 refused
// (control characters, which JSON forbids, and non-ASCII, left to the full parser).
constexpr std::array<quint8, 256> stringBytes = [] {
    std::array<quint8, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = (c < 0x20 || c >= 0x80) ? 3 : 0;
    table['"'] = 1;
    table['\\'] = 2;
    return table;
}();

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code unit of the four hex digits at `p`, or -1.
int hex4(const char* p)
{
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = hexDigit(p[i]);
        if (d < 0)
            return -1;
        unit = unit * 16 + d;
    }
    return unit;
}

} // namespace

class Tape::Parser {
public:
    Parser(const QByteArray& text, std::vector<Token>& tokens, std::vector<quint32>& keys)
        : m_base(text.constData()), m_p(text.constData()), m_end(text.constData() + text.size()), m_tokens(tokens),
          m_keys(keys)
    {
    }

    bool run()
    {
        skipSpace();
        if (!value())
            return false;
        while (m_depth > 0) {
            skipSpace();
            if (m_p == m_end)
                return false;
            Open& top = m_open[m_depth - 1];
            const char c = *m_p++;
            if (c == (top.object ? '}' : ']')) {
                if (!close())
                    return false;
                continue;
            }
            if (c != ',')
                return false;
            skipSpace();
            if (!element(top))
                return false;
        }
        skipSpace();
        return m_p == m_end;
    }

private:
    struct Open {
        qsizetype token = 0;
        quint32 count = 0;
        bool object = false;
    };

    void skipSpace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    // One element of the open container: for an object its key and colon first.
    bool element(Open& top)
    {
        if (top.object) {
            if (m_p == m_end || *m_p != '"' || !string(true))
                return false;
            skipSpace();
            if (m_p == m_end || *m_p != ':')
                return false;
            ++m_p;
            skipSpace();
        }
        ++top.count;
        return value();
    }

    bool value()
    {
        if (m_p == m_end)
            return false;
        switch (*m_p) {
        case '{':
        case '[':
            return open(*m_p == '{');
        case '"':
            return string(false);
        case 't':
            return literal("true", 4, Type::True);
        case 'f':
            return literal("false", 5, Type::False);
        case 'n':
            return literal("null", 4, Type::Null);
        default:
            return number();
        }
    }

    bool open(bool object)
    {
        if (m_depth == maxDepth)
            return false;
        Token t;
        t.type = object ? Type::Object : Type::Array;
        m_open[m_depth++] = Open{qsizetype(m_tokens.size()), 0, object};
        m_tokens.push_back(t);
        ++m_p;
        skipSpace();
        if (m_p == m_end)
            return false;
        if (*m_p == (object ? '}' : ']')) {
            ++m_p;
            return close();
        }
        return element(m_open[m_depth - 1]);
    }

    bool close()
    {
        const Open top = m_open[--m_depth];
        m_tokens[top.token].word = (quint64(top.count) << 32) | quint64(quint32(m_tokens.size()));
        return !top.object || indexKeys(top);
    }

    // Lists the object's keys in byte order for lookups. Qt keeps one of two equal keys; this
    // reader takes none rather than guess which.
    bool indexKeys(const Open& top)
    {
        const size_t from = m_keys.size();
        bool sorted = true;
        for (qsizetype k = top.token + 1, i = 0; i < top.count; ++i) {
            if (m_keys.size() > from && compareKeys(qsizetype(m_keys.back()), k) >= 0)
                sorted = false;
            m_keys.push_back(quint32(k));
            const Token& v = m_tokens[k + 1];
            k = (v.type == Type::Array || v.type == Type::Object) ? qsizetype(v.word & 0xffffffffu) : k + 2;
        }
        m_tokens[top.token].start = quint32(from);
        if (sorted) // as our writer leaves them: strictly rising, so no two are equal
            return true;
        const auto first = m_keys.begin() + qsizetype(from);
        std::sort(first, m_keys.end(), [this](quint32 a, quint32 b) { return compareKeys(a, b) < 0; });
        return std::adjacent_find(first, m_keys.end(), [this](quint32 a, quint32 b) { return compareKeys(a, b) == 0; })
            == m_keys.end();
    }

    int compareKeys(qsizetype a, qsizetype b) const
    {
        const Token& y = m_tokens[b];
        return Tape::compareKey(m_base, m_tokens[a], y.word, m_base + y.start, y.length);
    }

    bool string(bool key)
    {
        const char* start = ++m_p;
        bool escaped = false;
        for (;;) {
            while (m_p != m_end && stringBytes[static_cast<unsigned char>(*m_p)] == 0)
                ++m_p;
            if (m_p == m_end)
                return false;
            const quint8 kind = stringBytes[static_cast<unsigned char>(*m_p)];
            if (kind == 1)
                break;
            if (kind == 2) {
                if (key)
                    return false;
                escaped = true;
                if (m_end - m_p < 2)
                    return false;
                switch (m_p[1]) {
                case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
                    m_p += 2;
                    continue;
                case 'u': {
                    if (m_end - m_p < 6)
                        return false;
                    const int unit = hex4(m_p + 2);
                    if (unit < 0 || (unit >= 0xD800 && unit <= 0xDFFF))
                        return false;
                    m_p += 6;
                    continue;
                }
                default:
                    return false;
                }
            }
            return false;
        }
        Token t;
        t.type = Type::String;
        t.escaped = escaped;
        t.start = quint32(start - m_base);
        t.length = quint32(m_p - start);
        if (key) // only keys are compared
            t.word = prefixWord(start, t.length);
        m_tokens.push_back(t);
        ++m_p;
        return true;
    }

    bool literal(const char* word, qsizetype length, Type type)
    {
        if (m_end - m_p < length || std::memcmp(m_p, word, size_t(length)) != 0)
            return false;
        m_p += length;
        Token t;
        t.type = type;
        m_tokens.push_back(t);
        return true;
    }

    bool number()
    {
        const bool negative = *m_p == '-';
        if (negative)
            ++m_p;
        const char* digits = m_p;
        qint64 n = 0;
        while (m_p != m_end && *m_p >= '0' && *m_p <= '9') {
            n = n * 10 + (*m_p - '0');
            ++m_p;
            if (m_p - digits > maxDigits)
                return false;
        }
        const qsizetype count = m_p - digits;
        if (count == 0 || (count > 1 && *digits == '0') || (negative && n == 0))
            return false; // no digits, a leading zero, or -0 (a double in Qt)
        if (m_p != m_end && (*m_p == '.' || *m_p == 'e' || *m_p == 'E'))
            return false;
        Token t;
        t.type = Type::Integer;
        t.word = quint64(negative ? -n : n);
        m_tokens.push_back(t);
        return true;
    }

    const char* m_base;
    const char* m_p;
    const char* m_end;
    std::vector<Token>& m_tokens;
    std::vector<quint32>& m_keys;
    Open m_open[maxDepth];
    int m_depth = 0;
};

std::optional<Tape> Tape::read(const QByteArray& text)
{
    if (text.size() >= qsizetype(0x7fffffff))
        return std::nullopt;
    Tape tape;
    tape.m_text = text;
    // Our records average over 10 bytes a value; a wrong guess costs only a regrowth.
    tape.m_tokens.reserve(size_t(text.size() / 10 + 8));
    Parser parser(tape.m_text, tape.m_tokens, tape.m_keys);
    if (!parser.run())
        return std::nullopt;
    return tape;
}

int Tape::compareKey(const char* base, const Token& key, quint64 word, const char* text, quint32 length)
{
    if (key.word != word)
        return key.word < word ? -1 : 1;
    if (key.length > 8 && length > 8) {
        const int c = std::memcmp(base + key.start + 8, text + 8, std::min(key.length, length) - 8);
        if (c != 0)
            return c;
    }
    return key.length < length ? -1 : (key.length > length ? 1 : 0);
}

qsizetype Tape::member(qsizetype object, QLatin1StringView key) const
{
    const quint64 word = prefixWord(key.data(), key.size());
    const quint32 length = quint32(key.size());
    const char* base = m_text.constData();
    const quint32* keys = m_keys.data() + m_tokens[object].start;
    qsizetype low = 0;
    qsizetype high = size(object);
    while (low < high) {
        const qsizetype middle = (low + high) / 2;
        const int c = compareKey(base, m_tokens[keys[middle]], word, key.data(), length);
        if (c == 0)
            return qsizetype(keys[middle]) + 1;
        if (c < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return -1;
}

QString Tape::string(qsizetype value) const
{
    const Token& t = m_tokens[value];
    const char* p = m_text.constData() + t.start;
    if (!t.escaped)
        return QString::fromLatin1(p, t.length);
    QString out;
    out.reserve(t.length);
    const char* end = p + t.length;
    while (p != end) {
        if (*p != '\\') {
            out += QLatin1Char(*p++);
            continue;
        }
        const char e = p[1];
        p += 2;
        switch (e) {
        case 'b': out += QLatin1Char('\b'); break;
        case 'f': out += QLatin1Char('\f'); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'u':
            out += QChar(char16_t(hex4(p)));
            p += 4;
            break;
        default: // '"', '\\', '/'
            out += QLatin1Char(e);
        }
    }
    return out;
}

QJsonValue Tape::toValue(qsizetype value) const
{
    switch (type(value)) {
    case Type::Null:
        return QJsonValue(QJsonValue::Null);
    case Type::False:
        return false;
    case Type::True:
        return true;
    case Type::Integer:
        return integer(value);
    case Type::String:
        return string(value);
    case Type::Array: {
        QJsonArray array;
        for (qsizetype i = 0, e = first(value); i < size(value); ++i, e = next(e))
            array.append(toValue(e));
        return array;
    }
    case Type::Object: {
        QJsonObject object;
        for (qsizetype i = 0, k = first(value); i < size(value); ++i, k = next(k + 1))
            object.insert(string(k), toValue(k + 1));
        return object;
    }
    }
    return {};
}

} // namespace tmk::json
