/*
 * Carries approval requests, their answers, activity events and app state between this computer
 * and other devices as records in one RecordZone. Outgoing work makes sure the zone exists through
 * ensureZone, then saves records. Incoming work goes through syncNow, which pulls changes into the
 * relay's caches. While requests are pending, pollLoop reads answers from those caches and
 * handleAnswer verifies and settles them in the ApprovalCenter; watch keeps syncing and offers new
 * devices for trust. The coroutines share the relay's members, so after an await they check a
 * QPointer before touching them.
 */
#include "safety/CloudRelay.h"

#include "platform/FolderRecordZone.h"
#include "platform/Graphemes.h"
#include "platform/Json.h"
#include "platform/UserDefaults.h"
#include "safety/ApprovalSigning.h"
#include "safety/TrustedDevices.h"
#include "state/Store.h"

#include <QJsonArray>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <coroutine>

namespace tmk {

namespace {

// Record types and the fixed name of the one state record. Every device that uses the zone has to
// agree on them, and apply ignores types it doesn't know.
const QString typeApproval = QStringLiteral("Approval");
const QString typeEvent = QStringLiteral("Event");
const QString typeDevice = QStringLiteral("Device");
const QString typeState = QStringLiteral("State");
const QString stateName = QStringLiteral("state");
const QString youOn = QStringLiteral("You on ");
const QString declinedOn = QStringLiteral("Declined on ");
const QStringList noNames;

// Stands in for a missing time. It is a valid date, so an answer without a time is older than any
// real request and falls outside the time window, and an event without a start sorts as the
// oldest.
QDateTime distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

QString tierText(const std::optional<Tier>& tier)
{
    return tier ? rawValue(*tier) : QString();
}

} // namespace

// One wait, shared by the sleeping coroutine and everything that may wake it. The handle is null
// until the coroutine has really suspended; woken makes the first waker win, so the coroutine is
// resumed only once.
struct CloudRelay::Sleep {
    std::coroutine_handle<> handle;
    bool woken = false;
};

namespace {
// Suspends by leaving the coroutine's handle in the Sleep. If the wake came before the suspension,
// await_ready sees woken and the coroutine runs on; otherwise it would wait for a wake that has
// already passed. keep holds the Sleep alive, since slot and woken point into it.
struct SleepAwaitable {
    std::shared_ptr<void> keep;
    std::coroutine_handle<>* slot;
    bool* woken;
    bool await_ready() const noexcept { return *woken; }
    void await_suspend(std::coroutine_handle<> handle) const noexcept { *slot = handle; }
    void await_resume() const noexcept {}
};
} // namespace

QString CloudRelay::badSignatureNotice(const QString& reason)
{
    return QStringLiteral("Its signature didn't check out (") + reason
        + QStringLiteral("). The request is still waiting on the computer.");
}

QString CloudRelay::ignoredNotTrustedText(const QString& device)
{
    return QStringLiteral("Ignored an approval from ") + device
        + QStringLiteral(": that device isn't trusted on this computer.");
}

QString CloudRelay::ignoredText(const QString& device, const QString& reason)
{
    return QStringLiteral("Ignored an approval from ") + device + QStringLiteral(": ") + reason + QLatin1Char('.');
}

CloudRelay::CloudRelay(Options options, QObject* parent) : SyncRelay(parent), m_options(std::move(options))
{
    // Anything passed in the options is borrowed and must outlive the relay; only the folder zone
    // made here is owned, through m_ownZone.
    m_zone = m_options.zone;
    if (!m_zone) {
        const QString data = Store::shared().dataFolder();
        m_ownZone = std::make_unique<FolderRecordZone>(data + QStringLiteral("/Sync"));
        m_zone = m_ownZone.get();
    }
    m_center = m_options.center ? m_options.center : &ApprovalCenter::shared();
    m_devices = m_options.devices ? m_options.devices : &TrustedDevices::shared();
    m_defaults = m_options.defaults ? m_options.defaults : &UserDefaults::shared();
    if (!m_options.startTimer) {
        m_options.startTimer = [](std::chrono::milliseconds delay, std::function<void()> fire) {
            // The timer hangs on the application, not on the relay, so a sleep still ends when the
            // relay is gone. The woken coroutine then finds its QPointer null and returns.
            QTimer::singleShot(delay, QCoreApplication::instance(), std::move(fire));
        };
    }
    if (!m_options.applySyncPayload)
        m_options.applySyncPayload = [](const QByteArray& bytes) { Store::shared().applySyncPayload(bytes); };

    // The ID has to stay the same across launches: applyState compares it with a state record's
    // device to skip what this computer uploaded itself.
    const auto stored = m_defaults->text(deviceIDKey);
    if (stored && !stored->isEmpty()) {
        m_deviceID = *stored;
    } else {
        m_deviceID = json::uuidText(QUuid::createUuid());
        m_defaults->set(deviceIDKey, m_deviceID);
    }
    // A change in the zone cuts short the sleeps that asked for it, which makes the watch and the
    // poll sync at once instead of at their next interval.
    connect(m_zone, &RecordZone::changed, this, &CloudRelay::wakeSleepers);
}

CloudRelay::CloudRelay() : CloudRelay(Options{}) {}

CloudRelay::~CloudRelay() = default;

CloudRelay& CloudRelay::shared()
{
    static CloudRelay* instance = new CloudRelay;
    return *instance;
}

QDateTime CloudRelay::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc();
}

