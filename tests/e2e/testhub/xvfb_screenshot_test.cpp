// Real screenshots of the main window and the tray popover: the test hub on Xvfb with the
// fixture's connections, a day of calls of every status and one call waiting for approval.
#include "XvfbFixture.h"

#include "activity/ActivityEvent.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <thread>

namespace tmk {
namespace {

using namespace std::chrono_literals;
using test::kTesthub;

// Starts the test hub on a virtual screen with a prepared day of calls, lets one call wait for
// approval and takes two pictures of the whole screen, the second after the popover was asked for.
// The folders are filled before the hub is started on them. The hub's reported window state
// decides when a picture is due, and the pictures themselves are judged only by size and number of
// colours. The waiting call stays open through both shots and ends when the hub is stopped.
class XvfbScreenshot : public test::XvfbFixture {
protected:
    void checkRequirements() override
    {
        // The base check may already have skipped the test, so IsSkipped() is asked before a
        // second reason is given.
        XvfbFixture::checkRequirements();
        if (!IsSkipped() && QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty())
            GTEST_SKIP() << "ImageMagick's import is not installed (scripts/deps installs it)";
    }

    // The fixture state waits ten minutes for an answer; the welcome window was seen before.
    void prepareFolders()
    {
        const QString statePath = dataFolder() + QStringLiteral("/state.json");
        QJsonObject state = QJsonDocument::fromJson(test::readAll(statePath)).object();
        // Only this key is replaced; the other values go back as they were read, so the fixture's
        // connections stay in the state.
        state.insert(QStringLiteral("approvalTimeout"), 600);
        QFile stateFile(statePath);
        ASSERT_TRUE(stateFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        stateFile.write(QJsonDocument(state).toJson());
        stateFile.close();

        // QFile::open creates no folders, so the path has to exist before the defaults are
        // written.
        ASSERT_TRUE(QDir().mkpath(configHome() + QStringLiteral("/Tandemark")));
        QFile defaults(configHome() + QStringLiteral("/Tandemark/defaults.json"));
        ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
        defaults.write(R"({"onboarded": true})");
        defaults.close();

        // A dozen calls of today, two of each status.
        const QDateTime now = QDateTime::currentDateTime();
        // Twelve calls walk these six entries twice, so Done and Denied come up four times each,
        // Failed and Undone twice.
        const ActivityEvent::Status statuses[] = {ActivityEvent::Status::Done,   ActivityEvent::Status::Failed,
                                                  ActivityEvent::Status::Denied, ActivityEvent::Status::Undone,
                                                  ActivityEvent::Status::Done,   ActivityEvent::Status::Denied};
        QByteArray lines;
        for (int i = 0; i < 12; ++i) {
            ActivityEvent e;
            e.sessionID = QUuid::createUuid();
            e.clientKey = QStringLiteral("claude-code");
            e.clientName = QStringLiteral("Claude Code");
            e.tool = QStringLiteral("fake_write");
            e.plug = i % 2 ? QStringLiteral("data") : QStringLiteral("servers");
            e.connectionName = QStringLiteral("prod-db");
            e.tier = i % 3 == 0 ? Tier::Prod : Tier::Dev;
            e.risk = i % 2 ? Risk::Write : Risk::Read;
            e.title = QStringLiteral("Fixture call %1").arg(i + 1);
            e.input = QStringLiteral("SELECT %1").arg(i);
            e.status = statuses[i % 6];
            // Calls start one minute apart, oldest first: i = 0 began twelve minutes ago, i = 11
            // one minute ago. Durations grow from 250 ms to 360 ms.
            e.startedAt = now.addSecs(-60 * (12 - i)).toUTC();
            e.endedAt = e.startedAt.addMSecs(250 + 10 * i);
            e.output = QStringLiteral("output of call %1").arg(i + 1);
            lines += *e.encode() + '\n';
        }
        ASSERT_TRUE(QDir().mkpath(dataFolder() + QStringLiteral("/Activity")));
        // The file name takes the local date, while the times inside the lines are UTC.
        QFile day(dataFolder() + QStringLiteral("/Activity/") + now.date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".jsonl"));
        ASSERT_TRUE(day.open(QIODevice::WriteOnly));
        day.write(lines);
    }

    // Waits until the hub's windows report what `done` wants.
    QJsonObject waitForState(const std::function<bool(const QJsonObject&)>& done)
    {
        // On timeout the last state seen is returned instead of a failure, so the caller has to
        // check the result itself.
        QJsonObject state;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            state = uiState();
            if (done(state))
                break;
            std::this_thread::sleep_for(200ms);
        }
        return state;
    }

