/*
 * Adapts an UndoStore to the UndoRecords interface by forwarding each call to whatever store a
 * getter function returns. The shared instance and the per-store ones differ only in that getter.
 */
#include "hub/UndoRecords.h"

#include "activity/UndoStore.h"

#include <functional>

namespace tmk {

namespace {

class StoreRecords final : public UndoRecords {
public:
    explicit StoreRecords(std::function<UndoStore&()> store) : m_store(std::move(store)) {}
    void insertAtFront(const UndoRecord& record) override { m_store().insert(record); }
    void save(const UndoRecord& record) override { m_store().save(record); }
    QString problem() const override { return m_store().problem(); }

private:
    std::function<UndoStore&()> m_store;
};

} // namespace

UndoRecords& UndoRecords::shared()
{
    static StoreRecords instance([]() -> UndoStore& { return UndoStore::shared(); });
    return instance;
}

std::unique_ptr<UndoRecords> UndoRecords::over(UndoStore& store)
{
    // The lambda holds a reference, so the store must outlive the returned object.
    return std::make_unique<StoreRecords>([&store]() -> UndoStore& { return store; });
}

} // namespace tmk