void CloudRelay::setStatus(const QString& text)
{
    if (text == m_status)
        return;
    m_status = text;
    Q_EMIT statusChanged();
}

void CloudRelay::setLastSync()
{
    m_lastSync = now();
    Q_EMIT lastSyncChanged();
}

void CloudRelay::failed(const ZoneError& error)
{
    // An unusable folder already says what to do; the sentence stays.
    if (error.code == ZoneError::Code::NotAuthenticated && m_status == setUpText)
        return;
    setStatus(failurePrefix + error.message);
}

// Waits for the delay, for a zone change if wakeOnChange is set, or for stop, whichever comes
// first. After stop it returns at once, so callers must check m_stopped themselves or their loops
// would spin.
QCoro::Task<> CloudRelay::sleep(std::chrono::milliseconds delay, bool wakeOnChange)
{
    auto state = std::make_shared<Sleep>();
    // The closure holds the Sleep, not the relay, so it can run after the relay is destroyed. A
    // late second call, such as the timer after a zone change, finds woken set and does nothing.
    auto wake = [state] {
        if (state->woken)
            return;
        state->woken = true;
        if (state->handle)
            state->handle.resume();
    };
    if (m_stopped)
        co_return;
    if (wakeOnChange)
        m_wakers.append(wake);
    // Finished sleeps are dropped here, which keeps the list from growing with every wait.
    m_sleeps.removeIf([](const std::weak_ptr<Sleep>& sleep) { return sleep.expired(); });
    m_sleeps.append(state);
    m_options.startTimer(delay, wake);
    const SleepAwaitable awaitable{state, &state->handle, &state->woken};
    co_await awaitable;
}

// Ends all sleeps now, so that waiting coroutines can see m_stopped and return. The flag is set
// first because resuming a coroutine runs it inside this call, and a new sleep it starts must not
// wait.
void CloudRelay::stop()
{
    m_stopped = true;
    m_wakers.clear();
    // The list is taken out of the member before the loop, as a resumed coroutine may reach
    // m_sleeps again.
    const auto sleeps = std::exchange(m_sleeps, {});
    for (const std::weak_ptr<Sleep>& weak : sleeps) {
        const std::shared_ptr<Sleep> sleep = weak.lock();
        if (!sleep || sleep->woken)
            continue;
        sleep->woken = true;
        if (sleep->handle)
            sleep->handle.resume();
    }
}

void CloudRelay::wakeSleepers()
{
    // Woken coroutines can go back to sleep within this loop and append new wakers; the swap
    // leaves those for the next change and keeps the iteration intact.
    const auto wakers = std::exchange(m_wakers, {});
    for (const auto& wake : wakers)
        wake();
}

