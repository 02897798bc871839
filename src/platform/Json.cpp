/*
 * Reads and writes JSON text, and converts dates and UUIDs to and from the fixed text forms used
 * in it. Parsing goes through QJsonDocument, with the text framed in brackets so that any single
 * value is accepted. Writing is done here: write() walks a whole QJsonValue, while ObjectWriter
 * appends one object key by key without building a tree, and both share Writer for strings and
 * integers. Keys come out sorted either way, by QJsonObject's own order or by the caller's order
 * of calls. The date and UUID parsers are templates over the character type, so QString and
 * Latin-1 text follow the same rules.
 */
#include "platform/Json.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QMetaType>
#include <QTimeZone>
#include <QVariant>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace tmk::json {

namespace {

// Integral doubles below this magnitude are written without a fraction, as JavaScript does.
constexpr double kExactIntegerLimit = 9007199254740992.0; // 2^53

QString describe(const QJsonParseError& error)
{
    return QStringLiteral("The text is not valid JSON (%1).").arg(error.errorString());
}

// Appends JSON to a buffer the caller owns. A false result means a value JSON cannot express, an
// undefined one or a number that is not finite; what was written before it stays in the buffer, so
// the caller must discard that, as write() does.
class Writer {
public:
    Writer(QByteArray& out, WriteOptions options) : m_options(options), m_out(out) {}

    bool value(const QJsonValue& v, int depth)
    {
        switch (v.type()) {
        case QJsonValue::Null:
            m_out += "null";
            return true;
        case QJsonValue::Bool:
            m_out += v.toBool() ? "true" : "false";
            return true;
        case QJsonValue::Double:
            return number(v);
        case QJsonValue::String:
            string(v.toString());
            return true;
        case QJsonValue::Array:
            return array(v.toArray(), depth);
        case QJsonValue::Object:
            return object(v.toObject(), depth);
        case QJsonValue::Undefined:
            return false;
        }
        return false;
    }

    void string(const QString& s)
    {
        stringText(s);
    }

    void integer(qint64 n)
    {
        // The longest qint64, -9223372036854775808, takes 20 characters, and to_chars adds no NUL,
        // so 24 always suffice.
        char buffer[24];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
        m_out.append(buffer, end - buffer);
    }

private:
    bool pretty() const { return m_options.style == Style::Pretty; }

    void newline(int depth)
    {
        m_out += '\n';
        m_out.append(depth * 2, ' ');
    }

    bool number(const QJsonValue& v)
    {
        const double d = v.toDouble();
        // Below 2^53 a stored integer and an integral double write the same digits, so the
        // costly integer check is needed only beyond it.
        if (d == std::trunc(d) && std::fabs(d) < kExactIntegerLimit) {
            // 3.0 is written as 3, and negative zero as 0.
            integer(static_cast<qint64>(d));
            return true;
        }
        // Printed from the stored integer, because a double cannot hold every integer of this
        // size: 9007199254740993 would come out ending in 992.
        if (isInteger(v)) {
            integer(v.toInteger());
            return true;
        }
        // JSON has no form for infinity or NaN, so the whole write fails.
        if (!std::isfinite(d))
            return false;
        if (d == std::trunc(d) && std::fabs(d) < kExactIntegerLimit)
            integer(static_cast<qint64>(d));
        else
            m_out += QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
        return true;
    }

