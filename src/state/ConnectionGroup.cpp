/*
 * Gives each section of the connections list its stored word and its heading, and reads a word
 * back by comparing it with rawValue of each listed group. A new group needs a case in both
 * switches and an entry in allConnectionGroups, or its word cannot be read back.
 */
#include "state/ConnectionGroup.h"

namespace tmk {

QString rawValue(ConnectionGroup value)
{
    switch (value) {
    case ConnectionGroup::Servers:
        return QStringLiteral("servers");
    case ConnectionGroup::Databases:
        return QStringLiteral("databases");
    case ConnectionGroup::Caches:
        return QStringLiteral("caches");
    case ConnectionGroup::Search:
        return QStringLiteral("search");
    case ConnectionGroup::Storage:
        return QStringLiteral("storage");
    }
    // Reached only by a value outside the enum. Without a default label, a compiler can warn about
    // a group that has no case.
    return {};
}

std::optional<ConnectionGroup> connectionGroupFromRawValue(const QString& text)
{
    for (const ConnectionGroup value : allConnectionGroups) {
        if (rawValue(value) == text)
            return value;
    }
    return std::nullopt;
}

QString title(ConnectionGroup value)
{
    switch (value) {
    case ConnectionGroup::Servers:
        return QStringLiteral("Servers");
    case ConnectionGroup::Databases:
        return QStringLiteral("Databases");
    case ConnectionGroup::Caches:
        return QStringLiteral("Caches");
    case ConnectionGroup::Search:
        return QStringLiteral("Search");
    case ConnectionGroup::Storage:
        return QStringLiteral("Storage");
    }
    return {};
}

} // namespace tmk
