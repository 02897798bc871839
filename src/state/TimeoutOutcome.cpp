/*
 * Converts time-out outcomes to their stored words and display titles, and stored words back. The
 * reverse lookup goes through rawValue, so a changed word changes both directions, and text stored
 * under the old word then gives nullopt.
 */
#include "state/TimeoutOutcome.h"

namespace tmk {

QString rawValue(TimeoutOutcome value)
{
    switch (value) {
    case TimeoutOutcome::Decline:
        return QStringLiteral("decline");
    case TimeoutOutcome::Approve:
        return QStringLiteral("approve");
    }
    return {};
}

std::optional<TimeoutOutcome> timeoutOutcomeFromRawValue(const QString& text)
{
    for (const TimeoutOutcome value : allTimeoutOutcomes) {
        if (rawValue(value) == text)
            return value;
    }
    return std::nullopt;
}

QString title(TimeoutOutcome value)
{
    switch (value) {
    case TimeoutOutcome::Decline:
        return QStringLiteral("Decline it");
    case TimeoutOutcome::Approve:
        return QStringLiteral("Approve it");
    }
    return {};
}

} // namespace tmk