    void stringText(const QString& s)
    {
        static const char hex[] = "0123456789abcdef";
        m_out += '"';
        const qsizetype n = s.size();
        const QChar* data = s.constData();
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = data[i].unicode();
            if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '/') {
                // Copy a run of plain ASCII at once.
                qsizetype end = i + 1;
                while (end < n) {
                    const char16_t e = data[end].unicode();
                    if (e < 0x20 || e >= 0x80 || e == '"' || e == '\\' || e == '/')
                        break;
                    ++end;
                }
                const qsizetype at = m_out.size();
                m_out.resize(at + (end - i));
                char* dst = m_out.data() + at;
                for (qsizetype k = i; k < end; ++k)
                    *dst++ = static_cast<char>(data[k].unicode());
                // The loop's own ++i then moves on to the first character after the run.
                i = end - 1;
                continue;
            }
            if (c < 0x80) {
                switch (c) {
                case '"': m_out += "\\\""; break;
                case '\\': m_out += "\\\\"; break;
                case '\b': m_out += "\\b"; break;
                case '\f': m_out += "\\f"; break;
                case '\n': m_out += "\\n"; break;
                case '\r': m_out += "\\r"; break;
                case '\t': m_out += "\\t"; break;
                // JSON allows a slash with or without the backslash, so this is the caller's
                // choice.
                case '/':
                    m_out += m_options.slash == Slash::Escaped ? "\\/" : "/";
                    break;
                default:
                    if (c < 0x20) {
                        const char esc[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xf]};
                        m_out.append(esc, sizeof esc);
                    } else {
                        m_out += static_cast<char>(c);
                    }
                }
                continue;
            }
            char32_t scalar = c;
            // A high and a low half together make one character, so both are consumed: D83D DE00
            // is U+1F600, written as F0 9F 98 80.
            if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(data[i + 1].unicode())) {
                scalar = QChar::surrogateToUcs4(c, data[i + 1].unicode());
                ++i;
            } else if (QChar::isSurrogate(c)) {
                scalar = 0xFFFD; // a lone half of a pair has no UTF-8 form
            }
            utf8(scalar);
        }
        m_out += '"';
    }

    // Takes characters from U+0080 up, as ASCII is handled before; there is no one-byte form here.
    // U+00E9 becomes C3 A9.
    void utf8(char32_t u)
    {
        if (u < 0x800) {
            m_out += static_cast<char>(0xC0 | (u >> 6));
            m_out += static_cast<char>(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            m_out += static_cast<char>(0xE0 | (u >> 12));
            m_out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            m_out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            m_out += static_cast<char>(0xF0 | (u >> 18));
            m_out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            m_out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            m_out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }

    bool array(const QJsonArray& a, int depth)
    {
        if (a.isEmpty()) {
            m_out += "[]";
            return true;
        }
        m_out += '[';
        bool first = true;
        for (const QJsonValue& element : a) {
            if (!first)
                m_out += ',';
            first = false;
            if (pretty())
                newline(depth + 1);
            // A failure deep inside passes up through each level, leaving the brackets unclosed.
            if (!value(element, depth + 1))
                return false;
        }
        if (pretty())
            newline(depth);
        m_out += ']';
        return true;
    }

    // QJsonObject keeps its keys sorted, so walking it in order writes them sorted.
    bool object(const QJsonObject& o, int depth)
    {
        if (o.isEmpty()) {
            m_out += "{}";
            return true;
        }
        m_out += '{';
        bool first = true;
        for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
            if (!first)
                m_out += ',';
            first = false;
            if (pretty())
                newline(depth + 1);
            string(it.key());
            // The pretty style has a space on both sides of the colon.
            m_out += pretty() ? " : " : ":";
            if (!value(it.value(), depth + 1))
                return false;
        }
        if (pretty())
            newline(depth);
        m_out += '}';
        return true;
    }

    WriteOptions m_options;
    QByteArray& m_out;
};

} // namespace

Result<QJsonValue> parse(QByteArrayView text)
{
    // The text goes in from the second byte on, leaving the first and the last free for the
    // brackets parseFramed() sets.
    QByteArray framed = framedBuffer(text.size());
    std::copy(text.begin(), text.end(), framed.data() + 1);
    return parseFramed(std::move(framed));
}

// The contents are uninitialized: the caller fills bytes 1 to textSize, and parseFramed() sets the
// two around them. A caller that reads straight into this buffer saves the copy parse() makes.
QByteArray framedBuffer(qsizetype textSize)
{
    return QByteArray(textSize + 2, Qt::Uninitialized);
}

