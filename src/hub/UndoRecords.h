#pragma once

#include "activity/UndoRecord.h"

#include <memory>

namespace tmk {

class UndoStore;

// What the tool-call pipeline needs of the undo store: keep a new undo point at the front of
// the list, then write it, and why undo points last only until quit, if they do. Failures stay
// inside the store. Main thread.
class UndoRecords {
public:
    virtual ~UndoRecords() = default;

    virtual void insertAtFront(const UndoRecord& record) = 0;
    virtual void save(const UndoRecord& record) = 0;
    // The store's problem: empty while undo points reach their files.
    virtual QString problem() const { return {}; }

    // Forwards to the application's UndoStore, taken only at the first undo point.
    static UndoRecords& shared();
    // Forwards to this store.
    static std::unique_ptr<UndoRecords> over(UndoStore& store);
};

} // namespace tmk
