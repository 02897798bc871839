#include "platform/DecimalInteger.h"

#include <limits>

namespace tmk {

namespace {

template <typename Text>
std::optional<qint64> parseDecimal(const Text& text, auto unit)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (unit(i) == u'+' || unit(i) == u'-')) {
        negative = unit(i) == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulate the magnitude unsigned so that the most negative value still fits.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    quint64 magnitude = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = unit(i);
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const quint64 digit = quint64(c - u'0');
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative)
        return qint64(magnitude);
    return magnitude == limit ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
}

} // namespace

std::optional<qint64> decimalInteger(QStringView text)
{
    return parseDecimal(text, [text](qsizetype i) { return text.at(i).unicode(); });
}

std::optional<qint64> decimalInteger(QByteArrayView text)
{
    // Bytes at or above 0x80 become code units above '9', so they are refused like any letter.
    return parseDecimal(text, [text](qsizetype i) { return char16_t(static_cast<unsigned char>(text.at(i))); });
}

} // namespace tmk
