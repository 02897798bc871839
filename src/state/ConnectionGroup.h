#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace tmk {

// The sections of the connections list; each kind belongs to one (see group(ConnectionKind)).
enum class ConnectionGroup {
    Servers,
    Databases,
    Caches,
    Search,
    Storage,
};

inline constexpr std::array<ConnectionGroup, 5> allConnectionGroups{
    ConnectionGroup::Servers, ConnectionGroup::Databases, ConnectionGroup::Caches, ConnectionGroup::Search,
    ConnectionGroup::Storage};

// "servers", "databases", "caches", "search", "storage"; also the id.
QString rawValue(ConnectionGroup group);
std::optional<ConnectionGroup> connectionGroupFromRawValue(const QString& text);
// "Servers", "Databases", "Caches", "Search", "Storage".
QString title(ConnectionGroup group);

inline size_t qHash(ConnectionGroup group, size_t seed = 0) { return ::qHash(static_cast<int>(group), seed); }

} // namespace tmk
