#pragma once

#include <QString>

#include <array>
#include <optional>

namespace tmk {

// The sections of the main window, in sidebar and menu order.
enum class AppSection { Home, Activity, Approvals, Connections, Plugs, Vault };

inline constexpr std::array<AppSection, 6> allSections{AppSection::Home,        AppSection::Activity, AppSection::Approvals,
                                                       AppSection::Connections, AppSection::Plugs,    AppSection::Vault};

QString rawValue(AppSection section);
// Only an exact, case-sensitive raw value gives a section.
std::optional<AppSection> sectionFromRaw(const QString& raw);
// "Home", "Activity", … as the menu shows them.
QString sectionTitle(AppSection section);

} // namespace tmk