Result<QJsonValue> parseFramed(QByteArray&& framed)
{
    // QJsonDocument reads only arrays and objects: the text is wrapped in brackets so a bare
    // scalar parses too, and exactly one element is insisted on so "1,2" is refused.
    QByteArray wrapped = std::move(framed);
    // Too short to hold the two frame bytes. An empty text has exactly 2, becomes "[]" and is
    // refused below with the same message.
    if (wrapped.size() < 2)
        return fail(QStringLiteral("The text holds no JSON value."));
    char* data = wrapped.data();
    data[0] = '[';
    data[wrapped.size() - 1] = ']';
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError)
        return fail(describe(error));
    // The outer array is the frame: "7" was parsed as "[7]" and gives back 7, while "1,2" yields
    // two elements.
    const QJsonArray outer = doc.array();
    if (outer.size() != 1)
        return fail(outer.isEmpty() ? QStringLiteral("The text holds no JSON value.")
                                    : QStringLiteral("The text holds more than one JSON value."));
    return outer.at(0);
}

Result<QJsonObject> parseObject(QByteArrayView text)
{
    Result<QJsonValue> parsed = parse(text);
    if (!parsed)
        return parsed.error();
    if (!parsed->isObject())
        return fail(QStringLiteral("The JSON text is not an object."));
    return parsed->toObject();
}

std::optional<QByteArray> write(const QJsonValue& value, WriteOptions options)
{
    QByteArray out;
    Writer writer(out, options);
    // The partial text of a failed write is dropped with the local buffer.
    if (!writer.value(value, 0))
        return std::nullopt;
    return out;
}

// Writes straight into the caller's buffer, which must outlive the writer. finish() has to be
// called last, as it alone adds the closing brace.
ObjectWriter::ObjectWriter(QByteArray& out, Slash slash) : m_out(out), m_slash(slash) {}

void ObjectWriter::key(const char* name)
{
    // Keys must come in strictly rising byte order, so a repeated one trips the assertion as well.
    // It is checked only where Qt's assertions are enabled.
    Q_ASSERT_X(!m_lastKey || std::strcmp(m_lastKey, name) < 0, "json::ObjectWriter", "keys out of order");
    // Only the pointer is kept, so the name must stay valid until the next key; a string literal
    // does.
    m_lastKey = name;
    m_out += m_first ? "{\"" : ",\"";
    m_first = false;
    // The name is copied as it is, without escaping, so it must not contain quotes, backslashes or
    // control characters.
    m_out += name;
    m_out += "\":";
}

void ObjectWriter::text(const char* name, const QString& value)
{
    key(name);
    Writer(m_out, {Style::Compact, m_slash}).string(value);
}

void ObjectWriter::integer(const char* name, qint64 value)
{
    key(name);
    Writer(m_out, {Style::Compact, m_slash}).integer(value);
}

void ObjectWriter::boolean(const char* name, bool value)
{
    key(name);
    m_out += value ? "true" : "false";
}

void ObjectWriter::textList(const char* name, const QStringList& values)
{
    key(name);
    Writer writer(m_out, {Style::Compact, m_slash});
    m_out += '[';
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            m_out += ',';
        writer.string(values[i]);
    }
    m_out += ']';
}

void ObjectWriter::finish()
{
    // Without any key the opening brace has not been written yet, so both are added here.
    m_out += m_first ? "{}" : "}";
}

bool isInteger(const QJsonValue& value)
{
    // QJsonValue reports integers and doubles both as Double; the variant keeps them apart.
    return value.isDouble() && value.toVariant().metaType().id() == QMetaType::LongLong;
}

