/*
 * Checks that one running application keeps its lock file, socket and service when it is launched
 * again, and that it starts without a display. Each test starts its own instance through
 * AppProcess, runs further short-lived processes against it, and stops it at the end.
 */
#include "support/AppProcess.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tmk {
namespace {

using namespace std::chrono_literals;

const QByteArray kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
// Compared byte for byte, so the alphabetical order of the keys matters.
const QByteArray kPong = R"({"id":1,"jsonrpc":"2.0","result":{}})";

// Returns 0 when the path cannot be read, so the caller rules out 0 before comparing; two failed
// lookups would otherwise look equal.
ino_t inodeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

TEST(SingleInstance, ASecondLaunchLeavesTheFirstAlone)
{
    test::AppProcess app;
    ASSERT_TRUE(app.start()) << "see " << app.logFile().toStdString();
    EXPECT_EQ(app.lockPid(), app.childPid()) << "the lock file holds the pid";
    const ino_t socket = inodeOf(app.socketPath());
    ASSERT_NE(socket, 0u);

    const test::AppProcess::Run second = app.run({}, {}, {}, 20s);
    // The second launch ended by itself while the first still runs: it waited for nothing.
    EXPECT_EQ(second.code, 0);
    EXPECT_TRUE(app.running());
    EXPECT_EQ(second.err, "Tandemark is already running.\n");
    EXPECT_EQ(second.out, "");

    // A socket removed and made again would keep its path but normally not its inode.
    EXPECT_EQ(inodeOf(app.socketPath()), socket);
    EXPECT_EQ(app.lockPid(), app.childPid());
    const test::AppProcess::Run bridge = app.run({QStringLiteral("--mcp")}, kPing + "\n");
    EXPECT_EQ(bridge.out, kPong + "\n");
    EXPECT_EQ(app.stop(), 0);
}

TEST(SingleInstance, RunsWithoutADisplayWithEveryServiceUp)
{
    // The fixture clears DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM; waiting for the socket
    // and the HTTP port shows both endpoints up.
    test::AppProcess app;
    // Names are matched with their "=", and from the start of the entry, so "DISPLAY=" does not
    // cover "WAYLAND_DISPLAY=".
    for (const QString& name : {QStringLiteral("DISPLAY="), QStringLiteral("WAYLAND_DISPLAY="), QStringLiteral("QT_QPA_PLATFORM=")}) {
        for (const QString& entry : app.environment())
            EXPECT_FALSE(entry.startsWith(name)) << entry.toStdString();
    }
    ASSERT_TRUE(app.start()) << "see " << app.logFile().toStdString();
    const test::AppProcess::Run tools = app.run({QStringLiteral("--cli"), QStringLiteral("tools")});
    EXPECT_EQ(tools.code, 0);
    EXPECT_EQ(app.stop(), 0);
    EXPECT_EQ(QFile(app.lockFile()).size(), 0) << "no pid is left behind";
}

} // namespace
} // namespace tmk
