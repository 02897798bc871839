#pragma once

#include "ui/connections/ConnectionTestResult.h"

#include <ostream>

namespace tmk {

// Readable failures: the flag and the line.
inline void PrintTo(const ConnectionTestResult& result, std::ostream* out)
{
    *out << (result.ok ? "(ok, \"" : "(fail, \"") << result.text.toStdString() << "\")";
}

} // namespace tmk
