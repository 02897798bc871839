#pragma once

#include "state/Tier.h"
#include "ui/shell/Capsule.h"

namespace tmk {

// A connection's tier as a pill: "DEV" green, "STAGING" amber, "PROD" red.
class TierPill : public Capsule {
    Q_OBJECT
public:
    explicit TierPill(Tier tier, QWidget* parent = nullptr);
    Tier tier() const { return m_tier; }

    static QString word(Tier tier);
    static QColor colour(Tier tier);

private:
    Tier m_tier;
};

} // namespace tmk
