#include "ApprovalFixture.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "safety/ApprovalPrefs.h"
#include "ui/approvals/ApprovalPanelController.h"
#include "ui/approvals/ApprovalPanelView.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tmk;

namespace {

// Stands in for the desktop's notifications by keeping posts and closes in the order they came, so
// a test can read the first or the last. The inherited actionInvoked signal stays usable: tests
// emit it on this object to act as a user pressing a button.
class FakeNotifications : public NotificationCenter {
public:
    struct Posted {
        QString key;
        Notice notice;
    };
    QList<Posted> posted;
    QStringList closedKeys;

    QCoro::Task<std::optional<uint>> post(QString key, Notice notice) override
    {
        // A QCoro task starts running when it is created, so the post is in the list by the time
        // the caller holds the task. The ids count up from 1: the first post returns 1, the second
        // 2.
        posted.append({key, notice});
        co_return uint(posted.size());
    }
    void close(const QString& key) override { closedKeys.append(key); }
};

class PanelController : public ::testing::Test {
protected:
    PanelController()
    {
        ApprovalPanelController::Options options;
        options.approvals = &world.center;
        options.prefs = &prefs;
        options.notifications = &notifications;
        options.playSound = [this](const QString& name) { sounds.append(name); };
        // The lambdas capture `this` and read the flag when they are called, so a test can change
        // `locked` or `otherWindowActive` long after the controller was built.
        options.sessionLocked = [this]() -> QCoro::Task<bool> { co_return locked; };
        // Keeps the window the controller passed for a later check. The answer comes from the
        // flag, not from the real focus, which a test run can't rely on.
        options.appActive = [this](QWindow* panel) {
            panelSeen = panel;
            return otherWindowActive;
        };
        // Replaces a timer: the tick is stored and a test calls it when it wants one. The returned
        // stop function captures the index rather than a reference, because a later push_back may
        // move the vector's elements.
        options.startReminder = [this](std::chrono::milliseconds interval, std::function<void()> tick) {
            reminders.push_back({interval, std::move(tick)});
            const size_t index = reminders.size() - 1;
            return std::function<void()>([this, index] { reminders[index].stopped = true; });
        };
        options.card.now = [this] { return world.now; };
        controller = std::make_unique<ApprovalPanelController>(std::move(options));
        controller->install();
    }
    // The controller holds pointers to the world, the preferences and the notifications, so it
    // goes while they are all still alive.
    ~PanelController() override { controller.reset(); }

    // Notifications are keyed by the request's id without braces, both when they are posted or
    // closed and when an action comes back.
    QString key(const QUuid& id) const { return id.toString(QUuid::WithoutBraces); }
    // There may be no panel yet, and a null panel counts as not shown.
    bool panelShown() const { return controller->panel() && controller->panel()->isVisible(); }

    struct Reminder {
        std::chrono::milliseconds interval;
        std::function<void()> tick;
        bool stopped = false;
    };

