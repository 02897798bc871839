#pragma once

#include <QStringList>

namespace tmk {

// Which of the three uses this process serves, chosen once from the whole argument list (the
// program path included) by whole-argument equality.
struct ProcessEntry {
    enum class Mode { App, Bridge, Cli };

    Mode mode = Mode::App;
    QStringList cliArguments; // for Cli: everything after the first "--cli"
    // For App: "--background" given (start with no window), and the arguments after the
    // program name that do not begin with "-", the links to open.
    bool background = false;
    QStringList links;

    static ProcessEntry choose(const QStringList& arguments);
    static ProcessEntry choose(int argc, char** argv);
};

} // namespace tmk
