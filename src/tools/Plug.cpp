/*
 * Defaults for plugs that offer no undo and keep nothing running.
 */
#include "tools/Plug.h"

#include "tools/ToolError.h"

namespace tmk {

QCoro::Task<QString> Plug::undo(UndoRecord record)
{
    Q_UNUSED(record);
    throw ToolError::refused(QStringLiteral("This change can't be undone."));
    // Never reached, but it makes this a coroutine, so the refusal surfaces when the task is
    // awaited.
    co_return QString();
}

QCoro::Task<> Plug::shutdown()
{
    co_return;
}

} // namespace tmk
