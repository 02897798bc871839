// The real tray item: the test hub under Xvfb, on a private bus where sni_watcher_driver plays
// the desktop's StatusNotifierWatcher with a host. Qt's QSystemTrayIcon registers a
// StatusNotifierItem there, which the test reads and clicks like a panel would.
#include "XvfbFixture.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <thread>

namespace tmk {
namespace {

using namespace std::chrono_literals;
using test::kTesthub;

class TraySni : public test::XvfbFixture {
protected:
    QString toolTipTitle()
    {
        const QDBusArgument argument = property(QStringLiteral("ToolTip")).value<QDBusArgument>();
        QString iconName, title, description;
        argument.beginStructure();
        argument >> iconName;
        argument.beginArray();
        while (!argument.atEnd()) {
            argument.beginStructure();
            int w = 0, h = 0;
            QByteArray bytes;
            argument >> w >> h >> bytes;
            argument.endStructure();
        }
        argument.endArray();
        argument >> title >> description;
        argument.endStructure();
        return title;
    }
};

TEST_F(TraySni, TheItemRegistersOpensThePopoverAndFollowsWaitingCalls)
{
    startDesktop(QStringLiteral("1280x800x24"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(startApp({QStringLiteral("--background")}, trayEnvironment())) << "see " << appLog().toStdString();
    waitForItem();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(toolTipTitle(), "Tandemark");
    const QString plain = property(QStringLiteral("IconName")).toString();
    EXPECT_EQ(plain, "preferences-system-power-management");

    // A click, as a panel sends it: the popover shows.
    itemCall(QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"), {100, 10});
    QJsonObject state = uiState();
    EXPECT_TRUE(state.value("windows").toArray().contains("popover")) << QJsonDocument(state).toJson().toStdString();

    // A write that waits for approval turns the icon into the shield.
    test::ChildProcess write;
    ASSERT_TRUE(write.start(kTesthub,
                            {QStringLiteral("--cli"), QStringLiteral("call"), QStringLiteral("fake_write"),
                             QStringLiteral(R"({"target":"prod-db","input":"wait here"})")},
                            childOptions()));
    write.closeInput();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    QString icon = plain;
    while (icon == plain && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        icon = property(QStringLiteral("IconName")).toString();
    }
    EXPECT_EQ(icon, "security-low");
    EXPECT_EQ(stopApp(), 0);
    write.finish(30s);
}

} // namespace
} // namespace tmk
