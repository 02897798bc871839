#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QString>

namespace tmk {

// What the keyring said about one account: an item with its bytes, no item, or an error (a locked
// keyring, no Secret Service on the bus, a refused unlock). Callers that would replace a key on
// "no item" must never take an error for one.
struct SecretLookup {
    enum class Kind { Found, Absent, Error };

    Kind kind = Kind::Absent;
    QByteArray data; // Found only
    QString error;   // Error only; never holds a secret

    static SecretLookup found(QByteArray bytes) { return {Kind::Found, std::move(bytes), {}}; }
    static SecretLookup absent() { return {Kind::Absent, {}, {}}; }
    static SecretLookup failed(QString why) { return {Kind::Error, {}, std::move(why)}; }

    bool isFound() const { return kind == Kind::Found; }
    bool isAbsent() const { return kind == Kind::Absent; }
    bool isError() const { return kind == Kind::Error; }
};

// The store of secrets under one service, one item per account. Every call may block (D-Bus):
// callers run them on the keychain worker, never on the main thread.
class SecretBackend {
public:
    virtual ~SecretBackend() = default;

    // The newest item of the account, whatever its synchronizable value.
    virtual SecretLookup lookup(const QString& account) = 0;
    // Stores the bytes in place of the account's item; an item with the other synchronizable
    // value is removed only once the new one is stored. On failure the old item is untouched.
    virtual Result<void> store(const QString& account, const QByteArray& data, bool synchronizable) = 0;
    // Removes every item of the account; no item is success.
    virtual Result<void> remove(const QString& account) = 0;
};

} // namespace tmk
