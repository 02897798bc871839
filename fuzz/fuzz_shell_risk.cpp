// Shell command lines from AI apps: the classifier must end in a verdict with a reason.
#include "safety/ShellCommandRisk.h"
#include "safety/ShellLexer.h"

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
    // Every simple command, nested ones included, has a verdict with a reason.
    for (const QString& command : tmk::splitShellCommands(line)) {
        if (tmk::classifySimpleCommand(command).reason.isEmpty())
            std::abort();
    }
    // The lexer's commands start in order and stay inside the line.
    const tmk::ShellLexed lexed = tmk::ShellLexer::lex(line);
    qsizetype previousBegin = 0;
    for (const tmk::ShellLexedCommand& command : lexed.commands) {
        if (command.begin < previousBegin || command.begin > command.end || command.end > line.size()
            || command.depth < 0)
            std::abort();
        previousBegin = command.begin;
    }
    (void)tmk::shellWords(line);
    return 0;
}
