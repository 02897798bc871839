/*
 * Turns paths and byte counts into short display text, with no state between calls.
 */
#include "platform/DisplayText.h"

#include <QDir>
#include <QLocale>

#include <cmath>

namespace tmk {

QString abbreviateHome(const QString& path)
{
    QString home = QDir::homePath();
    // Without this, a home of `/home/al/` would fail the separator test below for `/home/al/x`.
    while (home.size() > 1 && home.endsWith(QLatin1Char('/')))
        home.chop(1);
    // With the root as home, every absolute path would be shortened, so none is.
    if (home.isEmpty() || home == QLatin1String("/"))
        return path;
    if (path == home)
        return QStringLiteral("~");
    if (path.startsWith(home) && path.size() > home.size() && path.at(home.size()) == QLatin1Char('/'))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

namespace {

QString decimalText(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    // Zeros are stripped only after a decimal point: "1.50" becomes "1.5" and "2.00" becomes "2",
    // but "100" stays.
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
    if (bytes < 0)
        bytes = 0;
    if (bytes == 1)
        return QStringLiteral("1 byte");
    if (bytes < 1000)
        return QString::number(bytes) + QStringLiteral(" bytes");
    // Rounding comes before the choice of unit, so "1000 KB" never appears: 999499 gives "999 KB",
    // while 999500 rounds to 1000 and ends as "1 MB".
    const double kb = std::round(double(bytes) / 1e3);
    if (kb < 1000)
        return QString::number(qint64(kb)) + QStringLiteral(" KB");
    const double mb = std::round(double(bytes) / 1e5) / 10;
    if (mb < 1000)
        return decimalText(mb, 1) + QStringLiteral(" MB");
    static const char* const units[] = {"GB", "TB", "PB", "EB"};
    double value = double(bytes) / 1e9;
    int unit = 0;
    // Tests the value as it will be printed: 999.999 GB would round to 1000, so it moves on to "1
    // TB". The bound on unit keeps the index inside the table.
    while (std::round(value * 100) / 100 >= 1000 && unit < 3) {
        value /= 1000;
        ++unit;
    }
    return decimalText(std::round(value * 100) / 100, 2) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

} // namespace tmk
