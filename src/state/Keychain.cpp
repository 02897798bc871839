/*
 * Reads, stores and removes secrets through a replaceable keyring backend and keeps recent answers
 * in a short-lived table. Keyring calls run as jobs on one worker: the coroutines hop there and
 * come back on the main thread, the "Later" calls post a job and return, and the "Blocking" calls
 * wait for its result. A read found in the table skips the worker. Table, backend, clock and hooks
 * share one lock, and what is needed for slow work is copied out first. confirmOwner stands apart
 * and checks the user's password through PAM.
 */
#include "state/Keychain.h"

#include "platform/Json.h"
#include "platform/LibsecretBackend.h"
#include "platform/SerialWorker.h"
#include "platform/SystemPamCheck.h"
#include "platform/Threads.h"
#include "platform/UserDefaults.h"
#include "state/Connection.h"

#include <QHash>
#include <QLoggingCategory>
#include <QStringDecoder>

#include <atomic>
#include <future>
#include <mutex>

namespace tmk {

namespace {

Q_LOGGING_CATEGORY(lcKeychain, "tmk.keychain")

// The user defaults belong to the main thread; other threads take the value last read there.
std::atomic<int> lastSyncSwitch{-1};

// The atomic holds -1 for unset or not yet read, 0 for off and 1 for on. Until the main thread has
// asked once, other threads get nullopt, which syncViaICloud counts as on.
std::optional<bool> defaultSyncSwitch()
{
    if (isMainThread()) {
        const std::optional<bool> stored = UserDefaults::shared().boolValue(QStringLiteral("tandemark.syncSecretsViaICloud"));
        lastSyncSwitch = stored ? int(*stored) : -1;
        return stored;
    }
    const int last = lastSyncSwitch;
    if (last < 0)
        return std::nullopt;
    return last == 1;
}

// One remembered answer. It may also be "not found" or an error, since queryNow stores whatever
// the backend said.
struct Entry {
    SecretLookup answer;
    QDateTime storedAt;
};

// Everything the keychain shares across threads, behind one lock that guards the table and the
// set-up, never a keyring call.
struct Shared {
    std::mutex lock;
    QHash<QString, Entry> table;
    std::shared_ptr<SecretBackend> backend = std::make_shared<LibsecretBackend>();
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };
    std::function<std::optional<bool>()> syncSwitch = defaultSyncSwitch;
    std::shared_ptr<PasswordPrompt> prompt;
    std::shared_ptr<PamCheck> pam = std::make_shared<SystemPamCheck>();
};

Shared& shared()
{
    static Shared instance;
    return instance;
}

SerialWorker& worker()
{
    static SerialWorker instance;
    return instance;
}

// Under the lock: entries 5 s old or older are dropped whenever the table is touched.
void dropStale(Shared& s, const QDateTime& now)
{
    for (auto it = s.table.begin(); it != s.table.end();) {
        // With the 5 s limit, an entry 4999 ms old stays and one 5000 ms old goes. An entry dated
        // after now means the clock was set back; its negative age would otherwise keep it past
        // its time.
        if (it->storedAt.msecsTo(now) >= Keychain::cacheMilliseconds || it->storedAt > now)
            it = s.table.erase(it);
        else
            ++it;
    }
}

// An empty optional means the table knows nothing and the keyring must be asked; a remembered "not
// found" comes back as a real answer.
std::optional<SecretLookup> cachedAnswer(const QString& account)
{
    Shared& s = shared();
    std::lock_guard guard(s.lock);
    // The clock runs under the lock, which is not recursive, so a clock set through setClock must
    // not call back into the keychain.
    const QDateTime now = s.clock();
    dropStale(s, now);
    const auto found = s.table.constFind(account);
    if (found == s.table.cend())
        return std::nullopt;
    return found->answer;
}

// With nullopt the account is forgotten, which forces the next read to the keyring.
void remember(const QString& account, std::optional<SecretLookup> answer)
{
    Shared& s = shared();
    std::lock_guard guard(s.lock);
    const QDateTime now = s.clock();
    dropStale(s, now);
    if (answer)
        s.table.insert(account, Entry{std::move(*answer), now});
    else
        s.table.remove(account);
}

// Hands out a shared copy, so a keyring call in progress keeps its backend alive when setBackend
// swaps it.
std::shared_ptr<SecretBackend> backend()
{
    Shared& s = shared();
    std::lock_guard guard(s.lock);
    return s.backend;
}

// These accounts stay out of syncing even when the caller does not pass deviceOnly.
bool isDeviceOnlyAccount(const QString& account)
{
    return account == QLatin1String("server.http.token") || account == QLatin1String("undo.encryption.key")
        || account == QLatin1String("tmk.trustedApprovalDevices");
}

// The worker's side of each call. The table is changed after the keyring answered, in the same
// job, so the table follows the order of the calls.
SecretLookup queryNow(const QString& account)
{
    SecretLookup answer = backend()->lookup(account);
    if (answer.isError())
        qCWarning(lcKeychain).noquote() << "Could not read" << account << "-" << answer.error;
    remember(account, answer);
    return answer;
}

bool storeNow(const QString& account, const QByteArray& data, bool synchronizable)
{
    const Result<void> stored = backend()->store(account, data, synchronizable);
    if (!stored) {
        qCWarning(lcKeychain).noquote() << "Could not store" << account << "-" << stored.error().message;
        // The old item, if any, is still there: let the next read ask the keyring.
        remember(account, std::nullopt);
        return false;
    }
    // The next read is answered with the bytes just stored, without another keyring call.
    remember(account, SecretLookup::found(data));
    return true;
}

bool removeNow(const QString& account)
{
    // Forgotten before the keyring call, so a read during the removal misses the table and queues
    // behind this job. The second call below leaves nothing remembered whether or not the removal
    // worked.
    remember(account, std::nullopt);
    const Result<void> removed = backend()->remove(account);
    remember(account, std::nullopt);
    if (!removed) {
        qCWarning(lcKeychain).noquote() << "Could not remove" << account << "-" << removed.error().message;
        return false;
    }
    return true;
}

template <typename F>
auto onWorkerBlocking(F job) -> decltype(job())
{
    if (isMainThread()) {
        qCCritical(lcKeychain) << "A blocking keychain call ran on the main thread";
        // The assertion stops debug builds; where assertions are compiled out, the call is only
        // logged and then blocks.
        Q_ASSERT_X(false, "Keychain", "blocking call on the main thread");
    }
    // A job already on the worker runs in place, because waiting for a job queued behind itself
    // would never end.
    if (worker().isCurrentThread())
        return job();
    using T = decltype(job());
    // A promise cannot be copied, so the lambda shares it. Sharing also keeps it alive while the
    // worker finishes set_value, even if the waiting caller has already moved on.
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> result = promise->get_future();
    worker().post([promise, job = std::move(job)]() mutable { promise->set_value(job()); });
    return result.get();
}

std::optional<QString> utf8Text(const std::optional<QByteArray>& data)
{
    if (!data)
        return std::nullopt;
    return Keychain::secretText(*data);
}

} // namespace

