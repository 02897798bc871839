#pragma once

#include "state/ClientMode.h"
#include "state/Risk.h"
#include "state/SafetyDefaults.h"
#include "state/SafetyRule.h"
#include "state/Tier.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace tmk {

// The judgement of one prepared call: run it, put it to the user, or refuse it.
struct SafetyDecision {
    enum class Kind { Ask, Deny, Allow };

    Kind kind = Kind::Ask;
    bool requireAuth = false; // ask only: approving needs the device owner's confirmation
    QString reason;           // deny only: the sentence the AI app reads

    static SafetyDecision ask(bool requireAuth) { return {Kind::Ask, requireAuth, {}}; }
    static SafetyDecision deny(QString reason) { return {Kind::Deny, false, std::move(reason)}; }
    static SafetyDecision allow() { return {Kind::Allow, false, {}}; }

    bool operator==(const SafetyDecision&) const = default;
};

// Pure: everything it weighs is an argument, the hour (0-23) of the user's calendar included.
SafetyDecision decideToolCall(Risk risk, std::optional<Tier> tier, bool connectionReadOnly, const QString& clientKey,
                              const std::optional<QUuid>& connectionID, const QString& tool,
                              const QList<SafetyRule>& rules, const SafetyDefaults& defaults, int hour,
                              ClientMode mode);

} // namespace tmk
