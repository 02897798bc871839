#pragma once

#include <QString>

namespace tmk {

// Named and numeric character references of HTML and XML replaced by their characters.
// "&amp;" is decoded last, so "&amp;lt;" reads "&lt;" and is not decoded twice. Any thread.
QString decodeEntities(const QString& text);

} // namespace tmk