// The account name is the lookup key in the keyring: change its form and secrets stored earlier
// are no longer found.
QString Keychain::connectionAccount(const QUuid& id)
{
    return QStringLiteral("connection.%1.password").arg(json::uuidText(id));
}

QString Keychain::vaultAccount(const QUuid& id)
{
    return QStringLiteral("vault.%1.secret").arg(json::uuidText(id));
}

// Null brings back the libsecret backend. The table is emptied because its answers came from the
// previous one.
void Keychain::setBackend(std::shared_ptr<SecretBackend> backend)
{
    Shared& s = shared();
    std::lock_guard guard(s.lock);
    s.backend = backend ? std::move(backend) : std::make_shared<LibsecretBackend>();
    s.table.clear();
}

// Entries carry times from the old clock, and their age would mean nothing against a new one, so
// they are dropped.
void Keychain::setClock(std::function<QDateTime()> clock)
{
    Shared& s = shared();
    std::lock_guard guard(s.lock);
    if (clock)
        s.clock = std::move(clock);
    else
        s.clock = [] { return QDateTime::currentDateTimeUtc(); };
    s.table.clear();
}

void Keychain::setSyncSwitchSource(std::function<std::optional<bool>()> source)
{
    Shared& s = shared();
    std::lock_guard guard(s.lock);
    s.syncSwitch = source ? std::move(source) : std::function<std::optional<bool>()>(defaultSyncSwitch);
    s.table.clear();
}

