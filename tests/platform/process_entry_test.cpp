/*
 * Checks how the command line decides between app, bridge and command-line mode, and what each
 * mode takes from the arguments. The choice depends on the argument list alone, so the tests
 * simply pass lists in and compare the fields of the result.
 */
#include "platform/ProcessEntry.h"

#include <gtest/gtest.h>

namespace tmk {
namespace {

struct EntryCase {
    const char* name;
    QStringList argv;
    ProcessEntry::Mode mode;
    QStringList cliArguments;
};

// The bridge flag wins wherever it stands, even at index 0. Otherwise the first --cli decides, and
// what follows it is handed on untouched: with --cli at index 2 of six arguments, the last three
// are passed. Matching is exact, so another case, an attached value or a stray blank leaves the
// app mode.
TEST(ProcessEntry, ChoosesTheModeFromWholeArguments)
{
    using M = ProcessEntry::Mode;
    const QString exe = QStringLiteral("/usr/bin/tandemark");
    const std::vector<EntryCase> cases{
        {"nothing", {exe}, M::App, {}},
        {"other arguments", {exe, "--background", "x"}, M::App, {}},
        {"mcp", {exe, "--mcp"}, M::Bridge, {}},
        {"mcp after cli", {exe, "--cli", "tools", "--mcp"}, M::Bridge, {}},
        {"mcp before cli", {exe, "--mcp", "--cli", "tools"}, M::Bridge, {}},
        {"mcp as the program path", {"--mcp", "tools"}, M::Bridge, {}},
        {"cli last", {exe, "--cli"}, M::Cli, {}},
        {"cli hands on the rest", {exe, "a", "--cli", "db", "prod", "select 1"}, M::Cli, {"db", "prod", "select 1"}},
        {"second cli is an argument", {exe, "--cli", "call", "--cli", "x"}, M::Cli, {"call", "--cli", "x"}},
        {"cli as the program path", {"--cli", "tools"}, M::Cli, {"tools"}},
        {"upper case", {exe, "--CLI", "--MCP"}, M::App, {}},
        {"single dash", {exe, "-cli", "-mcp"}, M::App, {}},
        {"with a value", {exe, "--cli=x", "--mcp=1"}, M::App, {}},
        {"trailing blank", {exe, "--cli ", "--mcp "}, M::App, {}},
        {"leading blank", {exe, " --cli"}, M::App, {}},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessEntry entry = ProcessEntry::choose(c.argv);
        EXPECT_EQ(entry.mode, c.mode);
        EXPECT_EQ(entry.cliArguments, c.cliArguments);
    }
}

} // namespace
} // namespace tmk

namespace {

TEST(ProcessEntry, AppLaunchesTakeTheBackgroundFlagAndTheLinks)
{
    // The program name shares its first letters with the links but lacks the scheme separator, so
    // it must not be collected. The unknown -v between the links is skipped and their order is
    // kept.
    const tmk::ProcessEntry plain = tmk::ProcessEntry::choose(QStringList{"tandemark", "tandemark://activity/x", "-v", "tandemark://vault"});
    EXPECT_EQ(plain.mode, tmk::ProcessEntry::Mode::App);
    EXPECT_FALSE(plain.background);
    EXPECT_EQ(plain.links, QStringList({"tandemark://activity/x", "tandemark://vault"}));
    const tmk::ProcessEntry background = tmk::ProcessEntry::choose(QStringList{"/usr/bin/tandemark", "--background"});
    EXPECT_TRUE(background.background);
    EXPECT_TRUE(background.links.isEmpty());
    // After --cli the rest belongs to the command, so no links are gathered for the app.
    EXPECT_TRUE(tmk::ProcessEntry::choose(QStringList{"tandemark", "--cli", "--background"}).links.isEmpty());
}

} // namespace
