#include "support/UndoPlug.h"

#include "tools/ToolError.h"

#include <qcoro/qcorofuture.h>

namespace tmk::test {

QCoro::Task<QString> UndoPlug::undo(UndoRecord record)
{
    given.append(record);
    QFuture<void> waiting = m_futures.next();
    co_await waiting;
    // Read after the wait, so a held undo fails or succeeds as the test set it meanwhile.
    if (failure)
        throw ToolError::failed(*failure);
    co_return QString(restored);
}

} // namespace tmk::test
