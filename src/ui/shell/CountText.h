#pragma once

#include <QString>

namespace tmk {

// A count as the screens write it: the digits below 1000, then one decimal and "k" below a
// million, else one decimal and "M". The rounding of "%.1f" is kept, so 999,950 reads "1000.0k".
inline QString countText(qint64 n)
{
    if (n < 1000)
        return QString::number(n);
    if (n < 1000000)
        return QString::asprintf("%.1fk", double(n) / 1000.0);
    return QString::asprintf("%.1fM", double(n) / 1000000.0);
}

} // namespace tmk