namespace {

// Days since 1970-01-01 to the proleptic Gregorian date (Howard Hinnant's civil_from_days).
void civilFromDays(qint64 days, qint64& year, int& month, int& day)
{
    // Shifts the count to start at 1 March of year 0, so that a leap day is the last day of its
    // year. Day 0, 1970-01-01, becomes 719468.
    days += 719468;
    // An era is 400 years or 146097 days. The subtraction makes the division round down for
    // negative counts too. For 719468 the era is 4, with 135080 days left.
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 doe = days - era * 146097;
    // Takes out the leap days passed so that dividing by 365 gives the year of the era: 134991 /
    // 365 is 369 in the example, and the day of that year is 306.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. Day 306 gives 10, which is January, and the day of the month
    // comes out as 1.
    const qint64 mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the year that began the March before, so they need one more:
    // 369 + 1600 + 1 is 1970.
    year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

// Fills from the right, padding with zeros, and moves the pointer past the field. The value must
// not be negative; digits beyond the width are lost.
void putDigits(char16_t*& out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char16_t(u'0' + value % 10);
        value /= 10;
    }
    out += width;
}

// The code unit of a character of a QString or of Latin-1 bytes.
char16_t unit(QChar c)
{
    return c.unicode();
}
char16_t unit(char c)
{
    // Without the cast a byte above 0x7F could be sign-extended where char is signed.
    return static_cast<unsigned char>(c);
}

// Two ASCII digits at text[at], or -1.
template <typename Char>
int twoDigits(const Char* text, qsizetype at)
{
    // Reads two characters without a bounds check, so callers check the length first.
    const char16_t a = unit(text[at]);
    const char16_t b = unit(text[at + 1]);
    if (a < u'0' || a > u'9' || b < u'0' || b > u'9')
        return -1;
    return (a - u'0') * 10 + (b - u'0');
}

// The value of each ASCII hex digit, -1 for any other character.
constexpr std::array<signed char, 128> hexDigits = [] {
    std::array<signed char, 128> table{};
    for (int c = 0; c < 128; ++c) {
        if (c >= '0' && c <= '9')
            table[c] = static_cast<signed char>(c - '0');
        else if (c >= 'a' && c <= 'f')
            table[c] = static_cast<signed char>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            table[c] = static_cast<signed char>(c - 'A' + 10);
        else
            table[c] = -1;
    }
    return table;
}();

int hexDigit(char16_t c)
{
    // The range test comes first, as the table covers ASCII only.
    return c < 128 ? hexDigits[c] : -1;
}

} // namespace