    // The whole screen, as the user sees it.
    QString shoot(const QString& name)
    {
        const QString path = QStringLiteral(TMK_BINARY_DIR "/screens/") + name;
        QDir().mkpath(QStringLiteral(TMK_BINARY_DIR "/screens"));
        // A picture left by an earlier run would otherwise pass for a new one if import wrote
        // nothing.
        QFile::remove(path);
        test::ChildProcess import;
        test::ChildProcess::Options options = childOptions();
        options.environment = trayEnvironment();
        EXPECT_TRUE(import.start(QStandardPaths::findExecutable(QStringLiteral("import")),
                                 {QStringLiteral("-window"), QStringLiteral("root"), path}, options));
        import.closeInput();
        EXPECT_EQ(import.finish(60s), 0) << import.err.toStdString();
        return path;
    }

    // Samples every 25th pixel both ways, 64 by 40 points on a 1600x1000 screen, and stops at the
    // sixteenth colour. A blank or black screen has far fewer, so this catches windows that were
    // never painted.
    static void expectPicture(const QString& path)
    {
        const QImage image(path);
        ASSERT_FALSE(image.isNull()) << path.toStdString();
        EXPECT_EQ(image.size(), QSize(1600, 1000)) << path.toStdString();
        QSet<QRgb> colours;
        for (int y = 0; y < image.height() && colours.size() < 16; y += 25)
            for (int x = 0; x < image.width() && colours.size() < 16; x += 25)
                colours.insert(image.pixel(x, y));
        EXPECT_GE(colours.size(), 16) << path.toStdString() << " is nearly of one colour";
    }
};

TEST_F(XvfbScreenshot, MainWindowAndPopoverWithOneCallWaiting)
{
    prepareFolders();
    // An ASSERT inside a helper only leaves that helper, so the test has to ask here whether to go
    // on.
    ASSERT_FALSE(HasFatalFailure());
    startDesktop(QStringLiteral("1600x1000x24"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(startApp({}, trayEnvironment())) << "see " << appLog().toStdString();
    waitForItem();
    ASSERT_FALSE(HasFatalFailure());

    // This client is not waited for yet: its call has to stay unanswered while both pictures are
    // taken.
    test::ChildProcess write;
    ASSERT_TRUE(write.start(kTesthub,
                            {QStringLiteral("--cli"), QStringLiteral("call"), QStringLiteral("fake_write"),
                             QStringLiteral(R"({"target":"prod-db","input":"wait"})")},
                            childOptions()));
    write.closeInput();

    QJsonObject state = waitForState([](const QJsonObject& s) {
        return s.value("pending").toInt() == 1 && s.value("badge").toInt() == 1 && s.value("windows").toArray().contains("main");
    });
    // The wait above may have run out, and without a pending call the pictures would show the
    // wrong scene.
    ASSERT_EQ(state.value("pending").toInt(), 1) << QJsonDocument(state).toJson().toStdString();
    std::this_thread::sleep_for(500ms); // the window's first frames reach the X server
    const QString mainShot = shoot(QStringLiteral("xvfb-main.png"));

    itemCall(QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"), {1500, 10});
    state = waitForState([](const QJsonObject& s) { return s.value("windows").toArray().contains("popover"); });
    std::this_thread::sleep_for(500ms);
    const QString popoverShot = shoot(QStringLiteral("xvfb-popover.png"));

    // State is read afresh after the second shot, which shows that both windows were still open
    // and the call still waiting by then.
    state = uiState();
    const QJsonArray windows = state.value("windows").toArray();
    EXPECT_TRUE(windows.contains("main")) << QJsonDocument(state).toJson().toStdString();
    EXPECT_TRUE(windows.contains("popover")) << QJsonDocument(state).toJson().toStdString();
    EXPECT_EQ(state.value("pending").toInt(), 1);
    EXPECT_EQ(state.value("badge").toInt(), 1);
    EXPECT_EQ(state.value("popoverCards").toInt(), 1);
    expectPicture(mainShot);
    expectPicture(popoverShot);

    // Quitting declines the waiting call, and its tmk ends.
    EXPECT_EQ(stopApp(), 0);
    // Any exit code will do, as a declined call need not end with 0; only a client still running
    // after 30 seconds fails.
    EXPECT_TRUE(write.finish(30s).has_value());
    EXPECT_TRUE(write.out.contains("quit") || write.err.contains("quit")) << write.out.toStdString() << write.err.toStdString();
}

} // namespace
} // namespace tmk
