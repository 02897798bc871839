/*
 * Stands in for a keyring with a hash from account to item. Each backend call takes the mutex,
 * records whether it ran on the main thread, raises its counter and only then applies an injected
 * failure, so failed calls are counted too. The setters, `item` and `putItem` work on the same
 * state under the same mutex but leave the counters alone.
 */
#include "platform/MemorySecretBackend.h"

#include "platform/Threads.h"

namespace tmk {

// Call with `m_mutex` held: it writes shared state and cannot lock by itself, because the mutex is
// not recursive. The flag is never cleared, so one call on the main thread marks the object for
// good.
void MemorySecretBackend::noteCall()
{
    if (isMainThread())
        m_onMain = true;
}

SecretLookup MemorySecretBackend::lookup(const QString& account)
{
    std::lock_guard lock(m_mutex);
    noteCall();
    ++m_lookups;
    // Comes before the search, so an injected error hides items that do exist.
    if (m_lookupError)
        return SecretLookup::failed(*m_lookupError);
    const auto found = m_items.constFind(account);
    if (found == m_items.constEnd())
        return SecretLookup::absent();
    return SecretLookup::found(found->data);
}

Result<void> MemorySecretBackend::store(const QString& account, const QByteArray& data, bool synchronizable)
{
    std::lock_guard lock(m_mutex);
    noteCall();
    ++m_stores;
    if (m_storeFails)
        return fail(QStringLiteral("The keyring refused to store the item."));
    // There is one item per account, so storing with the other `synchronizable` value replaces the
    // earlier item.
    m_items.insert(account, Item{data, synchronizable});
    return {};
}

Result<void> MemorySecretBackend::remove(const QString& account)
{
    std::lock_guard lock(m_mutex);
    noteCall();
    ++m_removes;
    if (m_removeFails)
        return fail(QStringLiteral("The keyring refused to remove the item."));
    // An account without an item is no error here either.
    m_items.remove(account);
    return {};
}

void MemorySecretBackend::setStoreFails(bool fails)
{
    std::lock_guard lock(m_mutex);
    m_storeFails = fails;
}

// An empty optional ends the injected failure.
void MemorySecretBackend::setLookupError(std::optional<QString> error)
{
    std::lock_guard lock(m_mutex);
    m_lookupError = std::move(error);
}

void MemorySecretBackend::setRemoveFails(bool fails)
{
    std::lock_guard lock(m_mutex);
    m_removeFails = fails;
}

// Returns a copy made under the lock, so later stores do not change what the caller holds.
std::optional<MemorySecretBackend::Item> MemorySecretBackend::item(const QString& account) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_items.constFind(account);
    if (found == m_items.constEnd())
        return std::nullopt;
    return *found;
}

void MemorySecretBackend::putItem(const QString& account, Item item)
{
    std::lock_guard lock(m_mutex);
    m_items.insert(account, std::move(item));
}

int MemorySecretBackend::lookupCount() const
{
    std::lock_guard lock(m_mutex);
    return m_lookups;
}

int MemorySecretBackend::storeCount() const
{
    std::lock_guard lock(m_mutex);
    return m_stores;
}

int MemorySecretBackend::removeCount() const
{
    std::lock_guard lock(m_mutex);
    return m_removes;
}

bool MemorySecretBackend::calledOnMainThread() const
{
    std::lock_guard lock(m_mutex);
    return m_onMain;
}

} // namespace tmk
