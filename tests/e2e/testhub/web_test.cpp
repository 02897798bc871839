// The web plug from outside: tandemark-testhub runs headless with a saved connection naming
// 127.0.0.1 and a Brave key in gnome-keyring on a private bus (both written by
// web_fixture_driver --prepare), the driver serves the pages and plays the search service, and
// web.mjs makes the demo's calls through the SDK client.
#include "TesthubFixture.h"
#include "support/KeyringFixture.h"

#include <gtest/gtest.h>

namespace tmk {
namespace {

using namespace std::chrono_literals;
using test::readAll;

const QString kScript = QStringLiteral(TMK_SOURCE_DIR "/tests/e2e/web.mjs");
const QString kDriver = QStringLiteral(TMK_BINARY_DIR "/tests/web_fixture_driver");

struct PrivateKeyring {
    test::KeyringFixture keyring;
};

class WebEndToEnd : protected PrivateKeyring, public test::TesthubFixture {
protected:
    void checkRequirements() override
    {
        ASSERT_TRUE(keyring.problem().isEmpty()) << keyring.problem().toStdString();
        if (!QFileInfo::exists(QStringLiteral("/usr/bin/chromium")))
            GTEST_SKIP() << "chromium is missing: run scripts/deps";
    }
    QStringList extraEnvironment() const override
    {
        return {QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + keyring.busAddress(),
                QStringLiteral("TMK_TESTHUB_WEB_SEARCH=http://127.0.0.1:") + QString::number(port)};
    }
    QStringList removedEnvironment() const override
    {
        return {QStringLiteral("TMK_TESTHUB_MEMORY_KEYRING"), "http_proxy", "https_proxy", "all_proxy", "no_proxy",
                "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"};
    }

    quint16 port = 0;
};

TEST_F(WebEndToEnd, TheDemoCallsAnswerThroughTheSdkClient)
{
    test::ChildProcess driver;
    test::ChildProcess::Options options;
    options.environment = environment();
    ASSERT_TRUE(driver.start(kDriver, {}, options));
    ASSERT_TRUE(driver.readUntil([](const QByteArray& out) { return out.contains('\n'); }, 30s)) << driver.err.toStdString();
    port = quint16(driver.out.trimmed().toUInt());
    ASSERT_GT(port, 0);

    test::ChildProcess prepare;
    ASSERT_TRUE(prepare.start(kDriver, {QStringLiteral("--prepare"), dataFolder() + QStringLiteral("/state.json")}, options));
    ASSERT_EQ(prepare.finish(30s), 0) << prepare.err.toStdString();

    ASSERT_TRUE(startApp()) << readAll(appLog()).toStdString();
    test::ChildProcess run;
    ASSERT_TRUE(startNode(run, kScript, {QString::number(port)}));
    const std::optional<int> code = run.finish(180s);
    EXPECT_EQ(code, 0) << run.out.toStdString() << run.err.toStdString() << "\napp log:\n" << readAll(appLog()).toStdString();
    EXPECT_FALSE(readAll(appLog()).contains("brave-demo-key")) << "the key never shows";
    EXPECT_EQ(stopApp(), 0);
    driver.signal(SIGTERM);
    driver.wait(10s);
}

} // namespace
} // namespace tmk
