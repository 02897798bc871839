/*
 * Fetches a connection's password from the keyring, either by awaiting or by blocking. Both ways
 * first derive the keyring account, then look it up, and share textOf to turn the lookup into
 * text, none or an exception, so they agree on what counts as a failure.
 */
#include "tools/ConnectionSecret.h"

#include "state/Keychain.h"

namespace tmk {

namespace {

// The error test comes first: a keyring that failed must throw, and must not pass for one that
// merely holds no item.
std::optional<QString> textOf(const SecretLookup& lookup, const Connection& connection)
{
    if (lookup.isError())
        throw SecretUnavailable(connection.name);
    if (!lookup.isFound())
        return std::nullopt;
    return Keychain::secretText(lookup.data);
}

} // namespace

SecretUnavailable::SecretUnavailable(const QString& connectionName)
    : std::runtime_error(secretUnavailableText(connectionName).toStdString())
{
}

QString secretUnavailableText(const QString& connectionName)
{
    return QStringLiteral("Could not read the password of %1 from your keyring.").arg(connectionName);
}

QString keyringSecretUnavailableText(const QString& connectionName)
{
    return QStringLiteral("Could not read the secret of %1 from your keyring.").arg(connectionName);
}

// Takes the connection by value because the coroutine still needs its name after the await, when a
// caller's object could be gone.
QCoro::Task<std::optional<QString>> connectionSecret(Connection connection)
{
    const std::optional<QString> account = Keychain::secretAccount(connection);
    // With no account the keyring is not asked at all, so such a connection cannot throw
    // SecretUnavailable.
    if (!account)
        co_return std::nullopt;
    const SecretLookup lookup = co_await Keychain::lookup(*account);
    co_return textOf(lookup, connection);
}

std::optional<QString> connectionSecretBlocking(const Connection& connection)
{
    const std::optional<QString> account = Keychain::secretAccount(connection);
    if (!account)
        return std::nullopt;
    return textOf(Keychain::lookupBlocking(*account), connection);
}

} // namespace tmk
