// The test hub under a real X server: Xvfb on a display it picks itself, a private session bus
// where sni_watcher_driver plays the desktop's StatusNotifierWatcher, and the hub's registered
// tray item read and clicked like a panel would.
#pragma once

#include "TesthubFixture.h"

#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QStandardPaths>

#include <poll.h>
#include <unistd.h>

namespace tmk::test {

class XvfbFixture : public TesthubFixture {
protected:
    void checkRequirements() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            GTEST_SKIP() << "Xvfb is not installed (scripts/deps installs it)";
    }
    QStringList extraEnvironment() const override { return {QStringLiteral("TMK_TESTHUB_MEMORY_KEYRING=1")}; }

    void TearDown() override
    {
        using namespace std::chrono_literals;
        TesthubFixture::TearDown();
        for (ChildProcess* child : {&watcher, &xvfb})
            if (child->pid() > 0 && !child->wait(0ms)) {
                child->signal(SIGTERM);
                if (!child->wait(10s))
                    child->signal(SIGKILL);
            }
        if (bus)
            QDBusConnection::disconnectFromBus(kConnection);
    }

    // The bus, the X server of `screen` ("1280x800x24") and the watcher; false with a failure.
    void startDesktop(const QString& screen)
    {
        using namespace std::chrono_literals;
        bus = std::make_unique<PrivateBus>();
        ASSERT_TRUE(bus->problem().isEmpty()) << bus->problem().toStdString();
        ASSERT_TRUE(QDBusConnection::connectToBus(bus->address(), kConnection).isConnected());
        ASSERT_TRUE(startXvfb(screen)) << "see " << root.filePath("xvfb.log").toStdString();
        ChildProcess::Options watcherOptions = childOptions();
        watcherOptions.environment = trayEnvironment();
        ASSERT_TRUE(watcher.start(TMK_BINARY_DIR "/tests/sni_watcher_driver", {}, watcherOptions));
        ASSERT_TRUE(watcher.readUntil([](const QByteArray& out) { return out.contains("ready\n"); }, 20s)) << watcher.err.toStdString();
    }

    // Waits for the hub's tray item to register and keeps its address.
    void waitForItem()
    {
        using namespace std::chrono_literals;
        ASSERT_TRUE(watcher.readUntil([](const QByteArray& out) { return out.contains("registered "); }, 30s))
            << "no item registered; see " << appLog().toStdString();
        const QString line = QString::fromUtf8(watcher.out).section(QStringLiteral("registered "), 1).section(u'\n', 0, 0);
        itemService = line.section(u' ', 0, 0);
        itemPath = line.section(u' ', 1, 1);
    }

    // Xvfb on a display it picks itself, told back through a pipe.
    bool startXvfb(const QString& screen)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        ChildProcess::Options options = childOptions();
        options.outputFile = root.filePath(QStringLiteral("xvfb.log"));
        const bool started = xvfb.start(QStandardPaths::findExecutable(QStringLiteral("Xvfb")),
                                        {QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                         QStringLiteral("-screen"), QStringLiteral("0"), screen},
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

    static inline const QString kConnection = QStringLiteral("tmk-tray-test");
    std::unique_ptr<PrivateBus> bus;
    ChildProcess xvfb;
    ChildProcess watcher;
    QString display;
    QString itemService;
    QString itemPath;
};

} // namespace tmk::test
