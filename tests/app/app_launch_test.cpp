/*
 * Drives AppLaunch with steps that only write to one log, so the order of a launch can be compared
 * as a list of strings. The undo load is the one launch step that suspends: it waits for a signal
 * the test emits, so a test can stop the launch halfway, ask for links or a quit, then open the
 * gate and let events run. The cases check that such requests wait for the last step, that the
 * quit runs once, and that hooks set earlier keep working. The last case calls the welcome step
 * directly, without a launch.
 */
#include "app/AppLaunch.h"
#include "platform/HookChain.h"
#include "platform/UserDefaults.h"
#include "safety/ApprovalCenter.h"
#include "support/HubFakes.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

namespace tmk {
namespace {

// Opened by the test: the undo load waits on it.
class Gate : public QObject {
    Q_OBJECT
public:
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

// Every step and neighbour records into one log; the undo load waits for the gate.
struct Recorded {
    test::CallLog log;
    Gate gate;
    int quits = 0;

    // Every lambda captures this, so the Recorded must outlive the AppLaunch that holds the
    // options. The tests declare it first, which destroys it last.
    AppLaunch::Options options()
    {
        AppLaunch::Options o;
        o.presence = [this] { log.add("1 presence"); };
        o.statusItem = [this] { log.add("2 status item"); };
        o.store = [this] { log.add("3 store"); };
        o.undoLoad = [this]() -> QCoro::Task<> {
            log.add("4 undo load starts");
            // Qt signals are not remembered: the gate has to be opened after start() has reached
            // this wait, or the launch would stay suspended.
            co_await qCoro(&gate, &Gate::opened);
            log.add("4 undo load done");
        };
        o.service = [this] { log.add("5 service"); };
        o.approvalAlerts = [this] { log.add("6 approval alerts"); };
        o.phoneRelay = [this] { log.add("7-10 phone relay"); };
        o.updater = [this] { log.add("11 updater"); };
        o.welcome = [this] { log.add("12 welcome"); };
        o.openUrl = [this](const QString& url) { log.add("open " + url); };
        o.reopen = [this] { log.add("reopen"); };
        o.quitSequence = [this]() -> QCoro::Task<> {
            ++quits;
            log.add("quit");
            co_return;
        };
        return o;
    }
};

// A resumed coroutine may post further events, so one pass may not be enough. The number of passes
// is fixed and no time is waited for.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

TEST(AppLaunch, StepsRunInOrderAndLinksWaitForTheEnd)
{
    Recorded recorded;
    AppLaunch launch(recorded.options());
    launch.start();
    launch.openUrls({"tandemark://activity"});
    launch.handOver({"tandemark://replay/x", "tandemark://vault"}, true);
    // start() has returned at the suspended undo load. Nothing asked for since then shows in the
    // log yet.
    EXPECT_EQ(recorded.log.texts(), QStringList({"1 presence", "2 status item", "3 store", "4 undo load starts"}));
    EXPECT_FALSE(launch.isLaunched());
    recorded.gate.open();
    settle();
    EXPECT_TRUE(launch.isLaunched());
    // The links come out in the order they were asked for across both calls, and the single reopen
    // from handOver comes after its own two links.
    EXPECT_EQ(recorded.log.texts(),
              QStringList({"1 presence", "2 status item", "3 store", "4 undo load starts", "4 undo load done", "5 service",
                           "6 approval alerts", "7-10 phone relay", "11 updater", "12 welcome", "open tandemark://activity",
                           "open tandemark://replay/x", "open tandemark://vault", "reopen"}));
    recorded.log.clear();
    launch.openUrls({"tandemark://plugs"});
    // There is no settle() before this check: once launched, a link opens within the call itself.
    EXPECT_EQ(recorded.log.texts(), QStringList({"open tandemark://plugs"}));
}

TEST(AppLaunch, QuitRunsOnceAndAfterTheLaunch)
{
    Recorded recorded;
    AppLaunch launch(recorded.options());
    launch.start();
    launch.requestQuit();
    launch.requestQuit();
    // Both requests came while the undo load was waiting, so they are held and later count as one.
    EXPECT_EQ(recorded.quits, 0);
    recorded.gate.open();
    settle();
    EXPECT_EQ(recorded.quits, 1);
    EXPECT_EQ(recorded.log.texts().last(), "quit");
    // During and after the quit every way out is ignored, and so are links.
    launch.requestQuit();
    launch.openUrls({"tandemark://vault"});
    // Gives a link that was wrongly queued the chance to open before the log is checked.
    settle();
    EXPECT_EQ(recorded.quits, 1);
    EXPECT_FALSE(recorded.log.contains("open tandemark://vault"));
}

TEST(AppLaunch, ALinkAskedBeforeAQuitDuringTheLaunchStillRunsFirst)
{
    Recorded recorded;
    AppLaunch launch(recorded.options());
    launch.start();
    launch.openUrls({"tandemark://vault"});
    launch.requestQuit();
    recorded.gate.open();
    settle();
    const QStringList texts = recorded.log.texts();
    // Only the last two entries matter here. The launch steps before them are covered by the first
    // test.
    EXPECT_EQ(texts.mid(texts.size() - 2), QStringList({"open tandemark://vault", "quit"}));
}

TEST(AppLaunch, HooksSetBeforeStaySetAfterTheLaunchsOwn)
{
    test::CallLog log;
    ApprovalCenter center;
    center.presenter = [&log](const ApprovalRequest& r) { log.add("configure presenter " + r.title); };
    center.dismisser = [&log](const QUuid&) { log.add("configure dismisser"); };
    Recorded recorded;
    AppLaunch::Options options = recorded.options();
    options.approvalAlerts = [&] {
        // chainHook puts the new function in front and still calls the one it found, so one call
        // to the presenter logs the panel's line and then the configured one.
        chainHook(center.presenter, std::function<void(const ApprovalRequest&)>([&log](const ApprovalRequest& r) { log.add("panel presenter " + r.title); }));
        chainHook(center.dismisser, std::function<void(const QUuid&)>([&log](const QUuid&) { log.add("panel dismisser"); }));
    };
    AppLaunch launch(options);
    launch.start();
    recorded.gate.open();
    settle();
    ApprovalRequest request;
    request.title = "write";
    // The hooks are chained in the approval alerts step, so they may be called only after the gate
    // has opened and the launch has gone past it.
    center.presenter(request);
    center.dismisser(request.id);
    EXPECT_EQ(log.texts(), QStringList({"panel presenter write", "configure presenter write", "panel dismisser", "configure dismisser"}));
}

TEST(AppLaunch, WelcomeOnlyWhenWindowsShowAndNotOnboarded)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath("defaults.json"));
    int shown = 0;
    const auto show = [&] {
        ++shown;
        // The callback sets the flag itself, and that is what stops the third welcomeStep call. A
        // failed ASSERT here leaves only the lambda, not the test.
        ASSERT_TRUE(defaults.set("onboarded", true).ok());
    };
    welcomeStep(defaults, false, show);
    EXPECT_EQ(shown, 0);
    // With no windows to show, the flag stays unset rather than false, so a later start can still
    // show the welcome.
    EXPECT_FALSE(defaults.boolValue("onboarded").has_value());
    welcomeStep(defaults, true, show);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(defaults.boolValue("onboarded"), true);
    welcomeStep(defaults, true, show);
    EXPECT_EQ(shown, 1);
}

} // namespace
} // namespace tmk

#include "app_launch_test.moc"