// Checks the account and creates the zone once, then answers from m_zoneReady until syncNow finds
// the zone missing and clears it. Nothing is cached on failure, so the next caller tries again.
QCoro::Task<Result<void, ZoneError>> CloudRelay::ensureZone()
{
    if (m_zoneReady)
        co_return Result<void, ZoneError>();
    QPointer<CloudRelay> self(this);
    RecordZone* zone = m_zone;
    const Result<RecordZone::Account, ZoneError> account = co_await zone->accountStatus();
    if (!self)
        co_return ZoneError{ZoneError::Code::Other, QStringLiteral("The relay is gone.")};
    if (!account)
        co_return account.error();
    if (account.value() != RecordZone::Account::Available) {
        // The same text goes into the status and the error; failed recognises the pair and keeps
        // the sentence without the failure prefix.
        setStatus(setUpText);
        co_return ZoneError{ZoneError::Code::NotAuthenticated, setUpText};
    }
    const Result<void, ZoneError> saved = co_await zone->saveZone();
    if (!self)
        co_return ZoneError{ZoneError::Code::Other, QStringLiteral("The relay is gone.")};
    if (!saved)
        co_return saved.error();
    m_zoneReady = true;
    setStatus(syncingText);
    co_return Result<void, ZoneError>();
}

// ensureZone for the uploads: it puts a failure in the status and reduces the outcome to whether
// to go on. False also means the relay is gone, so callers check their own pointer first.
QCoro::Task<bool> CloudRelay::readyOrFailed()
{
    QPointer<CloudRelay> self(this);
    const Result<void, ZoneError> ready = co_await ensureZone();
    if (!self)
        co_return false;
    if (!ready)
        failed(ready.error());
    co_return ready.ok();
}

// Fetches everything since m_token, page by page, into the caches. The result says whether any
// record arrived or was deleted; a failure gives false too, so false does not prove that the zone
// is unchanged.
QCoro::Task<bool> CloudRelay::syncNow()
{
    QPointer<CloudRelay> self(this);
    const Result<void, ZoneError> ready = co_await ensureZone();
    if (!self)
        co_return false;
    if (!ready) {
        if (m_zoneReady)
            failed(ready.error());
        co_return false;
    }
    bool changed = false;
    for (;;) {
        RecordZone* zone = m_zone;
        const std::optional<QByteArray> token = m_token;
        Result<ZoneChanges, ZoneError> fetched = co_await zone->fetchChanges(token);
        if (!self)
            co_return false;
        if (!fetched) {
            const ZoneError error = fetched.error();
            // An expired token is dropped and the sync starts over from the beginning. The same
            // error on a fetch made without a token takes the failure path below, so it does not
            // restart again.
            if (error.code == ZoneError::Code::TokenExpired && token) {
                m_token.reset();
                const bool again = co_await syncNow();
                co_return again;
            }
            if (error.code == ZoneError::Code::ZoneNotFound) {
                // Clearing both makes the next ensureZone create the zone anew and the next fetch
                // read it from the start; a token belongs to the zone that is gone.
                m_zoneReady = false;
                m_token.reset();
                co_return false;
            }
            if (m_zoneReady)
                failed(error);
            co_return false;
        }
        apply(fetched.value(), changed);
        // The token moves on only after its page is applied, so a later page that fails is fetched
        // again from here and the pages before it are not lost.
        m_token = fetched.value().token;
        if (!fetched.value().moreComing)
            break;
    }
    setLastSync();
    co_return changed;
}

// Sorts one page of changes into the caches by record type. It sets changed but does not clear it,
// so that the flag adds up over the pages of a sync.
void CloudRelay::apply(const ZoneChanges& changes, bool& changed)
{
    for (const ZoneModification& modification : changes.modified) {
        if (!modification.record)
            continue;
        const ZoneRecord& record = modification.record.value();
        changed = true;
        if (record.type == typeApproval) {
            m_approvals.insert(record.name, record);
        } else if (record.type == typeEvent) {
            m_events.insert(record.name, record);
        } else if (record.type == typeDevice) {
            const auto id = record.text(QStringLiteral("deviceID"));
            const auto key = record.bytes(QStringLiteral("publicKey"));
            // A device without an ID or a key can't be offered for trust, so it is passed over.
            if (!id || !key || key->isEmpty())
                continue;
            const QString name = record.text(QStringLiteral("deviceName")).value_or(unnamedDevice);
            const auto known = m_announced.constFind(*id);
            // An unchanged announcement keeps its first entry and the time stored in it; a new key
            // or name replaces the entry with the current time.
            if (known != m_announced.cend() && known->publicKey == *key && known->name == name)
                continue;
            m_announced.insert(*id, TrustedDevice{*id, name, *key, now()});
        } else if (record.type == typeState) {
            applyState(record);
        }
    }
    // A deletion carries only the name, so it is tried on both caches. Announced devices are kept
    // by device ID, not by record name, and stay.
    for (const QString& name : changes.deleted) {
        changed = true;
        m_approvals.remove(name);
        m_events.remove(name);
    }
}

