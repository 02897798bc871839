#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace tmk {

// Where a connection's secret comes from.
enum class AuthMethod {
    Password,      // the connection's own keychain item
    VaultPassword, // the secret of the vault item passwordItemID
    VaultKey,      // the SSH key of the vault item keyID
    SshConfig,     // the user's own SSH setup under the alias sshConfigHost; nothing stored
    None,
};

inline constexpr std::array<AuthMethod, 5> allAuthMethods{AuthMethod::Password, AuthMethod::VaultPassword,
                                                          AuthMethod::VaultKey, AuthMethod::SshConfig,
                                                          AuthMethod::None};

// "password", "vaultPassword", "vaultKey", "sshConfig", "none" (exact case); also the id.
QString rawValue(AuthMethod method);
std::optional<AuthMethod> authMethodFromRawValue(const QString& text);

inline size_t qHash(AuthMethod method, size_t seed = 0) { return ::qHash(static_cast<int>(method), seed); }

} // namespace tmk
