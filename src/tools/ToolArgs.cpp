#include "tools/ToolArgs.h"

#include "platform/Json.h"

#include <cmath>
#include <limits>

namespace tmk {

namespace {

constexpr double kInt64Bound = 9223372036854775808.0; // 2^63, exact as a double

std::optional<qint64> decimalInteger(const QString& text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulate the magnitude unsigned so that the most negative value still fits.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    quint64 magnitude = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < '0' || c > '9')
            return std::nullopt;
        const unsigned digit = c - '0';
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative)
        return qint64(magnitude);
    return magnitude == limit ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
}

} // namespace

std::optional<QString> ToolArgs::string(const QString& name, const QJsonObject& args)
{
    const QJsonValue value = args.value(name);
    if (value.isString())
        return value.toString().trimmed();
    if (value.isBool())
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (value.isDouble()) {
        // The codec's own number text, so 2.5 reads "2.5" and large integers keep every digit.
        if (const std::optional<QByteArray> text = json::writeCompact(value))
            return QString::fromLatin1(*text);
    }
    return std::nullopt;
}

std::optional<qint64> ToolArgs::integer(const QString& name, const QJsonObject& args)
{
    const QJsonValue value = args.value(name);
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    if (json::isInteger(value))
        return value.toInteger();
    if (value.isDouble()) {
        const double cut = std::trunc(value.toDouble());
        // Converting a double outside the range is undefined; NaN fails both tests.
        if (!(cut >= -kInt64Bound && cut < kInt64Bound))
            return std::nullopt;
        return static_cast<qint64>(cut);
    }
    if (value.isString())
        return decimalInteger(value.toString());
    return std::nullopt;
}

std::optional<bool> ToolArgs::boolean(const QString& name, const QJsonObject& args)
{
    const QJsonValue value = args.value(name);
    if (value.isBool())
        return value.toBool();
    if (value.isString()) {
        const QString lower = value.toString().toLower();
        return lower == QLatin1String("true") || lower == QLatin1String("yes") || lower == QLatin1String("1");
    }
    return std::nullopt;
}

} // namespace tmk
