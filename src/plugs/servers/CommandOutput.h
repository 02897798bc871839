#pragma once

#include "platform/ProcessRunner.h"

#include <QString>

namespace tmk {

// What one command printed, for its result: the runner's combined text, or, when the runner's
// cap cut that short, the tail of the live pieces, so the newest output is the one shown.
// Fed from the runner's output callback; one per run.
class CommandOutput {
public:
    // Live pieces kept: a few times the longest tail a result shows.
    static constexpr qsizetype rollingUnits = 4 * 30'000 + 4096;

    void add(const QString& piece);
    // ssh's own control-socket notice is left out.
    QString text(const ProcessRunner::Result& result) const;

private:
    QString m_tail;
};

} // namespace tmk
