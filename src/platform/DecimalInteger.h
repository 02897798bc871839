#pragma once

#include <QByteArrayView>
#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace tmk {

// A strict base-10 integer: an optional "+" or "-", then one or more ASCII digits, nothing else
// (no spaces), within 64 bits. None for anything else, including an overflow.
std::optional<qint64> decimalInteger(QStringView text);
std::optional<qint64> decimalInteger(QByteArrayView text);

} // namespace tmk
