#pragma once

#include "activity/ActivityEvent.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace tmk {

// Counts of a list of calls, so a call counts the same on every activity screen.
struct ActivitySummary {
    int calls = 0;
    int changes = 0;    // risk not read
    int problems = 0;   // failed or denied
    int inProgress = 0; // waiting or running
    std::optional<double> averageDuration; // seconds, over the calls that ended

    static ActivitySummary of(const QList<ActivityEvent>& events);
    bool operator==(const ActivitySummary&) const = default;
};

// Elapsed seconds as a clock: "0:59", "1:02:05"; negative counts as 0.
QString clockText(double seconds);


// "1 call", "12 calls".
QString callCountText(qsizetype count);

} // namespace tmk
