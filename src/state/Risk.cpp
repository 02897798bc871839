/*
 * Turns a stored number back into a risk, with no value for anything outside 0 to 2, and gives
 * each risk its label.
 */
#include "state/Risk.h"

namespace tmk {

std::optional<Risk> riskFromRawValue(qint64 value)
{
    switch (value) {
    case 0:
        return Risk::Read;
    case 1:
        return Risk::Write;
    case 2:
        return Risk::Destructive;
    default:
        return std::nullopt;
    }
}

QString title(Risk risk)
{
    switch (risk) {
    case Risk::Read:
        return QStringLiteral("Read");
    case Risk::Write:
        return QStringLiteral("Change");
    case Risk::Destructive:
        return QStringLiteral("Destructive");
    }
    // Reached only by a Risk value outside the three named ones.
    return {};
}

} // namespace tmk
