/*
 * Turns a risk level into a capsule with a word, a symbol and a colour. The three mappings are
 * static, so the constructor can call them while the base class is still being built, and other
 * code can use them without a badge.
 */
#include "ui/shell/RiskBadge.h"

#include "ui/shell/Theme.h"

namespace tmk {

RiskBadge::RiskBadge(Risk risk, QWidget* parent)
    : Capsule(word(risk), symbolName(risk), colour(risk), {Theme::font(Theme::TextStyle::Caption, QFont::DemiBold), 8, 3, 0.13}, parent),
      m_risk(risk)
{
}

QString RiskBadge::word(Risk risk)
{
    switch (risk) {
    case Risk::Read: return QStringLiteral("Read");
    case Risk::Write: return QStringLiteral("Change");
    case Risk::Destructive: return QStringLiteral("Destructive");
    }
    // Reached only by a value outside the enumerators. Without a default case, compilers can warn
    // when a new risk is not handled here.
    return {};
}

QString RiskBadge::symbolName(Risk risk)
{
    switch (risk) {
    case Risk::Read: return QStringLiteral("eye");
    case Risk::Write: return QStringLiteral("pencil");
    case Risk::Destructive: return QStringLiteral("exclamationmark.triangle.fill");
    }
    return {};
}

QColor RiskBadge::colour(Risk risk)
{
    switch (risk) {
    case Risk::Read: return Theme::sky();
    case Risk::Write: return Theme::amber();
    case Risk::Destructive: return Theme::red();
    }
    // A value outside the enumerators gets the same colour as Read.
    return Theme::sky();
}

} // namespace tmk