// Syncs and reviews devices until the relay is stopped or gone. A negative, infinite or absurdly
// long interval ends the watch before its first sync; 1.5 seconds becomes 1500 milliseconds.
QCoro::Task<> CloudRelay::watch(QPointer<CloudRelay> relay, double intervalSeconds)
{
    if (!std::isfinite(intervalSeconds) || intervalSeconds < 0 || intervalSeconds * 1e9 >= 18446744073709551615.0)
        co_return;
    const auto interval = std::chrono::milliseconds(qint64(std::llround(intervalSeconds * 1000)));
    for (;;) {
        if (!relay || relay->m_stopped)
            co_return;
        co_await relay->syncNow();
        if (!relay)
            co_return;
        co_await relay->reviewDevices();
        if (!relay)
            co_return;
        co_await relay->sleep(interval, true);
    }
}

// Compares the announced devices with the trusted keys, publishes those that don't match, and
// offers at most one of them to the user per call. The next round of the watch comes to the next
// device.
QCoro::Task<> CloudRelay::reviewDevices()
{
    const QHash<QString, QByteArray> keys = m_devices->keysByID();
    QSet<QString> declined;
    if (const auto list = m_defaults->list(declinedKey)) {
        for (const QJsonValue& entry : *list) {
            if (entry.isString())
                declined.insert(entry.toString());
        }
    }
    QList<TrustedDevice> untrusted;
    for (const TrustedDevice& device : std::as_const(m_announced)) {
        const auto key = keys.constFind(device.id);
        // A trusted ID that announces a different key counts as untrusted again.
        if (key == keys.cend() || *key != device.publicKey)
            untrusted.append(device);
    }
    // By Unicode scalar values, which UTF-8 byte order keeps.
    std::stable_sort(untrusted.begin(), untrusted.end(), [](const TrustedDevice& a, const TrustedDevice& b) {
        return a.name.toUtf8() < b.name.toUtf8();
    });
    if (untrusted != m_untrusted) {
        m_untrusted = untrusted;
        Q_EMIT untrustedDevicesChanged();
    }
    // The prompt may stay open for long; m_offering keeps another review from opening a second one
    // meanwhile.
    if (m_offering || !offerNewDevice)
        co_return;
    for (const TrustedDevice& device : std::as_const(untrusted)) {
        // The key's fingerprint is part of what is remembered, so a declined device that comes
        // back with a new key is offered again.
        const QString pairingKey = device.id + QLatin1Char('|') + ApprovalSigning::fingerprint(device.publicKey);
        if (declined.contains(pairingKey))
            continue;
        m_offering = true;
        QPointer<CloudRelay> self(this);
        // A copy, so the callback stays alive through the await even if the member is replaced.
        const DevicePrompt offer = offerNewDevice;
        const QString code = ApprovalSigning::pairingCode(device.publicKey);
        const bool yes = co_await offer(device.name, code);
        if (!self)
            co_return;
        if (yes) {
            trust(device);
        } else {
            declined.insert(pairingKey);
            QStringList all(declined.cbegin(), declined.cend());
            all.sort();
            m_defaults->set(declinedKey, QJsonArray::fromStringList(all));
        }
        m_offering = false;
        co_return;
    }
}

// Several calls within stateDelay lead to one upload: each raises the generation and replaces the
// payload. After pushes 1, 2 and 3, the waits of 1 and 2 end with a generation that no longer
// matches, and only 3 uploads.
void CloudRelay::pushState(const QByteArray& payload)
{
    m_pendingState = payload;
    uploadState(++m_stateGeneration);
}

