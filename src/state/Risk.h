#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace tmk {

// How much a call can change, ordered: a compound input takes its strongest part.
// Stored as the JSON number of its raw value (0, 1, 2).
enum class Risk {
    Read = 0,
    Write = 1,
    Destructive = 2,
};

inline Risk maxRisk(Risk a, Risk b) { return a < b ? b : a; }

inline int rawValue(Risk risk) { return static_cast<int>(risk); }
std::optional<Risk> riskFromRawValue(qint64 value);
// "Read", "Change", "Destructive".
QString title(Risk risk);

inline size_t qHash(Risk risk, size_t seed = 0) { return ::qHash(static_cast<int>(risk), seed); }

} // namespace tmk