    test::ApprovalWorld world;
    QTemporaryDir dir;
    // Member order matters here: `dir` must exist before its path is used, and `defaults` before
    // `prefs` takes it.
    UserDefaults defaults{dir.path() + QStringLiteral("/defaults.json")};
    ApprovalPrefs prefs{defaults};
    FakeNotifications notifications;
    QStringList sounds;
    std::vector<Reminder> reminders;
    bool locked = false;
    bool otherWindowActive = false;
    QWindow* panelSeen = nullptr;
    std::unique_ptr<ApprovalPanelController> controller;
};

// Runs each combination of preferences through the same controller, so every row first has to wipe
// what the one before it left behind.
TEST_F(PanelController, PresentFollowsThePreferences)
{
    struct Row {
        const char* name;
        bool showPanel, notify, remind, otherActive;
        QString sound;
        // These last fields are the expected outcome; the ones above are the input. With another
        // window active, for example, the row expects the panel and one sound but no notification.
        bool panel, posts;
        int sounds;
    };
    const std::vector<Row> rows{
        {"everything on", true, true, false, false, "Glass", true, true, 1},
        {"no panel", false, true, false, false, "Glass", false, true, 1},
        {"no sound", true, true, false, false, "None", true, true, 0},
        {"no notification", true, false, false, false, "Ping", true, false, 1},
        {"another window active", true, true, false, true, "Glass", true, false, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Ends the previous row's request before the lists are cleared, so anything the denial
        // sets off isn't counted for this row. The panel is hidden too: if it is visible later,
        // this row's request showed it.
        world.center.denyAll(QStringLiteral("next row"));
        if (controller->panel())
            controller->panel()->hide();
        notifications.posted.clear();
        sounds.clear();
        prefs.setShowPanel(row.showPanel);
        prefs.setNotify(row.notify);
        prefs.setRemind(row.remind);
        prefs.setSound(row.sound);
        otherWindowActive = row.otherActive;
        ApprovalRequest request = test::ApprovalWorld::makeRequest();
        world.ask(request);
        EXPECT_EQ(panelShown(), row.panel);
        EXPECT_EQ(notifications.posted.size(), row.posts ? 1 : 0);
        EXPECT_EQ(sounds.size(), row.sounds);
        // first() must not be called on an empty list, and the "None" row leaves it empty.
        if (row.sounds)
            EXPECT_EQ(sounds.first(), row.sound);
    }
}

TEST_F(PanelController, NotificationTexts)
{
    ApprovalRequest write = test::ApprovalWorld::makeRequest();
    write.clientName = QStringLiteral("Agent");
    write.title = QStringLiteral("Update 1 row");
    // The request needs a preview object before its summary can be set through the arrow.
    write.preview = ApprovalPreview{};
    write.preview->summary = QStringLiteral("1 row changes");
    prefs.setTimeSensitive(true);
    world.ask(write);
    ASSERT_EQ(notifications.posted.size(), 1);
    // This reference points into the list, and the next post may move the list's storage. It is
    // read only before the second request is asked.
    const NotificationCenter::Notice& notice = notifications.posted.first().notice;
    EXPECT_EQ(notifications.posted.first().key, key(write.id));
    EXPECT_EQ(notice.summary, "Agent wants to change prod-db");
    EXPECT_EQ(notice.body, "Update 1 row \u00B7 1 row changes");
    EXPECT_TRUE(notice.critical);
    EXPECT_FALSE(notice.silent);
    // Each action is a pair of key and label. The key is what actionInvoked carries back, so
    // "deny" stays the key although the button reads "Decline".
    ASSERT_EQ(notice.actions.size(), 3);
    EXPECT_EQ(notice.actions[1], (std::pair<QString, QString>("approve", "Approve")));
    EXPECT_EQ(notice.actions[2], (std::pair<QString, QString>("deny", "Decline")));

    ApprovalRequest read = test::ApprovalWorld::makeRequest(Risk::Read, QStringLiteral("Read"));
    // Without a connection name the title falls back to "something", and the read risk turns
    // "change" into "read".
    read.connectionName.clear();
    read.requireAuth = true;
    read.preview = ApprovalPreview{};
    // Flips both preferences against the first request: not time sensitive makes the notice
    // uncritical, and the sound "None" makes it silent.
    prefs.setTimeSensitive(false);
    prefs.setSound(QStringLiteral("None"));
    world.ask(read);
    ASSERT_EQ(notifications.posted.size(), 2);
    const NotificationCenter::Notice& second = notifications.posted.last().notice;
    EXPECT_EQ(second.summary, "Agent wants to read something");
    EXPECT_EQ(second.body, "Read") << "an empty summary adds no dot";
    EXPECT_FALSE(second.critical);
    EXPECT_TRUE(second.silent);
    ASSERT_EQ(second.actions.size(), 1) << "a request that needs the owner is answered in the app";
    EXPECT_EQ(second.actions.first().first, "default");

    ApprovalRequest destructive = test::ApprovalWorld::makeRequest(Risk::Destructive);
    destructive.connectionName.clear();
    // The title is asked for directly, with nothing posted. A destructive request shares the word
    // "change" with the write above.
    EXPECT_EQ(ApprovalPanelController::notificationTitle(destructive), "Agent wants to change something");
}

// One reminder for two requests; its ticks re-show the panel and the sound, post nothing, and it
// stops at the first tick with nothing pending, whatever `remind` says by then.
TEST_F(PanelController, Reminder)
{
    prefs.setRemind(true);
    const QUuid first = world.ask(test::ApprovalWorld::makeRequest());
    // Moves the time the cards read. It fires no reminder, since ticks come only from the test's
    // own calls.
    world.now = world.now.addSecs(10);
    const QUuid second = world.ask(test::ApprovalWorld::makeRequest());
    ASSERT_EQ(reminders.size(), 1u);
    EXPECT_EQ(reminders[0].interval, std::chrono::seconds(30));
    EXPECT_EQ(notifications.posted.size(), 2);
    controller->panel()->hide();
    // Both requests have already played their sound, so the list is emptied to leave the tick's
    // own. The posts are kept instead: one more from the tick would make the count 3.
    sounds.clear();
    prefs.setRemind(false);
    reminders[0].tick();
    EXPECT_TRUE(panelShown());
    EXPECT_EQ(sounds, QStringList{"Glass"});
    EXPECT_EQ(notifications.posted.size(), 2);
    EXPECT_FALSE(reminders[0].stopped);

    world.center.resolve(first, ApprovalAnswer::approve("x"));
    world.center.resolve(second, ApprovalAnswer::approve("x"));
    // Both requests are answered by now. `stopped` flips only through the stored stop function, so
    // it shows that the controller called it, and reminderRunning() shows that the controller
    // knows it.
    reminders[0].tick();
    EXPECT_TRUE(reminders[0].stopped);
    EXPECT_FALSE(controller->reminderRunning());
}

TEST_F(PanelController, DismissalAndPlacement)
{
    const QUuid first = world.ask(test::ApprovalWorld::makeRequest());
    const QUuid second = world.ask(test::ApprovalWorld::makeRequest());
    ASSERT_TRUE(panelShown());
    QWidget* panel = controller->panel();
    // Shown without activating, the panel leaves the keyboard focus in the window the user is
    // typing in.
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(panel->windowTitle(), "Tandemark");
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The panel sits at the top right with a margin of 20. On an area that starts at 0,0 and is
    // 1920 wide, x is 1920 - 560 - 20 = 1340 and y is 20.
    EXPECT_EQ(panel->pos(), QPoint(area.x() + area.width() - 560 - 20, area.y() + 20));
    EXPECT_EQ(panel->width(), 560);

    world.center.resolve(first, ApprovalAnswer::approve("x"));
    EXPECT_TRUE(panelShown()) << "one still waits";
    EXPECT_EQ(notifications.closedKeys, QStringList{key(first)});
    world.center.resolve(second, ApprovalAnswer::approve("x"));
    EXPECT_FALSE(panelShown());
    EXPECT_EQ(notifications.closedKeys, (QStringList{key(first), key(second)}));

    // The panel's own window never counts as the user at one of ours.
    world.ask(test::ApprovalWorld::makeRequest());
    EXPECT_EQ(panelSeen, controller->panel()->windowHandle());
}

TEST_F(PanelController, AnswersFromNotifications)
{
    // With the panel preference off, a panel that appears later in this test was opened by an
    // action and not by the request.
    prefs.setShowPanel(false);
    const QUuid approved = world.ask(test::ApprovalWorld::makeRequest());
    Q_EMIT notifications.actionInvoked(key(approved), QStringLiteral("approve"));
    // Asserted first because at() throws for a missing id.
    ASSERT_EQ(world.answers.count(approved), 1u);
    EXPECT_EQ(world.answers.at(approved), ApprovalAnswer::approve("You (notification)"));

    const QUuid denied = world.ask(test::ApprovalWorld::makeRequest());
    Q_EMIT notifications.actionInvoked(key(denied), QStringLiteral("deny"));
    EXPECT_EQ(world.answers.at(denied), ApprovalAnswer::deny("Declined from a notification"));

    // Locked: the panel opens and nothing is answered.
    locked = true;
    const QUuid held = world.ask(test::ApprovalWorld::makeRequest());
    EXPECT_FALSE(panelShown());
    Q_EMIT notifications.actionInvoked(key(held), QStringLiteral("approve"));
    EXPECT_EQ(world.answers.count(held), 0u);
    EXPECT_TRUE(panelShown());
    controller->panel()->hide();

    // A click on the notification itself opens the panel, even with the panel preference off.
    Q_EMIT notifications.actionInvoked(key(held), QStringLiteral("default"));
    EXPECT_TRUE(panelShown());
    controller->panel()->hide();
    // A key that is no id opens no panel and answers nothing, whichever action comes with it. The
    // one request still pending at the end is `held`.
    Q_EMIT notifications.actionInvoked(QStringLiteral("not-an-id"), QStringLiteral("default"));
    Q_EMIT notifications.actionInvoked(QStringLiteral("not-an-id"), QStringLiteral("approve"));
    EXPECT_FALSE(panelShown());
    EXPECT_EQ(world.center.pending().size(), 1);
}

} // namespace
