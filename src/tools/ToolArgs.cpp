/*
 * Reads tool arguments leniently, since AI apps may send a number as text or a flag as a word.
 * Each reader looks up one name and converts the JSON types it accepts; a missing name, null,
 * array or object gives none.
 */
#include "tools/ToolArgs.h"

#include "platform/DecimalInteger.h"
#include "platform/Json.h"
#include "tools/ToolError.h"

#include <cmath>

namespace tmk {

namespace {

// The largest qint64, 2^63 - 1, has no exact double and would round up to this value, hence the
// strict upper test in integer().
constexpr double kInt64Bound = 9223372036854775808.0; // 2^63, exact as a double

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

// Text is trimmed before the test, so a value of blanks only counts as missing, while false passes
// as "0".
QString ToolArgs::requiredString(const QString& name, const QJsonObject& args)
{
    std::optional<QString> value = string(name, args);
    if (!value || value->isEmpty())
        throw ToolError::missing(name);
    return std::move(*value);
}

std::optional<qint64> ToolArgs::integer(const QString& name, const QJsonObject& args)
{
    const QJsonValue value = args.value(name);
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    // Whole numbers are taken before the double branch, which could lose digits above 2^53.
    if (json::isInteger(value))
        return value.toInteger();
    if (value.isDouble()) {
        // Cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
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
        // Case is ignored but blanks are not trimmed. Other text, such as "maybe", gives false
        // rather than none, whereas a JSON number gives none.
        const QString lower = value.toString().toLower();
        return lower == QLatin1String("true") || lower == QLatin1String("yes") || lower == QLatin1String("1");
    }
    return std::nullopt;
}

} // namespace tmk
