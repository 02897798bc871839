// Shell command lines from AI apps: the classifier must end in a verdict with a reason.
#include "safety/ShellCommandRisk.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString line = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const tmk::ShellCommandRisk whole = tmk::classifyShellCommand(line);
    if (whole.reason.isEmpty())
        std::abort();
    // The line is at least as strong as its commands alone.
    const tmk::ShellCommandRisk commands = tmk::classifySimpleCommand(line);
    if (commands.reason.isEmpty() || commands.risk > whole.risk)
        std::abort();
    const std::optional<QString> substitution = tmk::substitutionReason(line);
    if (substitution && (substitution->isEmpty() || whole.risk == tmk::Risk::Read))
        std::abort();
    (void)tmk::splitShellCommands(line);
    (void)tmk::shellWords(line);
    return 0;
}
