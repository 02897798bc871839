#pragma once

#include "platform/PamCheck.h"
#include "platform/PasswordPrompt.h"
#include "platform/SecretBackend.h"
#include "state/OwnerCheck.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tmk {

struct Connection;

// The one place that talks to the keyring: generic secrets under the service
// "com.bluefinch.tandemark", one per account, with a short table of recent answers.
//
// Every keyring call runs on one serial worker thread, so a read after a write sees it. The
// awaitable forms are for the main thread and resume there; the *Blocking forms are for other
// threads only. All share one table and its lock, which is never held across a keyring call.
class Keychain {
public:
    static constexpr const char* service = "com.bluefinch.tandemark";
    // Answers younger than this come from the table.
    static constexpr qint64 cacheMilliseconds = 5000;

    static QString connectionAccount(const QUuid& id); // "connection.<ID>.password"
    static QString vaultAccount(const QUuid& id);      // "vault.<ID>.secret"

    // Set-up, at start and in tests. Each empties the table.
    static void setBackend(std::shared_ptr<SecretBackend> backend);
    static void setClock(std::function<QDateTime()> clock);
    // The stored value of "tandemark.syncSecretsViaICloud" when it is a Boolean, else none.
    static void setSyncSwitchSource(std::function<std::optional<bool>()> source);
    static void setPasswordPrompt(std::shared_ptr<PasswordPrompt> prompt);
    static void setPamCheck(std::shared_ptr<PamCheck> check);
    static void clearTable();

    // On unless the user default is stored as false.
    static bool syncViaICloud();
    // Whether a write of this account would be synchronizable now.
    static bool synchronizableFor(const QString& account, bool deviceOnly);

    // Main thread.
    static QCoro::Task<std::optional<QByteArray>> read(QString account); // none: no item or unreadable
    static QCoro::Task<SecretLookup> lookup(QString account);
    // True when the keyring kept the data; on failure the old item stays and the table forgets.
    static QCoro::Task<bool> write(QByteArray data, QString account, bool deviceOnly);
    static QCoro::Task<bool> writeText(QString text, QString account); // "" removes the item
    static QCoro::Task<bool> remove(QString account);
    static QCoro::Task<bool> exists(QString account);
    // Fire and forget, still in order with every other call.
    static void writeTextLater(QString text, QString account);
    static void removeLater(QString account);

    // Other threads only.
    static std::optional<QByteArray> readBlocking(const QString& account);
    static SecretLookup lookupBlocking(const QString& account);
    static bool writeBlocking(const QByteArray& data, const QString& account, bool deviceOnly);
    static bool writeTextBlocking(const QString& text, const QString& account);
    static bool removeBlocking(const QString& account);
    static bool existsBlocking(const QString& account);

    // The account that holds a connection's secret, or none when it has none here.
    static std::optional<QString> secretAccount(const Connection& connection);
    // A stored secret as text; none for bytes that are not UTF-8.
    static std::optional<QString> secretText(const QByteArray& data);
    // The connection's secret text; none for no item, no account or bytes that are not UTF-8.
    static QCoro::Task<std::optional<QString>> secret(Connection connection);
    static std::optional<QString> secretBlocking(const Connection& connection);

    // Asks the user for their own password: "Tandemark is trying to <reason>.". Three tries.
    static QCoro::Task<OwnerCheck> confirmOwner(QString reason);

    static inline const QString cantConfirmText = QStringLiteral("This device can't confirm it's you.");
    static inline const QString notAcceptedText = QStringLiteral("Your password was not accepted.");
    static inline const QString tryAgainText = QStringLiteral("That password was not accepted. Try again.");
};

} // namespace tmk