QCoro::Task<> CloudRelay::uploadState(int generation)
{
    QPointer<CloudRelay> self(this);
    co_await sleep(stateDelay, false);
    // A newer hand-over superseded this one; checked here only, never after the snapshot is taken.
    if (!self || m_stopped || generation != m_stateGeneration)
        co_return;
    if (!m_pendingState)
        co_return;
    // Taken out before the next await, so that a payload pushed during the upload is stored apart
    // and gets its own round.
    const QByteArray bytes = *std::exchange(m_pendingState, std::nullopt);
    const bool ready = co_await readyOrFailed();
    if (!self || !ready)
        co_return;
    ZoneRecord record{typeState, stateName, {}};
    // The bytes travel inside the record file: no temporary copy anywhere.
    record.set(QStringLiteral("payload"), ZoneValue::asset(bytes));
    record.set(QStringLiteral("device"), ZoneValue::string(m_deviceID));
    record.set(QStringLiteral("updatedAt"), ZoneValue::dateTime(now()));
    RecordZone* zone = m_zone;
    const QList<ZoneRecord> save{record};
    const Result<void, ZoneError> saved = co_await zone->modify(save, noNames);
    if (!self)
        co_return;
    if (saved)
        setLastSync();
    else
        failed(saved.error());
}

// Hands another device's state to applySyncPayload if it is newer than the last one seen. Records
// at the same time or earlier are skipped, so a repeated fetch does not apply an old state over a
// newer one.
void CloudRelay::applyState(const ZoneRecord& record)
{
    if (record.text(QStringLiteral("device")) == m_deviceID)
        return;
    const QDateTime time = record.date(QStringLiteral("updatedAt")).value_or(now());
    if (m_lastStateSeen && time <= *m_lastStateSeen)
        return;
    m_lastStateSeen = time;
    if (const auto payload = record.asset(QStringLiteral("payload")))
        m_options.applySyncPayload(*payload);
}

// The record's name is the request's ID as text. retire and pollLoop derive the same name to find
// it again, so all must use json::uuidText.
ZoneRecord CloudRelay::approvalRecord(const ApprovalRequest& request)
{
    ZoneRecord record{typeApproval, json::uuidText(request.id), {}};
    record.set(QStringLiteral("clientName"), ZoneValue::string(request.clientName));
    record.set(QStringLiteral("title"), ZoneValue::string(request.title));
    // Cut by whole graphemes, so that no visible character is split.
    record.set(QStringLiteral("input"), ZoneValue::string(graphemes::prefix(request.input, 4000)));
    record.set(QStringLiteral("connectionName"), ZoneValue::string(request.connectionName));
    record.set(QStringLiteral("tier"), ZoneValue::string(tierText(request.tier)));
    record.set(QStringLiteral("risk"), ZoneValue::int64(rawValue(request.risk)));
    record.set(QStringLiteral("reason"), ZoneValue::string(request.reason));
    record.set(QStringLiteral("requireAuth"), ZoneValue::int64(request.requireAuth ? 1 : 0));
    record.set(QStringLiteral("undoable"), ZoneValue::int64(request.undoable ? 1 : 0));
    record.set(QStringLiteral("plug"), ZoneValue::string(request.plug));
    record.set(QStringLiteral("tool"), ZoneValue::string(request.tool));
    if (request.preview) {
        const auto bytes = json::writeCompact(request.preview->toJson());
        // An oversized preview is left out whole, as JSON cut short could not be read back.
        if (bytes && bytes->size() <= maxPreviewBytes)
            record.set(QStringLiteral("preview"), ZoneValue::string(QString::fromUtf8(*bytes)));
    }
    record.set(QStringLiteral("createdAt"), ZoneValue::dateTime(request.createdAt));
    record.set(QStringLiteral("deadline"), ZoneValue::dateTime(request.deadline));
    record.set(QStringLiteral("status"), ZoneValue::string(QStringLiteral("pending")));
    return record;
}

