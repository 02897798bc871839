// An asked call answered from the desktop's notification: a private session bus with
// notify_driver as the notification service, the hub headless on it (no system bus, so no
// logind is asked), and the SDK client waiting for its reply.
#include "TesthubFixture.h"
#include "support/PrivateBus.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <thread>

namespace tmk {
namespace {

using namespace std::chrono_literals;
using test::readAll;

const QString kScript = QStringLiteral(TMK_SOURCE_DIR "/tests/e2e/approval_notification.mjs");
const QString kDriver = QStringLiteral(TMK_BINARY_DIR "/tests/notify_driver");

class ApprovalNotification : public test::TesthubFixture, public ::testing::WithParamInterface<const char*> {
protected:
    void checkRequirements() override
    {
        ASSERT_TRUE(bus.problem().isEmpty()) << bus.problem().toStdString();
        ASSERT_TRUE(QFileInfo::exists(kDriver));
    }
    QStringList extraEnvironment() const override
    {
        return {QStringLiteral("TMK_TESTHUB_MEMORY_KEYRING=1"), QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + bus.address(),
                QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS=unix:path=") + runtime() + QStringLiteral("/no-system-bus")};
    }
    void TearDown() override
    {
        test::TesthubFixture::TearDown();
        if (driver.pid() > 0 && !driver.wait(0ms)) {
            driver.signal(SIGTERM);
            if (!driver.wait(10s))
                driver.signal(SIGKILL);
        }
    }
    QString notifyLog() const { return root.filePath(QStringLiteral("notify.log")); }

    test::PrivateBus bus;
    test::ChildProcess driver;
};

TEST_P(ApprovalNotification, AnswersTheCall)
{
    const QString answer = QString::fromLatin1(GetParam());
    ASSERT_TRUE(driver.start(kDriver, {QStringLiteral("--answer"), answer, QStringLiteral("--log"), notifyLog()},
                             childOptions()));
    ASSERT_TRUE(driver.readUntil([](const QByteArray& out) { return out.contains("ready"); }, 10s))
        << driver.err.toStdString();
    // In the background: an open window of ours would count as the user being here (the offscreen
    // platform activates every window it shows), and no notification would be posted.
    ASSERT_TRUE(startApp({QStringLiteral("--background")})) << readAll(appLog()).toStdString();

    test::ChildProcess client;
    ASSERT_TRUE(startNode(client, kScript, {answer}));
    const std::optional<int> code = client.finish(120s);
    ASSERT_EQ(code, 0) << client.err.toStdString() << "\napp log:\n" << readAll(appLog()).toStdString()
                       << "\nnotifications:\n" << readAll(notifyLog()).toStdString();

    // One Notify with both answers; the hub recorded who approved, or ran nothing.
    QList<QJsonObject> notifies;
    for (const QByteArray& line : readAll(notifyLog()).split('\n'))
        if (const Result<QJsonObject> call = json::parseObject(line); call && call->value("method") == "Notify")
            notifies.append(*call);
    ASSERT_EQ(notifies.size(), 1) << readAll(notifyLog()).toStdString();
    EXPECT_EQ(notifies[0].value("appName").toString(), "Tandemark");
    EXPECT_TRUE(notifies[0].value("summary").toString().endsWith(" wants to change prod-db"));
    const QJsonArray actions = notifies[0].value("actions").toArray();
    EXPECT_TRUE(actions.contains("approve") && actions.contains("deny"));

    ASSERT_EQ(stopApp(), 0);
    const QList<QJsonObject> recorded = events();
    ASSERT_EQ(recorded.size(), 1);
    if (answer == QLatin1String("approve")) {
        EXPECT_EQ(recorded[0].value("approvedBy").toString(), "You (notification)");
        EXPECT_FALSE(readAll(runLog()).isEmpty());
    } else {
        EXPECT_EQ(recorded[0].value("detail").toString(), "Declined from a notification");
        EXPECT_TRUE(readAll(runLog()).isEmpty()) << "a declined call never runs";
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, ApprovalNotification, ::testing::Values("approve", "deny"));

} // namespace
} // namespace tmk
