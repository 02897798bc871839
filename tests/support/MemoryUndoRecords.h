#pragma once

#include "hub/UndoRecords.h"

#include <QList>

namespace tmk::test {

// The undo store's list in memory: what the hub inserted, newest first, and what it saved, in
// order. Main thread.
class MemoryUndoRecords : public UndoRecords {
public:
    void insertAtFront(const UndoRecord& record) override { records.prepend(record); }
    void save(const UndoRecord& record) override { saved.append(record); }
    QString problem() const override { return problemText; }

    QList<UndoRecord> records;
    QList<UndoRecord> saved;
    QString problemText;
};

} // namespace tmk::test