QString formatDate(const QDateTime& when)
{
    if (!when.isValid())
        return {};
    // Written from the instant itself: QDateTime::toString goes through the locale and the
    // calendar for every date, which dominated the encoding of saved records.
    const qint64 ms = when.toMSecsSinceEpoch();
    // Rounds down, also before 1970, where plain division would round towards zero. At -1 ms this
    // gives second -1, then day -1 and second 86399 of that day: 1969-12-31T23:59:59Z.
    // Milliseconds are dropped.
    const qint64 seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    const qint64 days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    const int secondOfDay = int(seconds - days * 86400);
    qint64 year = 0;
    int month = 0;
    int day = 0;
    civilFromDays(days, year, month, day);
    // The fixed layout has four digits for the year, so years outside 1 to 9999 are left to
    // QDateTime.
    if (year < 1 || year > 9999) {
        QDateTime utc = when.toUTC();
        const QTime t = utc.time();
        utc.setTime(QTime(t.hour(), t.minute(), t.second()));
        return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
    }
    QString text(20, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    putDigits(out, int(year), 4);
    *out++ = u'-';
    putDigits(out, month, 2);
    *out++ = u'-';
    putDigits(out, day, 2);
    *out++ = u'T';
    putDigits(out, secondOfDay / 3600, 2);
    *out++ = u':';
    putDigits(out, secondOfDay / 60 % 60, 2);
    *out++ = u':';
    putDigits(out, secondOfDay % 60, 2);
    *out = u'Z';
    return text;
}

template <typename Char>
std::optional<QDateTime> parseDateIn(const Char* c, qsizetype n)
{
    // yyyy-MM-ddTHH:mm:ss then Z, +HH:MM, -HH:MM, +HHMM or -HHMM; ASCII digits only.
    if (n != 20 && n != 24 && n != 25)
        return std::nullopt;
    // All indexes used are below 20, or below n for the offset, so the length test above keeps the
    // reads in bounds.
    auto is = [&](qsizetype at, char16_t ch) { return unit(c[at]) == ch; };
    if (!is(4, u'-') || !is(7, u'-') || !is(10, u'T') || !is(13, u':') || !is(16, u':'))
        return std::nullopt;
    const int century = twoDigits(c, 0);
    const int yy = twoDigits(c, 2);
    const int month = twoDigits(c, 5);
    const int day = twoDigits(c, 8);
    const int hour = twoDigits(c, 11);
    const int minute = twoDigits(c, 14);
    const int second = twoDigits(c, 17);
    if (century < 0 || yy < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    int offsetSeconds = 0;
    if (n == 20) {
        if (!is(19, u'Z'))
            return std::nullopt;
    } else {
        const bool minus = is(19, u'-');
        // This also refuses fractions of a second: "2024-03-01T01:30:00.123Z" has 24 characters
        // too, but a dot where the sign must be.
        if (!minus && !is(19, u'+'))
            return std::nullopt;
        if (n == 25 && !is(22, u':'))
            return std::nullopt;
        const int hours = twoDigits(c, 20);
        const int minutes = twoDigits(c, n == 25 ? 23 : 22);
        if (hours < 0 || minutes < 0 || hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (minus ? -1 : 1);
    }
    const QDate date(century * 100 + yy, month, day);
    const QTime time(hour, minute, second);
    // Two digits can still name no real date or time; 30 February, hour 24 and second 60 are
    // refused here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // The offset is how far local time runs ahead of UTC, so it is subtracted:
    // 2024-03-01T01:30:00+02:00 becomes 2024-02-29T23:30:00Z.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

std::optional<QDateTime> parseDate(const QString& text)
{
    return parseDateIn(text.constData(), text.size());
}

std::optional<QDateTime> parseDate(QLatin1StringView text)
{
    return parseDateIn(text.data(), text.size());
}

QString uuidText(const QUuid& id)
{
    static const char16_t hex[] = u"0123456789ABCDEF";
    uchar bytes[16];
    // The numeric fields are taken apart highest byte first, so the result does not depend on the
    // machine's byte order.
    for (int i = 0; i < 4; ++i)
        bytes[i] = uchar(id.data1 >> (24 - 8 * i));
    bytes[4] = uchar(id.data2 >> 8);
    bytes[5] = uchar(id.data2);
    bytes[6] = uchar(id.data3 >> 8);
    bytes[7] = uchar(id.data3);
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = id.data4[i];
    QString text(36, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (int i = 0; i < 16; ++i) {
        // A dash goes before bytes 4, 6, 8 and 10, which puts them at characters 8, 13, 18 and 23,
        // where parseUuidIn() expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *out++ = u'-';
        *out++ = hex[bytes[i] >> 4];
        *out++ = hex[bytes[i] & 0xf];
    }
    return text;
}

template <typename Char>
std::optional<QUuid> parseUuidIn(const Char* c, qsizetype n)
{
    // Only the bare form of 36 characters passes, so one in braces is refused. Upper and lower
    // case digits are both read.
    if (n != 36)
        return std::nullopt;
    if (unit(c[8]) != u'-' || unit(c[13]) != u'-' || unit(c[18]) != u'-' || unit(c[23]) != u'-')
        return std::nullopt;
    // The 32 digits, each pair a byte, skipping the dashes.
    static constexpr qsizetype at[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
    uchar bytes[16];
    int bad = 0;
    for (int b = 0; b < 16; ++b) {
        const int high = hexDigit(unit(c[at[b]]));
        const int low = hexDigit(unit(c[at[b] + 1]));
        // A bad digit is -1, and once its sign bit is in, no later OR clears it. One test after
        // the loop therefore covers all 32 digits.
        bad |= high | low;
        bytes[b] = uchar((high & 0xf) << 4 | (low & 0xf));
    }
    if (bad < 0)
        return std::nullopt;
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(bytes), 16));
}

std::optional<QUuid> parseUuid(const QString& text)
{
    return parseUuidIn(text.constData(), text.size());
}

std::optional<QUuid> parseUuid(QLatin1StringView text)
{
    return parseUuidIn(text.data(), text.size());
}

} // namespace tmk::json
