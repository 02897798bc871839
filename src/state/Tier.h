#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace tmk {

// The environment of a connection; the safety policy judges calls by it. A call without a
// connection has no tier (std::nullopt), which the safety defaults call "local".
enum class Tier {
    Dev,
    Staging,
    Prod,
};

inline constexpr std::array<Tier, 3> allTiers{Tier::Dev, Tier::Staging, Tier::Prod};

// "dev", "staging", "prod" (exact case); also the id.
QString rawValue(Tier tier);
std::optional<Tier> tierFromRawValue(const QString& text);
// "Development", "Staging", "Production".
QString title(Tier tier);

inline size_t qHash(Tier tier, size_t seed = 0) { return ::qHash(static_cast<int>(tier), seed); }

} // namespace tmk
