#pragma once

#include <QString>

namespace tmk {

// A file size in decimal units as file managers write it: "0 bytes", "1 byte", "1 KB",
// "1.5 MB", "1.23 GB". Any thread.
QString byteCountText(qint64 bytes);

} // namespace tmk
