#pragma once

#include "safety/Calendar.h"
#include "state/AutoApprove.h"
#include "state/AutoSchedule.h"
#include "state/Risk.h"
#include "state/Tier.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tmk {

// The label of the auto-approve window open at `now`, or none when auto-approve is off.
std::optional<QString> autoApproveSummary(const AutoApprove& settings, const QDateTime& now, const Calendar& calendar);

// Whether an asked call may run without asking: a window is open, the ask needs no owner
// confirmation, the call is not destructive on prod, and it is within upTo, tiers and apps.
bool autoApproveAppliesTo(const AutoApprove& settings, const QDateTime& now, const Calendar& calendar, Risk risk,
                          std::optional<Tier> tier, const QString& clientKey, bool requireAuth);

// Whether an enabled-or-not schedule's window contains `now`.
bool scheduleCovers(const AutoSchedule& schedule, const QDateTime& now, const Calendar& calendar);

// One line on a schedule's days and times ("Every day, 22:00–07:00").
QString autoScheduleSummary(const AutoSchedule& schedule, const Calendar& calendar);

} // namespace tmk
