/*
 * Tests three steps in taking over another app's servers: turning a server name into a tool
 * prefix, ordering servers by name, and reading a desktop config file into ProxyServer values. The
 * first two are checked on values in memory. The import tests go through a real file in a
 * temporary directory, whose path is handed to the importer. Bad input is expected to give an
 * empty list, not an error.
 */
#include "plugs/content/ProxyServerImport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <vector>

using namespace tmk;

namespace {

ProxyServer named(const QString& name)
{
    ProxyServer server;
    server.name = name;
    return server;
}

TEST(ToolPrefix, Table)
{
    struct Case {
        QString name;
        QString prefix;
    };
    // One underscore stands for one replaced character, and those left at the end are dropped. In
    // "My Files (local)" the space and "(" give two underscores, while the closing ")" disappears,
    // so the prefix is "my_files__local". A name made of nothing else, such as "!!!", ends up
    // empty.
    const std::vector<Case> cases = {
        {"GitHub", "github"},
        {"My GitHub!", "my_github"},
        {"My Files (local)", "my_files__local"},
        {"Git Hub", "git_hub"},
        {"git-hub", "git_hub"},
        {"!!!", ""},
        {QStringLiteral("Caf\u00e9 \u00dcn\u00efcode"), QStringLiteral("caf\u00e9_\u00fcn\u00efcode")},
        // A combining mark stays with its letter: one character, kept whole.
        {QStringLiteral("Cafe\u0301 X"), QStringLiteral("cafe\u0301_x")},
        // An emoji of several code points is one character, so one "_".
        {QStringLiteral("a\U0001F468\u200D\U0001F469\u200D\U0001F467b"), "a_b"},
        // Full lower-casing: the dotted capital I becomes i and a combining dot, one character.
        {QStringLiteral("\u0130x"), QStringLiteral("i\u0307x")},
    };
    for (const Case& row : cases)
        EXPECT_EQ(proxyservers::toolPrefix(named(row.name)), row.prefix) << row.name.toStdString();
}

QStringList names(const QList<ProxyServer>& servers)
{
    QStringList list;
    for (const ProxyServer& server : servers)
        list.append(server.name);
    return list;
}

TEST(ProxyImport, SortsByCodePointAfterComposition)
{
    EXPECT_EQ(names(proxyservers::sortedByName({named("b"), named("A"), named("a")})), (QStringList{"A", "a", "b"}));
    // The decomposed spelling of "é" sorts as the composed one does: after "f", not before it.
    EXPECT_EQ(names(proxyservers::sortedByName({named(QStringLiteral("e\u0301")), named("f"), named("e")})),
              (QStringList{"e", "f", QStringLiteral("e\u0301")}));
    EXPECT_EQ(names(proxyservers::sortedByName({named(QStringLiteral("\u00e9")), named("f")})),
              (QStringList{"f", QStringLiteral("\u00e9")}));
    // An astral letter comes after U+FFFD by code point, though UTF-16 would put it first.
    EXPECT_EQ(names(proxyservers::sortedByName({named(QStringLiteral("\U00010400")), named(QStringLiteral("\uFFFD"))})),
              (QStringList{QStringLiteral("\uFFFD"), QStringLiteral("\U00010400")}));
}

class ProxyImportFile : public ::testing::Test {
protected:
    // Naming the path creates nothing; until write() runs, the file is missing, which one of the
    // cases below relies on.
    QString path() const { return dir.filePath("claude_desktop_config.json"); }
    void write(const QByteArray& bytes)
    {
        QFile file(path());
        // A failed ASSERT here leaves write() but not the test that called it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QTemporaryDir dir;
};

TEST_F(ProxyImportFile, ImportsTheCommandEntriesSortedAndOff)
{
    // "web" has no command and is left out, as is "tandemark". "Tandemark", which differs in case
    // and command, is kept, and its capital sorts it before "alpha".
    write(R"({"mcpServers": {
        "tandemark": {"command": "/usr/bin/tandemark", "args": ["--mcp"]},
        "web": {"url": "https://example.invalid/mcp"},
        "zeta": {"command": "npx", "args": ["-y", "zeta-server"], "env": {"TOKEN": "vault:zeta"}},
        "Tandemark": {"command": "/opt/other"},
        "alpha": {"command": "/bin/alpha", "args": ["a", 7], "env": {"N": 1}}
    }})");
    const QList<ProxyServer> servers = proxyservers::importFromDesktopConfig(path());
    // Fatal on a mismatch, because the checks below index into the list.
    ASSERT_EQ(names(servers), (QStringList{"Tandemark", "alpha", "zeta"}));
    for (const ProxyServer& server : servers) {
        EXPECT_TRUE(server.enabled);
        EXPECT_EQ(server.tier, Tier::Dev);
        EXPECT_FALSE(server.trustReadOnlyHints);
    }
    EXPECT_NE(servers[0].id, servers[1].id);
    EXPECT_EQ(servers[1].args, QStringList()) << "args holding a number give none";
    EXPECT_TRUE(servers[1].env.isEmpty()) << "env holding a number gives none";
    EXPECT_EQ(servers[2].command, "npx");
    EXPECT_EQ(servers[2].args, (QStringList{"-y", "zeta-server"}));
    EXPECT_EQ(servers[2].env.value("TOKEN"), "vault:zeta");
}

TEST_F(ProxyImportFile, AnythingUnreadableGivesNothingAtOnce)
{
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    // Opening a FIFO for reading normally blocks until a writer appears, so an importer that
    // simply opened it would hang here.
    const std::vector<Case> cases = {
        {"a missing file", [] {}},
        {"text that is not JSON", [this] { write("not json"); }},
        {"a top-level array", [this] { write("[1,2]"); }},
        {"an array mcpServers", [this] { write(R"({"mcpServers": [1]})"); }},
        {"a FIFO", [this] { ASSERT_EQ(::mkfifo(QFile::encodeName(path()).constData(), 0600), 0); }},
        {"a 17 MB file", [this] {
             // The JSON is valid and holds a usable command entry, so it is the size alone that
             // must empty the result.
             QByteArray big = R"({"mcpServers": {"a": {"command": "/bin/a"}}, "pad": ")";
             big += QByteArray(17'000'000, 'x') + "\"}";
             write(big);
         }},
    };
    for (const Case& row : cases) {
        // Clears the previous case's file. mkfifo fails on an existing path, and the big file must
        // not be written into the FIFO left before it.
        QFile::remove(path());
        row.make();
        EXPECT_TRUE(proxyservers::importFromDesktopConfig(path()).isEmpty()) << row.what;
    }
}

} // namespace
