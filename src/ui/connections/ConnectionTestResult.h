#pragma once

#include <QString>

namespace tmk {

// The answer of one connection test: whether it worked, and one line for the user. A value.
struct ConnectionTestResult {
    bool ok = false;
    QString text;

    bool operator==(const ConnectionTestResult&) const = default;
};

} // namespace tmk
