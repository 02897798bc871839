#pragma once

#include <QDateTime>
#include <QString>

// Short texts that show paths, sizes and points in time the same way on every screen and in
// every tool reply. Pure functions, any thread.
namespace tmk {

// The home folder at the start of a path becomes "~"; "/home/al" never abbreviates "/home/alice".
QString abbreviateHome(const QString& path);

// A file size in decimal units: "0 bytes", "1 byte", "999 bytes", "1 KB" (whole KB), "1.5 MB"
// (one decimal), "1.23 GB" (two decimals from GB up); trailing zeros are dropped.
QString byteCountText(qint64 bytes);

} // namespace tmk
