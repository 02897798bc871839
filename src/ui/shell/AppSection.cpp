/*
 * Converts sections to lowercase raw values and back. The switch in rawValue() is the one source
 * of these strings: the reverse lookup searches it and the titles are made from it, so a renamed
 * value changes all three.
 */
#include "ui/shell/AppSection.h"

namespace tmk {

QString rawValue(AppSection section)
{
    switch (section) {
    case AppSection::Home: return QStringLiteral("home");
    case AppSection::Activity: return QStringLiteral("activity");
    case AppSection::Approvals: return QStringLiteral("approvals");
    case AppSection::Connections: return QStringLiteral("connections");
    case AppSection::Plugs: return QStringLiteral("plugs");
    case AppSection::Vault: return QStringLiteral("vault");
    }
    // Reached just by a value outside the enumerators, such as one cast from an integer.
    return {};
}

std::optional<AppSection> sectionFromRaw(const QString& raw)
{
    for (AppSection section : allSections)
        if (rawValue(section) == raw)
            return section;
    return std::nullopt;
}

QString sectionTitle(AppSection section)
{
    QString title = rawValue(section);
    title[0] = title[0].toUpper();
    return title;
}

} // namespace tmk
