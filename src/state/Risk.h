#pragma once

namespace tmk {

// How much a call can change, ordered: a compound input takes its strongest part.
enum class Risk {
    Read = 0,
    Write = 1,
    Destructive = 2,
};

inline Risk maxRisk(Risk a, Risk b) { return a < b ? b : a; }

} // namespace tmk
