#include "activity/UndoStore.h"

#include "platform/Crypto.h"
#include "platform/Json.h"
#include "platform/PlatformPaths.h"
#include "state/Keychain.h"
#include "state/Store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

#include <algorithm>
#include <vector>

namespace tmk {

namespace {

Q_LOGGING_CATEGORY(lcUndo, "tmk.undo")

constexpr qsizetype minimumFileBytes = crypto::gcmNonceBytes + crypto::gcmTagBytes;

// A file the load may open: the right suffix and long enough to hold a nonce and a tag.
struct Candidate {
    QString path;
    QByteArray bytes;
};

// Worker side. Name order, so the listing order is the same on every run.
std::vector<Candidate> readCandidates(const QString& folder)
{
    std::vector<Candidate> found;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // Case-sensitive, and only the last suffix: "x.UNDO" and "x.undo.bak" stay alone.
        if (entry.suffix() != QLatin1String("undo"))
            continue;
        QFile file(entry.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError || bytes.size() < minimumFileBytes)
            continue;
        found.push_back({entry.absoluteFilePath(), std::move(bytes)});
    }
    return found;
}

// Worker side. Records in listing order; expired ones are deleted with their files. Whatever
// does not open or decode stays on disk as it is.
QList<UndoRecord> openCandidates(const QByteArray& key, const std::vector<Candidate>& candidates, const QDateTime& now)
{
    QList<UndoRecord> records;
    for (const Candidate& candidate : candidates) {
        const Result<QByteArray> plain = crypto::aesGcmOpen(key, candidate.bytes);
        if (!plain) {
            qCInfo(lcUndo).noquote() << "Skipped" << QFileInfo(candidate.path).fileName() << "- it does not open";
            continue;
        }
        Result<UndoRecord> record = UndoRecord::decode(plain.value());
        if (!record) {
            qCInfo(lcUndo).noquote() << "Skipped" << QFileInfo(candidate.path).fileName() << "-" << record.error().message;
            continue;
        }
        if (record->createdAt.msecsTo(now) > UndoStore::lifetimeSeconds * 1000) {
            if (!QFile::remove(candidate.path))
                qCInfo(lcUndo).noquote() << "Could not delete the expired" << QFileInfo(candidate.path).fileName();
            continue;
        }
        records.append(std::move(record).value());
    }
    return records;
}

// Worker side. The mode is set before the commit, so the file never has another one.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size())
        return false;
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        qCInfo(lcUndo).noquote() << "Could not set the mode of" << QFileInfo(path).fileName();
    return file.commit();
}

const QString notAKeyText = QStringLiteral("the undo key item does not hold a 256-bit key");

QString withoutFullStop(QString text)
{
    text = text.trimmed();
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text.isEmpty() ? QStringLiteral("no reason given") : text;
}

} // namespace

// Waits for the store's queue: the step that holds the turn hands it to the next when it ends.
struct UndoStore::Turn {
    UndoStore* store;
    bool await_ready() const noexcept
    {
        if (store->m_busy)
            return false;
        store->m_busy = true;
        return true;
    }
    void await_suspend(std::coroutine_handle<> handle) const { store->m_waiters.push_back(handle); }
    void await_resume() const noexcept {}
};

UndoStore::UndoStore(Options options, QObject* parent) : QObject(parent), m_options(std::move(options)) {}

UndoStore::~UndoStore() = default;

UndoStore& UndoStore::shared()
{
    static UndoStore* instance = new UndoStore(Options{}, QCoreApplication::instance());
    return *instance;
}

void UndoStore::insert(UndoRecord record)
{
    m_records.prepend(std::move(record));
    Q_EMIT recordsChanged();
}

QString UndoStore::folder() const
{
    const QString path = m_options.folder.isEmpty() ? Store::supportDirectory() + QStringLiteral("/Undo")
                                                    : QDir::cleanPath(m_options.folder);
    // A failure shows in the read or write that follows.
    PlatformPaths::makeFolder(path);
    return path;
}

QString UndoStore::fileName(const QUuid& id)
{
    return json::uuidText(id) + QStringLiteral(".undo");
}

