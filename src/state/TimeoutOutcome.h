#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace tmk {

// What an approval request becomes when nobody answers it in time. Stored as its raw word.
enum class TimeoutOutcome {
    Decline,
    Approve,
};

inline constexpr std::array<TimeoutOutcome, 2> allTimeoutOutcomes{TimeoutOutcome::Decline, TimeoutOutcome::Approve};

// "decline", "approve"; also the id.
QString rawValue(TimeoutOutcome outcome);
std::optional<TimeoutOutcome> timeoutOutcomeFromRawValue(const QString& text);
// "Decline it", "Approve it".
QString title(TimeoutOutcome outcome);

inline size_t qHash(TimeoutOutcome outcome, size_t seed = 0) { return ::qHash(static_cast<int>(outcome), seed); }

} // namespace tmk
