#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace tmk {

// The kind of a vault item, in the order pickers show.
enum class VaultKind {
    Password,
    ApiKey,
    Token,
    SshKey,
    Note,
};

inline constexpr std::array<VaultKind, 5> allVaultKinds{VaultKind::Password, VaultKind::ApiKey, VaultKind::Token,
                                                        VaultKind::SshKey, VaultKind::Note};

// "password", "apiKey", "token", "sshKey", "note"; also the id.
QString rawValue(VaultKind kind);
// Exact, case-sensitive; a label such as "API Key" gives none.
std::optional<VaultKind> vaultKindFromRawValue(const QString& text);
// "Password", "API Key", "Token", "SSH Key", "Secure Note".
QString label(VaultKind kind);
// SF Symbol name: "key.fill", ...
QString symbol(VaultKind kind);

inline size_t qHash(VaultKind kind, size_t seed = 0) { return ::qHash(static_cast<int>(kind), seed); }

} // namespace tmk
