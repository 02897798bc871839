/*
 * Reduces a list of calls to counts and an average, and words durations and counts for display.
 * The activity screens share these helpers so that their figures agree.
 */
#include "ui/activity/ActivityHelpers.h"

#include "ui/shell/Theme.h"

#include <cmath>
#include <cstdint>

namespace tmk {

ActivitySummary ActivitySummary::of(const QList<ActivityEvent>& events)
{
    ActivitySummary summary;
    double sum = 0;
    int ended = 0;
    for (const ActivityEvent& e : events) {
        ++summary.calls;
        if (e.risk != Risk::Read)
            ++summary.changes;
        // A call counts as a problem or as in progress, never both; one that is neither adds only
        // to the other figures.
        if (e.status == ActivityEvent::Status::Failed || e.status == ActivityEvent::Status::Denied)
            ++summary.problems;
        else if (isEventInProgress(e))
            ++summary.inProgress;
        if (e.endedAt) {
            sum += double(e.startedAt.msecsTo(*e.endedAt)) / 1000.0;
            ++ended;
        }
    }
    // With no ended call the average stays none, which also avoids dividing by zero.
    if (ended > 0)
        summary.averageDuration = sum / ended;
    return summary;
}

QString clockText(double seconds)
{
    // Nothing passes a non-finite value; it shows as 0 rather than overflowing.
    const std::int64_t s = std::isfinite(seconds) && std::abs(seconds) < 9.0e18 ? std::int64_t(std::trunc(seconds)) : 0;
    // Fractions are dropped first: 3599.9 becomes 3599 and shows as "59:59", not "1:00:00".
    if (s >= 3600)
        return QString::asprintf("%lld:%02lld:%02lld", (long long)(s / 3600), (long long)(s % 3600 / 60), (long long)(s % 60));
    const std::int64_t t = std::max<std::int64_t>(s, 0);
    return QString::asprintf("%lld:%02lld", (long long)(t / 60), (long long)(t % 60));
}

QString callCountText(qsizetype count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" call") : QStringLiteral(" calls"));
}

} // namespace tmk
