#pragma once

#include "platform/SecretBackend.h"

#include <QHash>

#include <mutex>
#include <optional>

namespace tmk {

// Secrets in memory, for tests and the demo driver. Failures can be injected, and every call is
// counted so tests can tell a cached answer from a keyring query.
class MemorySecretBackend : public SecretBackend {
public:
    struct Item {
        QByteArray data;
        bool synchronizable = false;
    };

    SecretLookup lookup(const QString& account) override;
    Result<void> store(const QString& account, const QByteArray& data, bool synchronizable) override;
    Result<void> remove(const QString& account) override;

    // Injected failures: a refused store, an unreadable keyring (an error, not an absence), a
    // refused remove.
    void setStoreFails(bool fails);
    void setLookupError(std::optional<QString> error);
    void setRemoveFails(bool fails);

    std::optional<Item> item(const QString& account) const;
    void putItem(const QString& account, Item item); // seeds an item without counting a call
    int lookupCount() const;
    int storeCount() const;
    int removeCount() const;
    // True when any call ran on the Qt main thread.
    bool calledOnMainThread() const;

private:
    void noteCall();

    mutable std::mutex m_mutex;
    QHash<QString, Item> m_items;
    bool m_storeFails = false;
    bool m_removeFails = false;
    std::optional<QString> m_lookupError;
    int m_lookups = 0;
    int m_stores = 0;
    int m_removes = 0;
    bool m_onMain = false;
};

} // namespace tmk