QDateTime UndoStore::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc();
}

void UndoStore::releaseTurn()
{
    if (m_waiters.empty()) {
        m_busy = false;
        return;
    }
    // The turn passes on as it is; the next step starts from the event loop, not inside this one.
    const std::coroutine_handle<> next = m_waiters.front();
    m_waiters.pop_front();
    QMetaObject::invokeMethod(this, [next] { next.resume(); }, Qt::QueuedConnection);
}

void UndoStore::setProblem(const QString& reason, bool announce)
{
    const QString text = reason.isEmpty()
        ? QString()
        : QStringLiteral("Undo points can't be opened or saved: the keyring can't be read (%1).").arg(withoutFullStop(reason));
    if (text == m_problem)
        return;
    m_problem = text;
    if (!text.isEmpty() && announce)
        qCWarning(lcUndo).noquote() << text;
    Q_EMIT problemChanged();
}

void UndoStore::hold(const UndoRecord& record)
{
    for (UndoRecord& held : m_held) {
        if (held.id == record.id) {
            held = record;
            return;
        }
    }
    m_held.append(record);
}

void UndoStore::sortRecords()
{
    std::stable_sort(m_records.begin(), m_records.end(),
                     [](const UndoRecord& a, const UndoRecord& b) { return a.createdAt > b.createdAt; });
}

QCoro::Task<UndoStore::KeyAnswer> UndoStore::encryptionKey()
{
    const SecretLookup found = co_await Keychain::lookup(keyAccount);
    if (found.isError())
        co_return KeyAnswer{{}, found.error};
    if (found.isFound()) {
        // Anything but 32 bytes is no key of ours: never used, never replaced.
        if (found.data.size() != crypto::aesKeyBytes)
            co_return KeyAnswer{{}, notAKeyText};
        co_return KeyAnswer{found.data, {}};
    }

    // A definite "no item": make the key, and use it only once the keyring kept it.
    const Result<QByteArray> key = crypto::randomBytes(crypto::aesKeyBytes);
    if (!key)
        co_return KeyAnswer{{}, key.error().message};
    qCInfo(lcUndo) << "Making a new undo key";
    if (!co_await Keychain::write(key.value(), keyAccount, true))
        co_return KeyAnswer{{}, QStringLiteral("a new undo key could not be stored")};
    co_return KeyAnswer{key.value(), {}};
}

QCoro::Task<bool> UndoStore::writeSealed(QByteArray key, UndoRecord record)
{
    const std::optional<QByteArray> json = record.encode();
    if (!json) {
        qCWarning(lcUndo).noquote() << "Could not encode undo record" << json::uuidText(record.id);
        co_return false;
    }
    const QString id = json::uuidText(record.id);
    co_await resumeOnWorker();
    bool written = false;
    const Result<QByteArray> sealed = crypto::aesGcmSeal(key, *json);
    if (sealed) {
        written = writeFile(folder() + QLatin1Char('/') + fileName(record.id), sealed.value());
        if (!written)
            qCWarning(lcUndo).noquote() << "Could not write undo record" << id;
    } else {
        qCWarning(lcUndo).noquote() << "Could not seal undo record" << id << "-" << sealed.error().message;
    }
    co_await resumeOnMainThread();
    co_return written;
}

QCoro::Task<> UndoStore::recover(QByteArray key)
{
    if (m_skippedForKey) {
        const QDateTime when = now();
        co_await resumeOnWorker();
        const QList<UndoRecord> loaded = openCandidates(key, readCandidates(folder()), when);
        co_await resumeOnMainThread();
        for (const UndoRecord& record : loaded) {
            const bool known = std::any_of(m_records.cbegin(), m_records.cend(),
                                           [&](const UndoRecord& r) { return r.id == record.id; });
            if (!known)
                m_records.append(record);
        }
        sortRecords();
        m_skippedForKey = false;
        qCInfo(lcUndo) << "Loaded" << loaded.size() << "undo points that waited for the key";
        Q_EMIT recordsChanged();
    }
    const QList<UndoRecord> held = std::exchange(m_held, {});
    for (const UndoRecord& record : held)
        co_await writeSealed(key, record);
    setProblem({});
}

