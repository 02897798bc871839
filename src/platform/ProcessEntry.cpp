/*
 * Sorts the argument list into one mode by a fixed order of tests: --mcp wins over --cli wherever
 * they stand, and both win over the app's own arguments.
 */
#include "platform/ProcessEntry.h"

namespace tmk {

ProcessEntry ProcessEntry::choose(const QStringList& arguments)
{
    ProcessEntry entry;
    if (arguments.contains(QLatin1String("--mcp"))) {
        entry.mode = Mode::Bridge;
        return entry;
    }
    const qsizetype cli = arguments.indexOf(QLatin1String("--cli"));
    if (cli >= 0) {
        entry.mode = Mode::Cli;
        // After "--cli a --cli b" this holds a, --cli, b.
        entry.cliArguments = arguments.mid(cli + 1);
        return entry;
    }
    entry.background = arguments.contains(QLatin1String("--background"));
    // mid(1) leaves out the program path, which would otherwise pass for a link.
    for (const QString& argument : arguments.mid(1))
        if (!argument.startsWith(QLatin1Char('-')))
            entry.links.append(argument);
    return entry;
}

ProcessEntry ProcessEntry::choose(int argc, char** argv)
{
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return choose(arguments);
}

} // namespace tmk
