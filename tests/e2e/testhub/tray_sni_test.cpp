// The real tray item: the test hub under Xvfb, on a private bus where sni_watcher_driver plays
// the desktop's StatusNotifierWatcher with a host. Qt's QSystemTrayIcon registers a
// StatusNotifierItem there, which the test reads and clicks like a panel would.
#include "TesthubFixture.h"

#include "support/PrivateBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <poll.h>
#include <thread>
#include <unistd.h>

namespace tmk {
namespace {

using namespace std::chrono_literals;
using test::kTesthub;

class TraySni : public test::TesthubFixture {
protected:
    void checkRequirements() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            GTEST_SKIP() << "Xvfb is not installed (scripts/deps installs it)";
    }
    QStringList extraEnvironment() const override { return {QStringLiteral("TMK_TESTHUB_MEMORY_KEYRING=1")}; }

    void TearDown() override
    {
        TesthubFixture::TearDown();
        for (test::ChildProcess* child : {&watcher, &xvfb})
            if (child->pid() > 0 && !child->wait(0ms)) {
                child->signal(SIGTERM);
                if (!child->wait(10s))
                    child->signal(SIGKILL);
            }
        if (bus)
            QDBusConnection::disconnectFromBus(kConnection);
    }

    // Xvfb on a display it picks itself, told back through a pipe.
    bool startXvfb()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        test::ChildProcess::Options options = childOptions();
        options.outputFile = root.filePath(QStringLiteral("xvfb.log"));
        const bool started = xvfb.start(QStandardPaths::findExecutable(QStringLiteral("Xvfb")),
                                        {QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                         QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x800x24")},
                                        options);
        ::close(fds[1]);
        QByteArray number;
        pollfd waiting{fds[0], POLLIN, 0};
        while (started && ::poll(&waiting, 1, 20000) > 0) {
            char c;
            if (::read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number.append(c);
        }
        ::close(fds[0]);
        display = QStringLiteral(":") + QString::fromLatin1(number);
        return started && !number.isEmpty();
    }

    QStringList trayEnvironment() const
    {
        QStringList out;
        for (const QString& entry : environment())
            if (!entry.startsWith(QStringLiteral("QT_QPA_PLATFORM=")) && !entry.startsWith(QStringLiteral("DBUS_SESSION_BUS_ADDRESS=")))
                out << entry;
        // libxkbcommon-x11 (under Qt's xcb platform) reads its keymap names with strndup past
        // their end, which strict_string_checks reports on every start: that one check is off
        // for the app under Xvfb, everything else of the sanitizer stays.
        for (QString& entry : out)
            if (entry.startsWith(QStringLiteral("ASAN_OPTIONS=")))
                entry.replace(QStringLiteral("strict_string_checks=1"), QStringLiteral("strict_string_checks=0"));
        out << QStringLiteral("QT_QPA_PLATFORM=xcb") << QStringLiteral("DISPLAY=") + display
            << QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + bus->address();
        return out;
    }



    QDBusMessage itemCall(const QString& interface, const QString& method, const QVariantList& arguments)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(itemService, itemPath, interface, method);
        call.setArguments(arguments);
        return QDBusConnection(kConnection).call(call, QDBus::Block, 10000);
    }

    QVariant property(const QString& name)
    {
        const QDBusMessage reply = itemCall(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                            {QStringLiteral("org.kde.StatusNotifierItem"), name});
        return reply.arguments().isEmpty() ? QVariant() : reply.arguments().first().value<QDBusVariant>().variant();
    }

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

    static inline const QString kConnection = QStringLiteral("tmk-tray-test");
    std::unique_ptr<test::PrivateBus> bus;
    test::ChildProcess xvfb;
    test::ChildProcess watcher;
    QString display;
    QString itemService;
    QString itemPath;
};

TEST_F(TraySni, TheItemRegistersOpensThePopoverAndFollowsWaitingCalls)
{
    bus = std::make_unique<test::PrivateBus>();
    ASSERT_TRUE(bus->problem().isEmpty()) << bus->problem().toStdString();
    ASSERT_TRUE(QDBusConnection::connectToBus(bus->address(), kConnection).isConnected());
    ASSERT_TRUE(startXvfb()) << "see " << root.filePath("xvfb.log").toStdString();

    test::ChildProcess::Options watcherOptions = childOptions();
    watcherOptions.environment = trayEnvironment();
    ASSERT_TRUE(watcher.start(TMK_BINARY_DIR "/tests/sni_watcher_driver", {}, watcherOptions));
    ASSERT_TRUE(watcher.readUntil([](const QByteArray& out) { return out.contains("ready\n"); }, 20s)) << watcher.err.toStdString();

    ASSERT_TRUE(startApp({QStringLiteral("--background")}, trayEnvironment())) << "see " << appLog().toStdString();
    ASSERT_TRUE(watcher.readUntil([](const QByteArray& out) { return out.contains("registered "); }, 30s))
        << "no item registered; see " << appLog().toStdString();
    const QString line = QString::fromUtf8(watcher.out).section(QStringLiteral("registered "), 1).section(u'\n', 0, 0);
    itemService = line.section(u' ', 0, 0);
    itemPath = line.section(u' ', 1, 1);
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
