/*
 * Picks a unit by size, then rounds; each threshold sits where rounding would otherwise print 1000
 * of the smaller unit.
 */
#include "platform/ByteCountText.h"

#include <cmath>

namespace tmk {

namespace {

QString trimmed(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    // Without a decimal point, zeros are significant: "100" must stay.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

} // namespace

QString byteCountText(qint64 bytes)
{
    if (bytes == 1)
        return QStringLiteral("1 byte");
    if (bytes < 1000)
        return QString::number(bytes) + QStringLiteral(" bytes");
    // 999499 gives "999 KB"; 999500 would round to 1000, so it becomes "1 MB".
    if (bytes < 999500)
        return QString::number(std::llround(bytes / 1e3)) + QStringLiteral(" KB");
    if (bytes < 999950000)
        return trimmed(bytes / 1e6, 1) + QStringLiteral(" MB");
    static const char* const units[] = {" GB", " TB", " PB", " EB"};
    double value = bytes / 1e9;
    int unit = 0;
    // The largest qint64 is about 9.22 EB, so the index stays within the table.
    while (value >= 999.995 && unit < 3) {
        value /= 1000;
        ++unit;
    }
    return trimmed(value, 2) + QLatin1String(units[unit]);
}

} // namespace tmk
