#pragma once

#include "state/Risk.h"
#include "ui/shell/Capsule.h"

namespace tmk {

// A call's risk as a badge: "Read" (eye, sky), "Change" (pencil, amber), "Destructive"
// (warning triangle, red).
class RiskBadge : public Capsule {
    Q_OBJECT
public:
    explicit RiskBadge(Risk risk, QWidget* parent = nullptr);
    Risk risk() const { return m_risk; }

    static QString word(Risk risk);
    static QString symbolName(Risk risk);
    static QColor colour(Risk risk);

private:
    Risk m_risk;
};

} // namespace tmk
