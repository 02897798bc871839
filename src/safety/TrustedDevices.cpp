/*
 * Keeps the list of trusted devices in memory and in step with one keyring item. Changes go
 * through apply, which updates memory at once and then either saves the list or, before the first
 * successful read, queues the change and calls load. load replays the queue on what it read, so
 * stored entries and early changes both survive.
 */
#include "safety/TrustedDevices.h"

#include "state/Keychain.h"

#include <QLoggingCategory>
#include <QPointer>

namespace tmk {

namespace {
Q_LOGGING_CATEGORY(lcTrusted, "tmk.relay")
}

TrustedDevices::TrustedDevices(QObject* parent) : QObject(parent) {}

TrustedDevices& TrustedDevices::shared()
{
    static TrustedDevices* instance = [] {
        // Made without a parent and never deleted. load runs only to its first suspension here, so
        // callers may get the list before the item was read; devicesChanged tells them when it
        // fills.
        auto* made = new TrustedDevices;
        made->load();
        return made;
    }();
    return *instance;
}

QCoro::Task<> TrustedDevices::load()
{
    // A read under way takes every change made meanwhile.
    if (m_reading)
        co_return;
    m_reading = true;
    // The object can be destroyed while the keyring answers; after the wait no member may be
    // touched before this pointer is checked.
    QPointer<TrustedDevices> self(this);
    const SecretLookup found = co_await Keychain::lookup(account);
    if (!self)
        co_return;
    m_reading = false;
    if (found.isError()) {
        qCWarning(lcTrusted) << "The trusted devices could not be read:" << found.error;
        co_return;
    }
    QList<TrustedDevice> stored;
    if (found.isFound()) {
        auto decoded = TrustedDevice::decodeList(found.data);
        if (decoded)
            stored = std::move(decoded.value());
    }
    const bool changed = !m_unsaved.isEmpty();
    // Replayed in order on the stored list, not on m_devices. With B and C stored and the queue
    // "trust A, remove B", the result is C, A.
    for (const Change& change : std::as_const(m_unsaved))
        change(stored);
    m_unsaved.clear();
    // Set before setDevices emits, so a slot that changes the list from the signal goes straight
    // to save and is not queued.
    m_readable = true;
    setDevices(std::move(stored));
    if (changed)
        co_await save();
}

QHash<QString, QByteArray> TrustedDevices::keysByID() const
{
    QHash<QString, QByteArray> keys;
    for (const TrustedDevice& device : m_devices)
        keys.insert(device.id, device.publicKey);
    return keys;
}

QCoro::Task<> TrustedDevices::trust(TrustedDevice device)
{
    return apply([device = std::move(device)](QList<TrustedDevice>& list) {
        list.removeIf([&](const TrustedDevice& entry) { return entry.id == device.id; });
        list.append(device);
    });
}

QCoro::Task<> TrustedDevices::remove(QString id)
{
    return apply([id = std::move(id)](QList<TrustedDevice>& list) {
        list.removeIf([&](const TrustedDevice& entry) { return entry.id == id; });
    });
}

QCoro::Task<> TrustedDevices::apply(Change change)
{
    // The change works on a copy, which lets setDevices compare old with new and stay silent when
    // nothing differs.
    QList<TrustedDevice> next = m_devices;
    change(next);
    setDevices(std::move(next));
    if (m_readable) {
        co_await save();
        co_return;
    }
    // Queued before load is called: if a read is already under way, load returns at once and that
    // read picks the change up.
    m_unsaved.append(std::move(change));
    co_await load();
}

QCoro::Task<> TrustedDevices::save()
{
    const auto bytes = TrustedDevice::encodeList(m_devices);
    if (!bytes)
        co_return;
    const bool stored = co_await Keychain::write(*bytes, account, /*deviceOnly=*/true);
    if (!stored)
        qCWarning(lcTrusted) << "The trusted devices could not be written to the keyring.";
}

void TrustedDevices::setDevices(QList<TrustedDevice> devices)
{
    if (devices == m_devices)
        return;
    m_devices = std::move(devices);
    Q_EMIT devicesChanged();
}

} // namespace tmk
