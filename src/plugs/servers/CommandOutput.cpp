/*
 * Keeps the newest 124,096 UTF-16 units of live output and returns them only when the runner
 * dropped some; otherwise the runner's own result is used.
 */
#include "plugs/servers/CommandOutput.h"

#include "plugs/servers/SSHRemote.h"

namespace tmk {

void CommandOutput::add(const QString& piece)
{
    m_tail += piece;
    if (m_tail.size() > rollingUnits)
        m_tail.remove(0, m_tail.size() - rollingUnits);
}

QString CommandOutput::text(const ProcessRunner::Result& result) const
{
    if (result.stdoutDropped || result.stderrDropped)
        return m_tail;
    ProcessRunner::Result cleaned = result;
    cleaned.stderr = SSHRemote::withoutControlSocketNotice(result.stderr);
    return cleaned.combined();
}

} // namespace tmk
