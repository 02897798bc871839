/*
 * Turns a tier into the word, colour and font of a capsule, with one look shared by the three
 * tiers.
 */
#include "ui/shell/TierPill.h"

#include "ui/shell/Theme.h"

namespace tmk {

namespace {

Capsule::Look pillLook()
{
    QFont font = Theme::font(Theme::TextStyle::Caption, QFont::Bold);
    // Follows the scaled Body size: a Body of 20 px gives 15.38, rounded to 15.
    font.setPixelSize(qRound(10 * Theme::pixelSize(Theme::TextStyle::Body) / 13.0));
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    return {font, 7, 3, 0.14};
}

} // namespace

// `word` and `colour` are static because they run before the base class and `m_tier` exist.
TierPill::TierPill(Tier tier, QWidget* parent) : Capsule(word(tier), QString(), colour(tier), pillLook(), parent), m_tier(tier) {}

QString TierPill::word(Tier tier)
{
    switch (tier) {
    case Tier::Dev: return QStringLiteral("DEV");
    case Tier::Staging: return QStringLiteral("STAGING");
    case Tier::Prod: return QStringLiteral("PROD");
    }
    return {};
}

QColor TierPill::colour(Tier tier)
{
    switch (tier) {
    case Tier::Dev: return Theme::green();
    case Tier::Staging: return Theme::amber();
    case Tier::Prod: return Theme::red();
    }
    return Theme::green();
}

} // namespace tmk
