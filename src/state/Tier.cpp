/*
 * Converts tiers to their raw words and titles, and raw words back to tiers. Reading back compares
 * against rawValue itself, so both directions share one spelling; "Prod" or "production" gives
 * nullopt.
 */
#include "state/Tier.h"

namespace tmk {

QString rawValue(Tier value)
{
    switch (value) {
    case Tier::Dev:
        return QStringLiteral("dev");
    case Tier::Staging:
        return QStringLiteral("staging");
    case Tier::Prod:
        return QStringLiteral("prod");
    }
    // Reached only by a value outside the enum, which gives a null string.
    return {};
}

std::optional<Tier> tierFromRawValue(const QString& text)
{
    for (const Tier value : allTiers) {
        if (rawValue(value) == text)
            return value;
    }
    return std::nullopt;
}

QString title(Tier value)
{
    switch (value) {
    case Tier::Dev:
        return QStringLiteral("Development");
    case Tier::Staging:
        return QStringLiteral("Staging");
    case Tier::Prod:
        return QStringLiteral("Production");
    }
    return {};
}

} // namespace tmk
