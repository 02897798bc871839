#include "platform/Json.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QMetaType>
#include <QRegularExpression>
#include <QTimeZone>
#include <QVariant>

#include <charconv>
#include <cmath>

namespace tmk::json {

namespace {

// Integral doubles below this magnitude are written without a fraction, as JavaScript does.
constexpr double kExactIntegerLimit = 9007199254740992.0; // 2^53

QString describe(const QJsonParseError& error)
{
    return QStringLiteral("The text is not valid JSON (%1).").arg(error.errorString());
}

class Writer {
public:
    explicit Writer(WriteOptions options) : m_options(options) {}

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

    QByteArray take() { return std::move(m_out); }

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
            integer(static_cast<qint64>(d));
            return true;
        }
        if (isInteger(v)) {
            integer(v.toInteger());
            return true;
        }
        if (!std::isfinite(d))
            return false;
        if (d == std::trunc(d) && std::fabs(d) < kExactIntegerLimit)
            integer(static_cast<qint64>(d));
        else
            m_out += QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
        return true;
    }

    void integer(qint64 n)
    {
        char buffer[24];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
        m_out.append(buffer, end - buffer);
    }

    void string(const QString& s)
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
    QByteArray m_out;
};

} // namespace

Result<QJsonValue> parse(QByteArrayView text)
{
    // QJsonDocument reads only arrays and objects: wrap the text so a bare scalar parses too,
    // and insist on exactly one element so "1,2" is refused.
    QByteArray wrapped;
    wrapped.reserve(text.size() + 2);
    wrapped += '[';
    wrapped.append(text.data(), text.size());
    wrapped += ']';
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError)
        return fail(describe(error));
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
    Writer writer(options);
    if (!writer.value(value, 0))
        return std::nullopt;
    return writer.take();
}

bool isInteger(const QJsonValue& value)
{
    // QJsonValue reports integers and doubles both as Double; the variant keeps them apart.
    return value.isDouble() && value.toVariant().metaType().id() == QMetaType::LongLong;
}

QString formatDate(const QDateTime& when)
{
    if (!when.isValid())
        return {};
    QDateTime utc = when.toUTC();
    const QTime t = utc.time();
    utc.setTime(QTime(t.hour(), t.minute(), t.second()));
    return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

std::optional<QDateTime> parseDate(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(?:(Z)|([+-])([0-9]{2}):?([0-9]{2}))$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    auto part = [&](int i) { return m.capturedView(i).toInt(); };
    const QDate date(part(1), part(2), part(3));
    const QTime time(part(4), part(5), part(6));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    if (!m.hasCaptured(7)) {
        const int hours = part(9);
        const int minutes = part(10);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (m.capturedView(8) == u"-" ? -1 : 1);
    }
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUuid(const QString& text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (dash ? c != '-' : !hex)
            return std::nullopt;
    }
    const QUuid id = QUuid::fromString(text);
    // A valid text of the nil UUID is still a UUID; anything else that came back nil was refused.
    if (id.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

} // namespace tmk::json