QCoro::Task<> UndoStore::load()
{
    co_await Turn{this};
    const QDateTime when = now();
    co_await resumeOnWorker();
    const std::vector<Candidate> candidates = readCandidates(folder());
    co_await resumeOnMainThread();

    if (candidates.empty()) {
        // Nothing to open, so no key is made; it is only looked for, so that a keyring out of
        // reach shows in `problem` before the first change counts on it.
        m_records.clear();
        m_skippedForKey = false;
        Q_EMIT recordsChanged();
        const SecretLookup found = co_await Keychain::lookup(keyAccount);
        if (found.isError())
            setProblem(found.error, false);
        else if (found.isFound() && found.data.size() != crypto::aesKeyBytes)
            setProblem(notAKeyText, false);
        releaseTurn();
        co_return;
    }

    const KeyAnswer key = co_await encryptionKey();
    if (!key.reason.isEmpty()) {
        // Every file stays as it is, expired or not, until the key can be read.
        m_records.clear();
        m_skippedForKey = true;
        setProblem(key.reason, false);
        Q_EMIT recordsChanged();
        releaseTurn();
        co_return;
    }

    co_await resumeOnWorker();
    QList<UndoRecord> loaded = openCandidates(key.key, candidates, when);
    co_await resumeOnMainThread();
    m_records = std::move(loaded);
    sortRecords();
    m_skippedForKey = false;
    Q_EMIT recordsChanged();
    co_await recover(key.key);
    releaseTurn();
}

QCoro::Task<> UndoStore::flush()
{
    co_await Turn{this};
    releaseTurn();
}

void UndoStore::save(UndoRecord record)
{
    runSave(std::move(record));
}

Detached UndoStore::runSave(UndoRecord record)
{
    co_await Turn{this};
    const KeyAnswer key = co_await encryptionKey();
    if (!key.reason.isEmpty()) {
        // The hub has listed the record already: it can still be undone in this run.
        hold(record);
        setProblem(key.reason);
        qCInfo(lcUndo).noquote() << "Held undo record" << json::uuidText(record.id) << "until the key can be read";
        releaseTurn();
        co_return;
    }
    co_await recover(key.key);
    co_await writeSealed(key.key, record);
    releaseTurn();
}

std::optional<UndoRecord> UndoStore::unusedRecord(const QUuid& eventID) const
{
    for (const UndoRecord& record : m_records) {
        if (record.eventID == eventID && !record.used)
            return record;
    }
    return std::nullopt;
}

void UndoStore::markUsed(const QUuid& id)
{
    const auto found = std::find_if(m_records.begin(), m_records.end(), [&](const UndoRecord& r) { return r.id == id; });
    if (found == m_records.end())
        return;
    found->used = true;
    const UndoRecord record = *found;
    Q_EMIT recordsChanged();
    for (UndoRecord& held : m_held) {
        if (held.id == id)
            held.used = true;
    }
    runRewrite(record);
}

Detached UndoStore::runRewrite(UndoRecord record)
{
    co_await Turn{this};
    const KeyAnswer key = co_await encryptionKey();
    bool rewritten = false;
    if (key.reason.isEmpty()) {
        co_await recover(key.key);
        rewritten = co_await writeSealed(key.key, record);
    } else {
        m_held.removeIf([&](const UndoRecord& r) { return r.id == record.id; });
        setProblem(key.reason);
    }
    if (!rewritten) {
        // A file that still says unused would offer the change again after a restart.
        const QString id = json::uuidText(record.id);
        co_await resumeOnWorker();
        const QString path = folder() + QLatin1Char('/') + fileName(record.id);
        const bool removed = !QFile::exists(path) || QFile::remove(path);
        co_await resumeOnMainThread();
        qCWarning(lcUndo).noquote() << "Could not mark undo record" << id << "used;"
                                    << (removed ? "its file is removed" : "its file could not be removed");
    }
    releaseTurn();
}

} // namespace tmk