// Null is allowed and leaves no prompt, in which case confirmOwner fails with cantConfirmText.
void Keychain::setPasswordPrompt(std::shared_ptr<PasswordPrompt> prompt)
{
    Shared& s = shared();
    std::lock_guard guard(s.lock);
    s.prompt = std::move(prompt);
}

void Keychain::setPamCheck(std::shared_ptr<PamCheck> check)
{
    Shared& s = shared();
    std::lock_guard guard(s.lock);
    s.pam = check ? std::move(check) : std::make_shared<SystemPamCheck>();
}

void Keychain::clearTable()
{
    Shared& s = shared();
    std::lock_guard guard(s.lock);
    s.table.clear();
}

bool Keychain::syncViaICloud()
{
    std::function<std::optional<bool>()> source;
    {
        Shared& s = shared();
        std::lock_guard guard(s.lock);
        source = s.syncSwitch;
    }
    // The source is called after the lock is released, so it may take its time or use the keychain
    // itself.
    const std::optional<bool> stored = source ? source() : std::nullopt;
    return stored.value_or(true);
}

// All three conditions must hold, and the switch is asked last: "server.http.token" gives false
// without reading it.
bool Keychain::synchronizableFor(const QString& account, bool deviceOnly)
{
    return !deviceOnly && !isDeviceOnlyAccount(account) && syncViaICloud();
}

// A hit returns on the caller's thread without suspending; after a miss the coroutine goes on from
// the main thread, wherever it began. The account is taken by value because a reference could
// dangle across the suspensions.
QCoro::Task<SecretLookup> Keychain::lookup(QString account)
{
    if (auto hit = cachedAnswer(account))
        co_return *hit;
    co_await worker().resumeHere();
    SecretLookup answer = queryNow(account);
    co_await resumeOnMainThread();
    co_return answer;
}

// "Not found" and a keyring error both become nullopt; use lookup where the difference matters.
QCoro::Task<std::optional<QByteArray>> Keychain::read(QString account)
{
    const SecretLookup answer = co_await lookup(std::move(account));
    if (!answer.isFound())
        co_return std::nullopt;
    co_return answer.data;
}

QCoro::Task<bool> Keychain::write(QByteArray data, QString account, bool deviceOnly)
{
    // Settled before the hop, because the default switch source reads the live setting only on the
    // main thread.
    const bool synchronizable = synchronizableFor(account, deviceOnly);
    remember(account, std::nullopt);
    co_await worker().resumeHere();
    const bool stored = storeNow(account, data, synchronizable);
    co_await resumeOnMainThread();
    co_return stored;
}

// Empty text removes the item, so clearing a field leaves no empty secret behind.
QCoro::Task<bool> Keychain::writeText(QString text, QString account)
{
    if (text.isEmpty())
        co_return co_await remove(std::move(account));
    co_return co_await write(text.toUtf8(), std::move(account), false);
}

QCoro::Task<bool> Keychain::remove(QString account)
{
    remember(account, std::nullopt);
    co_await worker().resumeHere();
    const bool removed = removeNow(account);
    co_await resumeOnMainThread();
    co_return removed;
}

// Also false when the keyring could not be read, so false does not prove that the item is absent.
QCoro::Task<bool> Keychain::exists(QString account)
{
    co_return (co_await read(std::move(account))).has_value();
}

void Keychain::writeTextLater(QString text, QString account)
{
    if (text.isEmpty()) {
        removeLater(std::move(account));
        return;
    }
    const bool synchronizable = synchronizableFor(account, false);
    // A read from now on queues behind this write instead of taking the old answer.
    remember(account, std::nullopt);
    worker().post([data = text.toUtf8(), account, synchronizable] { storeNow(account, data, synchronizable); });
}

// Returns before the keyring has acted; a failure reaches only the log.
void Keychain::removeLater(QString account)
{
    remember(account, std::nullopt);
    worker().post([account] { removeNow(account); });
}

SecretLookup Keychain::lookupBlocking(const QString& account)
{
    // A remembered answer needs no worker, so the main-thread check in onWorkerBlocking applies
    // only to a miss.
    if (auto hit = cachedAnswer(account))
        return *hit;
    return onWorkerBlocking([account] { return queryNow(account); });
}

