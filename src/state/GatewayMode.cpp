/*
 * Turns the gateway mode into its stored word and back; an unknown word gives nullopt, which
 * leaves the fallback to the caller.
 */
#include "state/GatewayMode.h"

namespace tmk {

QString rawValue(GatewayMode mode)
{
    switch (mode) {
    case GatewayMode::Automatic:
        return QStringLiteral("automatic");
    case GatewayMode::Gateway:
        return QStringLiteral("gateway");
    case GatewayMode::Full:
        return QStringLiteral("full");
    }
    // A value outside the enum is written as "automatic", not as an empty word.
    return QStringLiteral("automatic");
}

std::optional<GatewayMode> gatewayModeFromRawValue(const QString& text)
{
    for (GatewayMode mode : {GatewayMode::Automatic, GatewayMode::Gateway, GatewayMode::Full})
        if (rawValue(mode) == text)
            return mode;
    return std::nullopt;
}

} // namespace tmk