// Uploads a request and starts the poll for its answer. The request is taken by value because the
// coroutine runs on after the caller has returned.
QCoro::Task<> CloudRelay::publish(ApprovalRequest request)
{
    QPointer<CloudRelay> self(this);
    const bool ready = co_await readyOrFailed();
    if (!self || !ready)
        co_return;
    const ZoneRecord record = approvalRecord(request);
    RecordZone* zone = m_zone;
    const QList<ZoneRecord> save{record};
    const Result<void, ZoneError> saved = co_await zone->modify(save, noNames);
    if (!self)
        co_return;
    if (!saved) {
        failed(saved.error());
        co_return;
    }
    // Settled while the save ran: its retire has passed, so the record would stay unanswered.
    const auto& pending = m_center->pending();
    const bool waiting = std::any_of(pending.cbegin(), pending.cend(),
                                     [&](const ApprovalRequest& r) { return r.id == request.id; });
    if (!waiting) {
        m_approvals.remove(record.name);
        co_await deleteRecord(record.name);
        co_return;
    }
    // Cached right away, so that the poll knows the record as pending before the first sync brings
    // it back.
    m_approvals.insert(record.name, record);
    pollAnswers();
}

QCoro::Task<> CloudRelay::deleteRecord(QString name)
{
    QPointer<CloudRelay> self(this);
    co_await ensureZone();
    if (!self)
        co_return;
    RecordZone* zone = m_zone;
    const QStringList remove{name};
    const QList<ZoneRecord> noRecords;
    co_await zone->modify(noRecords, remove);
}

// Drops the request's record here and in the zone. The delete runs on its own; retire does not
// wait for it.
void CloudRelay::retire(const QUuid& id)
{
    const QString name = json::uuidText(id);
    m_approvals.remove(name);
    deleteRecord(name);
}

void CloudRelay::trust(const TrustedDevice& device)
{
    m_devices->trust(device);
    const auto before = m_untrusted.size();
    m_untrusted.removeIf([&](const TrustedDevice& entry) { return entry.id == device.id; });
    if (m_untrusted.size() != before)
        Q_EMIT untrustedDevicesChanged();
    // Answers ignored earlier may come from the device trusted now, so the poll has to look at all
    // of them again.
    m_handled.clear();
}

void CloudRelay::pollAnswers()
{
    // One loop serves all pending requests, as it reads the list afresh each round; a second loop
    // would handle the same answers twice.
    if (m_polling)
        return;
    m_polling = true;
    pollLoop(QPointer<CloudRelay>(this));
}

// Syncs and looks for answers until no request is pending, then clears m_polling so that the next
// publish can start it again.
QCoro::Task<> CloudRelay::pollLoop(QPointer<CloudRelay> relay)
{
    for (;;) {
        if (!relay)
            co_return;
        if (relay->m_stopped)
            break;
        // The IDs are copied first, since requests can be added or settled while the sync and the
        // prompts are awaited.
        QStringList ids;
        for (const ApprovalRequest& request : relay->m_center->pending())
            ids << json::uuidText(request.id);
        if (ids.isEmpty())
            break;
        co_await relay->syncNow();
        if (!relay)
            co_return;
        for (const QString& id : std::as_const(ids)) {
            const auto found = relay->m_approvals.constFind(id);
            if (found == relay->m_approvals.cend())
                continue;
            const auto word = found->text(QStringLiteral("status"));
            if (!word || *word == QLatin1String("pending"))
                continue;
            // An answer acted on or ignored is not looked at again, except a later decline: it
            // needs no proof and can only stop the call.
            const bool approving = *word == QLatin1String("approved") || *word == QLatin1String("approvedAlways");
            if (relay->m_handled.contains(id) && approving)
                continue;
            // A copy, because a sync during the await may replace or remove the cached record.
            const ZoneRecord record = *found;
            co_await relay->handleAnswer(record, id, *word);
            if (!relay)
                co_return;
        }
        co_await relay->sleep(pollInterval, true);
    }
    relay->m_polling = false;
}

// Passes an accepted answer on to the center. Declines, and approvals that need no confirmation,
// resolve the request directly.
void CloudRelay::settle(const ApprovalRequest& request, const ApprovalAnswer& answer)
{
    // An approval that needs the owner still asks for the password here; the poll goes on.
    if (request.requireAuth && answer.isApproving())
        m_center->answer(request.id, answer);
    else
        m_center->resolve(request.id, answer);
}

