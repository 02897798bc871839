#pragma once

#include "platform/Result.h"
#include "state/AutoSchedule.h"
#include "state/Risk.h"
#include "state/Tier.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <optional>
#include <set>

namespace tmk {

// When asked calls may be approved without the user. A default-constructed value is the
// built-in one: off, up to write, dev and staging plus local, every app, silent.
struct AutoApprove {
    std::optional<QDateTime> manualUntil; // switched on by hand until this moment
    bool manualForever = false;
    QList<AutoSchedule> schedules;        // in the user's order
    Risk upTo = Risk::Write;
    std::set<Tier> tiers{Tier::Dev, Tier::Staging};
    bool includeLocal = true;             // also calls without a connection
    QStringList apps;                     // AI app keys; empty means every app
    bool silent = true;

    // Every key but an absent manualUntil.
    QJsonObject toJson() const;
    // Lenient per key; a wrong type, an unknown tier or a failing schedule fails the record.
    static Result<AutoApprove> fromJson(const QJsonObject& object);
    static Result<AutoApprove> fromJsonValue(const QJsonValue& value);

    bool operator==(const AutoApprove&) const = default;
};

} // namespace tmk
