#pragma once

#include "state/Connection.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

namespace tmk {

// The keyring could not be read, as opposed to holding no item: a call must not go on as if the
// connection had no password. what() is the sentence, in UTF-8.
class SecretUnavailable : public std::runtime_error {
public:
    explicit SecretUnavailable(const QString& connectionName);
    QString text() const { return QString::fromUtf8(what()); }
};

// "Could not read the password of <name> from your keyring."
QString secretUnavailableText(const QString& connectionName);
// "Could not read the secret of <name> from your keyring.": for stores and clusters, whose item
// is an access key or API key as often as a password.
QString keyringSecretUnavailableText(const QString& connectionName);

// The secret of a saved connection as text: none when it has no account, no item, or bytes that
// are not UTF-8. Throws SecretUnavailable on a keyring error. Main thread; resumes there.
QCoro::Task<std::optional<QString>> connectionSecret(Connection connection);
// The same for threads other than the main thread.
std::optional<QString> connectionSecretBlocking(const Connection& connection);

} // namespace tmk