// Turns one answer record into a decision on its request: a decline takes effect as it is, while
// an approval first has to pass ApprovalSigning::verify. Each outcome marks the ID in m_handled,
// so the poll does not repeat a prompt or a notice every round.
QCoro::Task<> CloudRelay::handleAnswer(ZoneRecord record, QString id, QString word)
{
    const QString answeredBy = record.text(QStringLiteral("answeredBy")).value_or(unknownAnswerer);
    const auto& pending = m_center->pending();
    const auto found = std::find_if(pending.cbegin(), pending.cend(),
                                    [&](const ApprovalRequest& r) { return json::uuidText(r.id) == id; });
    // The request may have been settled since the poll listed its ID; there is nothing left to
    // answer then.
    if (found == pending.cend())
        co_return;
    const ApprovalRequest request = *found;

    // Missing fields become empty values or a time far in the past, which verify turns into a
    // rejection with a reason, so no separate checks are needed here.
    ApprovalSigning::SignedAnswer answer;
    answer.requestID = request.id;
    answer.status = word;
    answer.answeredAt = record.date(QStringLiteral("answeredAt")).value_or(distantPast());
    answer.deviceID = record.text(QStringLiteral("deviceID")).value_or(QString());
    answer.deviceName = record.text(QStringLiteral("deviceName")).value_or(answeredBy);
    answer.publicKey = record.bytes(QStringLiteral("devicePublicKey")).value_or(QByteArray());
    answer.signature = record.bytes(QStringLiteral("signature")).value_or(QByteArray());

    const bool always = word == QLatin1String("approvedAlways");
    // Any word other than the two approving ones counts as a decline, also one this code doesn't
    // know.
    if (word != QLatin1String("approved") && !always) {
        m_handled.insert(id);
        m_center->resolve(request.id, ApprovalAnswer::deny(declinedOn + answer.deviceName));
        co_return;
    }
    auto approving = [always](const QString& name) {
        return always ? ApprovalAnswer::approveAlways(youOn + name) : ApprovalAnswer::approve(youOn + name);
    };

    const auto verdict = ApprovalSigning::verify(answer, request.createdAt, m_devices->keysByID(), now());
    switch (verdict.kind) {
    case ApprovalSigning::Verdict::Kind::Trusted: {
        QString name = verdict.text;
        // The name kept on this computer wins over the one in the answer, which the device chose
        // itself and which the signature does not cover.
        for (const TrustedDevice& device : m_devices->devices()) {
            if (device.id == answer.deviceID) {
                name = device.name;
                break;
            }
        }
        m_handled.insert(id);
        settle(request, approving(name));
        co_return;
    }
    case ApprovalSigning::Verdict::Kind::UnknownDevice: {
        // Marked before the prompt, so that a refusal is final for this answer until trust clears
        // the set.
        m_handled.insert(id);
        if (confirmNewDevice) {
            QPointer<CloudRelay> self(this);
            const DevicePrompt confirm = confirmNewDevice;
            const QString name = answer.deviceName;
            const QString code = verdict.text;
            const bool yes = co_await confirm(name, code);
            if (!self)
                co_return;
            if (yes) {
                m_devices->trust(TrustedDevice{answer.deviceID, answer.deviceName, answer.publicKey, now()});
                settle(request, approving(answer.deviceName));
                co_return;
            }
        }
        // Reached when the user refused or no prompt is installed. The request itself stays
        // pending and can still be answered elsewhere.
        setStatus(ignoredNotTrustedText(answer.deviceName));
        if (onIgnoredAnswer)
            onIgnoredAnswer(answer.deviceName, notTrustedNotice);
        co_return;
    }
    case ApprovalSigning::Verdict::Kind::Rejected:
        m_handled.insert(id);
        setStatus(ignoredText(answer.deviceName, verdict.text));
        if (onIgnoredAnswer)
            onIgnoredAnswer(answer.deviceName, badSignatureNotice(verdict.text));
        co_return;
    }
}

