/*
 * Translates authentication methods to their stored words and back; the reverse lookup tries
 * rawValue on each entry of allAuthMethods, so the words stand in one place and a new method must
 * join that array to be readable.
 */
#include "state/AuthMethod.h"

namespace tmk {

QString rawValue(AuthMethod value)
{
    switch (value) {
    case AuthMethod::Password:
        return QStringLiteral("password");
    case AuthMethod::VaultPassword:
        return QStringLiteral("vaultPassword");
    case AuthMethod::VaultKey:
        return QStringLiteral("vaultKey");
    case AuthMethod::SshConfig:
        return QStringLiteral("sshConfig");
    case AuthMethod::None:
        return QStringLiteral("none");
    }
    return {};
}

std::optional<AuthMethod> authMethodFromRawValue(const QString& text)
{
    for (const AuthMethod value : allAuthMethods) {
        if (rawValue(value) == text)
            return value;
    }
    return std::nullopt;
}

} // namespace tmk
