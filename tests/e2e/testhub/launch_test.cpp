// The test hub's own bridge and tmk start the test hub, as tandemark's start tandemark: no
// variable of the environment picks the program they launch.
#include "TesthubFixture.h"

#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace tmk {
namespace {

using namespace std::chrono_literals;
using test::kTesthub;
using test::readAll;

class Launch : public test::TesthubFixture {
protected:
    QStringList extraEnvironment() const override { return {QStringLiteral("TMK_TESTHUB_MEMORY_KEYRING=1")}; }
};

TEST_F(Launch, TmkOfTheTestHubStartsTheTestHub)
{
    test::ChildProcess cli;
    ASSERT_TRUE(cli.start(kTesthub, {QStringLiteral("--cli"), QStringLiteral("tools")}, childOptions()));
    cli.closeInput();
    ASSERT_EQ(cli.finish(60s), 0) << cli.err.toStdString();
    // Only the test hub has the fake plug.
    EXPECT_TRUE(cli.out.contains("fake_write\t")) << cli.out.toStdString();

    // The hub the test did not start itself, stopped by the id in its lock file.
    bool ok = false;
    const pid_t pid = pid_t(readAll(dataFolder() + QStringLiteral("/tandemark.lock")).trimmed().toLong(&ok));
    ASSERT_TRUE(ok && pid > 1);
    const bool isTesthub = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == QFileInfo(kTesthub).canonicalFilePath();
    EXPECT_TRUE(isTesthub);
    if (!isTesthub)
        return;
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    if (::kill(pid, 0) == 0) {
        ::kill(pid, SIGKILL);
        ADD_FAILURE() << "the launched test hub did not end";
    }
}

} // namespace
} // namespace tmk