std::optional<QByteArray> Keychain::readBlocking(const QString& account)
{
    const SecretLookup answer = lookupBlocking(account);
    if (!answer.isFound())
        return std::nullopt;
    return answer.data;
}

bool Keychain::writeBlocking(const QByteArray& data, const QString& account, bool deviceOnly)
{
    const bool synchronizable = synchronizableFor(account, deviceOnly);
    // Capturing by reference works because this call does not return until the job has finished.
    return onWorkerBlocking([&] { return storeNow(account, data, synchronizable); });
}

bool Keychain::writeTextBlocking(const QString& text, const QString& account)
{
    if (text.isEmpty())
        return removeBlocking(account);
    return writeBlocking(text.toUtf8(), account, false);
}

bool Keychain::removeBlocking(const QString& account)
{
    return onWorkerBlocking([&] { return removeNow(account); });
}

bool Keychain::existsBlocking(const QString& account)
{
    return readBlocking(account).has_value();
}

std::optional<QString> Keychain::secretText(const QByteArray& data)
{
    // Stateless makes an incomplete sequence at the end an error: the lone bytes E2 82 give
    // nullopt, not text with a replacement character.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Names the item that holds the secret, or nullopt when none applies. Elasticsearch with auth None
// still gives the connection's own account, while Postgres with None gives nullopt. VaultPassword
// without an item gives nullopt for every kind.
std::optional<QString> Keychain::secretAccount(const Connection& connection)
{
    switch (connection.auth) {
    case AuthMethod::Password:
        return connectionAccount(connection.id);
    case AuthMethod::VaultPassword:
        if (!connection.passwordItemID)
            return std::nullopt;
        return vaultAccount(*connection.passwordItemID);
    case AuthMethod::VaultKey:
    case AuthMethod::SshConfig:
    case AuthMethod::None:
        // Their secret key or API key is the connection's own, whatever the authentication.
        if (connection.kind == ConnectionKind::Elasticsearch || connection.kind == ConnectionKind::S3)
            return connectionAccount(connection.id);
        return std::nullopt;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> Keychain::secret(Connection connection)
{
    const std::optional<QString> account = secretAccount(connection);
    if (!account)
        co_return std::nullopt;
    // Nullopt covers a missing item, a keyring error and bytes that are not UTF-8 alike.
    co_return utf8Text(co_await read(*account));
}

std::optional<QString> Keychain::secretBlocking(const Connection& connection)
{
    const std::optional<QString> account = secretAccount(connection);
    if (!account)
        return std::nullopt;
    return utf8Text(readBlocking(*account));
}

// Asks for the password up to three times. A cancel or an unavailable PAM ends it at once; only a
// rejection leads to another try.
QCoro::Task<OwnerCheck> Keychain::confirmOwner(QString reason)
{
    co_await resumeOnMainThread();
    std::shared_ptr<PasswordPrompt> prompt;
    std::shared_ptr<PamCheck> pam;
    {
        Shared& s = shared();
        std::lock_guard guard(s.lock);
        prompt = s.prompt;
        pam = s.pam;
    }
    if (!prompt || !pam || !prompt->canShow())
        co_return OwnerCheck::failed(cantConfirmText);

    const QString message = QStringLiteral("Tandemark is trying to %1.").arg(reason);
    QString problem;
    // Two wrong passwords and then the right one end in confirmed; three wrong ones leave the loop
    // for notAcceptedText. The problem text is empty on the first ask and tryAgainText after a
    // rejection.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::shared_ptr<TypedPassword> password = co_await prompt->ask(message, problem);
        if (!password)
            co_return OwnerCheck::cancelled();
        // pam_unix waits about 2 s after a wrong password: never on the main thread.
        co_await resumeOnWorker();
        const PamCheck::Outcome outcome = pam->check(password->bytes());
        // Called before the outcome is looked at, so all three branches below pass through it.
        password->wipe();
        co_await resumeOnMainThread();
        switch (outcome) {
        case PamCheck::Outcome::Accepted:
            co_return OwnerCheck::confirmed();
        case PamCheck::Outcome::Unavailable:
            co_return OwnerCheck::failed(cantConfirmText);
        case PamCheck::Outcome::Rejected:
            problem = tryAgainText;
            // Leaves the switch, not the loop, so the next attempt follows.
            break;
        }
    }
    co_return OwnerCheck::failed(notAcceptedText);
}

} // namespace tmk