// Named by the event's ID, so uploading an event again, for example once it has ended, replaces
// its record. The long texts are cut by graphemes, each to its own limit.
ZoneRecord CloudRelay::eventRecord(const ActivityEvent& event)
{
    ZoneRecord record{typeEvent, json::uuidText(event.id), {}};
    record.set(QStringLiteral("sessionID"), ZoneValue::string(json::uuidText(event.sessionID)));
    record.set(QStringLiteral("clientName"), ZoneValue::string(event.clientName));
    record.set(QStringLiteral("clientKey"), ZoneValue::string(event.clientKey));
    record.set(QStringLiteral("tool"), ZoneValue::string(event.tool));
    record.set(QStringLiteral("plug"), ZoneValue::string(event.plug));
    record.set(QStringLiteral("connectionName"), ZoneValue::string(event.connectionName));
    record.set(QStringLiteral("tier"), ZoneValue::string(tierText(event.tier)));
    record.set(QStringLiteral("risk"), ZoneValue::int64(rawValue(event.risk)));
    record.set(QStringLiteral("title"), ZoneValue::string(event.title));
    record.set(QStringLiteral("input"), ZoneValue::string(graphemes::prefix(event.input, 2000)));
    record.set(QStringLiteral("status"), ZoneValue::string(ActivityEvent::statusText(event.status)));
    record.set(QStringLiteral("startedAt"), ZoneValue::dateTime(event.startedAt));
    if (event.endedAt)
        record.set(QStringLiteral("endedAt"), ZoneValue::dateTime(*event.endedAt));
    record.set(QStringLiteral("output"), ZoneValue::string(graphemes::prefix(event.output, 4000)));
    record.set(QStringLiteral("detail"), ZoneValue::string(graphemes::prefix(event.detail, 1000)));
    record.set(QStringLiteral("approvedBy"), ZoneValue::string(event.approvedBy));
    // Not known whether it was asked is stored as 0, the same as not asked.
    record.set(QStringLiteral("asked"), ZoneValue::int64(event.asked.value_or(false) ? 1 : 0));
    return record;
}

// Collects events so that a burst goes up in one save. The first event starts the wait and later
// ones only join the list; the delay is not restarted, so steady activity can't hold the upload
// back.
void CloudRelay::enqueueEvent(const ActivityEvent& event)
{
    m_pendingUploads.append(event);
    if (m_uploadWaiting)
        return;
    m_uploadWaiting = true;
    // The pointer is a parameter, not a capture: parameters are copied into the coroutine's frame,
    // while captures would die with this temporary lambda at the first suspension.
    [](QPointer<CloudRelay> relay) -> QCoro::Task<> {
        co_await relay->sleep(eventBatchDelay, false);
        if (!relay || relay->m_stopped)
            co_return;
        // Taking the batch and ending the wait are one step.
        QList<ActivityEvent> batch = std::exchange(relay->m_pendingUploads, {});
        relay->m_uploadWaiting = false;
        co_await relay->uploadEvents(std::move(batch));
    }(QPointer<CloudRelay>(this));
}

// Saves a batch and, in the same modify call, deletes the oldest events beyond keptEvents. The
// count runs over m_events, which holds synced events as well as this computer's own.
QCoro::Task<> CloudRelay::uploadEvents(QList<ActivityEvent> batch)
{
    QPointer<CloudRelay> self(this);
    const bool ready = co_await readyOrFailed();
    if (!self || !ready)
        co_return;
    QList<ZoneRecord> save;
    for (const ActivityEvent& event : batch) {
        ZoneRecord record = eventRecord(event);
        m_events.insert(record.name, record);
        save.append(std::move(record));
    }
    struct Dated {
        QDateTime startedAt;
        QString name;
    };
    std::vector<Dated> all;
    all.reserve(size_t(m_events.size()));
    for (auto it = m_events.cbegin(); it != m_events.cend(); ++it)
        all.push_back({it->date(QStringLiteral("startedAt")).value_or(distantPast()), it.key()});
    // Newest first, so that everything from index keptEvents on is the surplus: with 3 more events
    // than the limit, the last 3 names are removed.
    std::sort(all.begin(), all.end(), [](const Dated& a, const Dated& b) { return a.startedAt > b.startedAt; });
    QStringList remove;
    for (size_t i = keptEvents; i < all.size(); ++i) {
        remove << all[i].name;
        m_events.remove(all[i].name);
    }
    RecordZone* zone = m_zone;
    const Result<void, ZoneError> saved = co_await zone->modify(save, remove);
    if (!self)
        co_return;
    if (!saved)
        failed(saved.error());
}

} // namespace tmk
