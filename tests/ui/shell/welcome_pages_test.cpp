// Pages 2 to 4 of the welcome window, offscreen: the AI apps, the first connection, and the
// approval settings with the notification status read from a private bus.
#include "WelcomeFixture.h"

#include "support/FakeNotificationService.h"
#include "support/PrivateBus.h"
#include "ui/shell/Theme.h"
#include "ui/shell/WelcomeView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace tmk {
namespace {

// Runs the real view offscreen on the fakes of WelcomeFixture. The tests click its widgets, find
// them by object name, and compare what they show with what the fakes recorded.
class WelcomePagesTest : public test::WelcomeFixture {
protected:
    void TearDown() override
    {
        // The view was built from options() and uses the fixture's objects, so it goes before the
        // base class takes those down.
        view.reset();
        WelcomeFixture::TearDown();
    }

    // Pages count from zero, so open(1) shows the page the user sees as the second. What a page
    // reads when it appears, such as installed apps or the SSH config, must be set up before this
    // call.
    WelcomeView& open(int page)
    {
        view = std::make_unique<WelcomeView>(options());
        // The page is chosen before show(), so the window comes up on it directly.
        view->model().setPage(page);
        view->show();
        settle();
        return *view;
    }

    // Searches the whole tree below the given widget, or below the window when it is null, and
    // returns null when nothing matches. Names such as "add" and "noteText" occur more than once,
    // so those need the row or page that holds them.
    template <typename T = QWidget>
    T* find(const QString& name, QWidget* in = nullptr) const
    {
        return (in ? in : view.get())->findChild<T*>(name);
    }
    // On the box itself: a toggle stretches across the card, past its text.
    static void click(QCheckBox* toggle) { QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(8, toggle->height() / 2)); }
    // Null for a target that has no row, such as a profile.
    QWidget* row(const QString& id) const { return find(QStringLiteral("target-") + id); }

    std::unique_ptr<WelcomeView> view;
};

class WelcomePagesApps : public WelcomePagesTest {};

TEST_F(WelcomePagesApps, RowsShowPresenceAndAdded)
{
    setup.installed = {"claude-code"}; // before the window opened
    open(1);
    const QStringList shown{"claude", "claude-code", "codex", "grok", "cursor", "vscode", "windsurf"};
    // These must hold before a row is searched: passing a null row to find() would search the
    // whole window and could match a widget of another row.
    for (const QString& id : shown)
        ASSERT_NE(row(id), nullptr) << id.toStdString();
    EXPECT_EQ(row("claude-code.work"), nullptr);
    EXPECT_NE(find("added", row("claude-code")), nullptr);
    QWidget* missing = row("windsurf");
    EXPECT_NE(find("notInstalled", missing), nullptr);
    // An app that is not installed keeps its button, but disabled, and its symbol turns grey where
    // an installed app has indigo.
    EXPECT_FALSE(find<QPushButton>("add", missing)->isEnabled());
    EXPECT_EQ(find<QLabel>("symbol", missing)->property("symbolColor").value<QColor>(), Theme::current().systemGray);
    EXPECT_EQ(find<QLabel>("symbol", row("codex"))->property("symbolColor").value<QColor>(), Theme::indigo());
    EXPECT_EQ(find("notInstalled", row("codex")), nullptr);
    EXPECT_EQ(find<QPushButton>("add", row("codex"))->accessibleName(), "Add");
}

TEST_F(WelcomePagesApps, AddShowsAddedOnlyWhenTheFileHoldsIt)
{
    // Installing claude will fail, while codex goes through.
    setup.failures.insert("claude", "The file holds comments.");
    open(1);
    QTest::mouseClick(find<QPushButton>("add", row("codex")), Qt::LeftButton);
    settle();
    EXPECT_NE(find("added", row("codex")), nullptr);
    EXPECT_EQ(setup.callsOf("install").value(0).commandPath, "/opt/tandemark/bin/tandemark");
    QTest::mouseClick(find<QPushButton>("add", row("claude")), Qt::LeftButton);
    settle();
    EXPECT_EQ(find("added", row("claude")), nullptr);
    // After the failure the row still has its button, so the user can try again.
    EXPECT_NE(find<QPushButton>("add", row("claude")), nullptr);
}

TEST_F(WelcomePagesApps, TheToggleShowsTheLauncherOnDisk)
{
    open(1);
    auto* toggle = find<QCheckBox>("tmkToggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->isChecked());
    // The click reaches the setup but installs nothing, so the box has to go back to unchecked by
    // itself.
    setup.launcherFailure = QString("Not writable.");
    click(toggle);
    EXPECT_FALSE(toggle->isChecked());
    setup.launcherFailure.reset();
    click(toggle);
    EXPECT_TRUE(toggle->isChecked());
    click(toggle);
    EXPECT_FALSE(toggle->isChecked());
    // Of the three clicks the first failed to install, the second installed and the third removed:
    // two installs and one removal.
    EXPECT_EQ(setup.callsOf("installLauncher").size(), 2);
    EXPECT_EQ(setup.callsOf("removeLauncher").size(), 1);
}

TEST_F(WelcomePagesApps, TheEmptySetupShowsOnlyTheTexts)
{
    WelcomeModel::Options o = options();
    // The view is built by hand here because open() takes the options as they are.
    o.setup = nullptr;
    view = std::make_unique<WelcomeView>(o);
    view->model().setPage(1);
    view->show();
    settle();
    // The toggle does not exist at all, while the list of targets exists and is hidden.
    EXPECT_EQ(find("tmkToggle"), nullptr);
    EXPECT_FALSE(find("targets")->isVisible());
    QWidget* page = find("welcomePage1");
    EXPECT_EQ(find<QLabel>("intro", page)->text(), welcome::pageIntro(1));
    EXPECT_TRUE(find<QLabel>("trademarks", page)->isVisible());
    EXPECT_TRUE(find<QLabel>("noteText", page)->text().contains(QStringLiteral("Settings \u203A AI Apps")));
}

class WelcomePagesConnection : public WelcomePagesTest {};

TEST_F(WelcomePagesConnection, ImportAndTheNotes)
{
    // Written before the page opens, which is when the hosts are read.
    writeSSHConfig("Host alpha\n  HostName alpha.example.com\n");
    open(2);
    QWidget* page = find("welcomePage2");
    // Both notes exist from the start and stay hidden until there is something to say.
    EXPECT_FALSE(find("importNote", page)->isVisible());
    EXPECT_FALSE(find("connectionsLine", page)->isVisible());
    EXPECT_EQ(find<QLabel>("blockText", find("importRow", page))->text(), "1 host in ~/.ssh/config, using your own keys and agent");
    QTest::mouseClick(find<QPushButton>("import", page), Qt::LeftButton);
    // Checked with no settle() in between, so the import has to be finished when the click
    // returns.
    EXPECT_TRUE(find("importNote", page)->isVisible());
    EXPECT_EQ(find<QLabel>("noteText", find("importNote", page))->text(), "Added 1 server.");
    EXPECT_EQ(find<QLabel>("noteText", find("connectionsLine", page))->text(),
              "You have 1 connection. Mark production ones as Production so changes always ask you.");
    // A connection added elsewhere must change the line too, and again at once.
    store->upsertConnection(Connection::make("db", ConnectionKind::Mysql));
    EXPECT_TRUE(find<QLabel>("noteText", find("connectionsLine", page))->text().startsWith("You have 2 connections."));
}

TEST_F(WelcomePagesConnection, AddOpensTheEditorSheet)
{
    open(2);
    // This test writes no SSH config, so there is nothing to import.
    EXPECT_FALSE(find<QPushButton>("import")->isEnabled());
    QTest::mouseClick(find<QPushButton>("addDatabase"), Qt::LeftButton);
    ASSERT_EQ(editor.opened.size(), 1);
    // The fake editor records what it was opened with. Having the window as parent is what lets a
    // window-modal sheet block this window alone.
    EXPECT_EQ(editor.opened[0].parent, view.get());
    EXPECT_TRUE(editor.opened[0].isNew);
    EXPECT_EQ(editor.opened[0].connection.kind, ConnectionKind::Mysql);
    EXPECT_EQ(editor.opened[0].connection.port, 3306);
    EXPECT_EQ(editor.opened[0].sheet->windowModality(), Qt::WindowModal);
    ASSERT_TRUE(view->model().editing().has_value());
    // Cancelling and, further down, accepting the sheet must both end the editing state.
    editor.opened[0].sheet->reject();
    settle();
    EXPECT_FALSE(view->model().editing().has_value());
    QTest::mouseClick(find<QPushButton>("addServer"), Qt::LeftButton);
    ASSERT_EQ(editor.opened.size(), 2);
    EXPECT_EQ(editor.opened[1].connection.kind, ConnectionKind::Ssh);
    EXPECT_EQ(editor.opened[1].connection.auth, AuthMethod::SshConfig);
    editor.opened[1].sheet->accept();
    settle();
    EXPECT_FALSE(view->model().editing().has_value());
    // Accepting the sheet stores nothing by itself: the view leaves saving to the editor, and the
    // fake one does not save.
    EXPECT_TRUE(store->connections().isEmpty());
}

TEST_F(WelcomePagesConnection, WithoutAnEditorOnlyImportStays)
{
    // Set before open(), where the options are built.
    withEditor = false;
    open(2);
    EXPECT_EQ(find("addDatabase"), nullptr);
    EXPECT_EQ(find("addServer"), nullptr);
    EXPECT_NE(find("import"), nullptr);
}

// Page 4 with the notification status read from a private bus, where the fake service comes
// and goes.
class WelcomePagesApproval : public WelcomePagesTest {
protected:
    void SetUp() override
    {
        WelcomePagesTest::SetUp();
        // Without a bus the test stops here with the reason, since a fatal failure in SetUp skips
        // the test body; otherwise it would sit out the wait in waitForRead().
        ASSERT_TRUE(bus.problem().isEmpty()) << bus.problem().toStdString();
    }
    void TearDown() override
    {
        // Drops the view while busStatus still exists. The view is a member of the base class and
        // would otherwise be destroyed after busStatus, which its model points to.
        WelcomePagesTest::TearDown();
        // Qt keeps connections by name, and connecting under a name in use returns the old
        // connection. Dropping it lets the next test reach its own bus under the same name.
        QDBusConnection::disconnectFromBus(reader);
    }

    // Like open(3), but with the status read over the bus, so it returns only after the first
    // answer.
    WelcomeView& openOnBus()
    {
        WelcomeModel::Options o = options();
        o.notifications = &busStatus;
        view = std::make_unique<WelcomeView>(o);
        // Counted from the start: an answer can come before show() returns.
        QObject::connect(&view->model(), &WelcomeModel::notificationsChanged, [this] { ++answers; });
        view->model().setPage(3);
        view->show();
        waitForRead();
        return *view;
    }

    // Until one more read has answered.
    void waitForRead()
    {
        // The number awaited goes up by one with each call, and an answer that came before the
        // call still counts. Call it once for each read: the first call waits for answer 1, the
        // next for answer 2, and a call without a read fails after ten seconds. It relies on
        // notificationsChanged coming with each answer, even if the status is the same.
        const int awaited = ++answered;
        ASSERT_TRUE(QTest::qWaitFor([&] { return answers >= awaited; }, 10000));
    }

    QString bellSymbol() const { return find("bell")->property("symbol").toString(); }
    QColor bellColor() const { return find("bell")->property("symbolColor").value<QColor>(); }

    int answers = 0;
    int answered = 0;
    test::PrivateBus bus;
    const QString reader = QStringLiteral("tmk-welcome-status");
    // The address and name are copied into the function that opens the connection. Both come from
    // members above, so this one has to stay below them.
    DBusNotificationStatus busStatus{[address = bus.address(), name = reader] { return QDBusConnection::connectToBus(address, name); }};
};

TEST_F(WelcomePagesApproval, WithoutTheServiceAllowOpensTheSettings)
{
    openOnBus();
    EXPECT_EQ(find<QLabel>("notificationTitle")->text(), "Allow notifications");
    EXPECT_EQ(bellSymbol(), "bell.slash.fill");
    EXPECT_EQ(bellColor(), Theme::amber());
    auto* allow = find<QPushButton>("allow");
    EXPECT_TRUE(allow->isVisible());
    QTest::mouseClick(allow, Qt::LeftButton);
    // Allow reads the status once more before it acts. The service is still absent, so the
    // settings are opened and the button stays.
    waitForRead();
    EXPECT_EQ(desktopSettings.notificationsOpened, 1);
    EXPECT_TRUE(allow->isVisible());
}

TEST_F(WelcomePagesApproval, AServiceThatAppearedIsOnAndOpensNothing)
{
    test::FakeNotificationService service;
    ASSERT_TRUE(service.publish(bus.address()));
    openOnBus();
    EXPECT_EQ(find<QLabel>("notificationTitle")->text(), "Notifications are on");
    EXPECT_EQ(bellSymbol(), "bell.badge.fill");
    EXPECT_EQ(bellColor(), Theme::green());
    EXPECT_FALSE(find("allow")->isVisible());

    // Gone by the next show of the window; back before Allow is pressed.
    ASSERT_TRUE(service.giveUpName());
    // Hiding and showing the window makes the page appear again, which starts a new read.
    view->hide();
    view->show();
    waitForRead();
    EXPECT_EQ(find<QLabel>("notificationTitle")->text(), "Allow notifications");
    // Taking the name back changes nothing on the page yet. The press on Allow reads first, finds
    // the service and therefore leaves the settings closed.
    ASSERT_TRUE(service.takeName());
    QTest::mouseClick(find<QPushButton>("allow"), Qt::LeftButton);
    waitForRead();
    EXPECT_EQ(find<QLabel>("notificationTitle")->text(), "Notifications are on");
    EXPECT_EQ(desktopSettings.notificationsOpened, 0);
}

class WelcomePagesPrefs : public WelcomePagesTest {};

TEST_F(WelcomePagesPrefs, ThePhoneToggleWritesAndFollows)
{
    open(3);
    auto* toggle = find<QCheckBox>("sendToPhone");
    EXPECT_EQ(toggle->text(), "Ask on my iPhone and iPad too");
    EXPECT_TRUE(toggle->isChecked());
    click(toggle);
    EXPECT_EQ(defaults->boolValue("ap.sendToPhone"), false);
    prefs->setSendToPhone(true); // written elsewhere
    // The toggle follows the prefs at once, with no settle() and no reopening.
    EXPECT_TRUE(toggle->isChecked());
}

TEST_F(WelcomePagesPrefs, ThePickerPlaysOnlyWhatTheUserPicks)
{
    ASSERT_TRUE(defaults->set("ap.sound", "Basso").ok());
    // The value was written straight to the defaults, so the prefs are made anew to start from it.
    // This has to come before open(), as a view would still use the old object.
    prefs = std::make_unique<ApprovalPrefs>(*defaults);
    open(3);
    auto* picker = find<QComboBox>("sound");
    EXPECT_EQ(picker->count(), 10);
    // Basso is not among the ten entries, so nothing is selected. The next check makes sure that
    // showing this does not overwrite the stored sound.
    EXPECT_EQ(picker->currentIndex(), -1);
    EXPECT_EQ(defaults->text("ap.sound"), "Basso");
    prefs->setSound("Pop"); // elsewhere: shown, not played
    EXPECT_EQ(picker->currentText(), "Pop");
    // Changing the index on the widget stands in for the user's pick, so it plays and saves. The
    // change through the prefs above moved the picker too, but without a sound.
    picker->setCurrentIndex(picker->findText("Hero"));
    EXPECT_EQ(played, QStringList({"Hero"}));
    EXPECT_EQ(defaults->text("ap.sound"), "Hero");
    picker->setCurrentIndex(picker->findText("None"));
    EXPECT_EQ(played, QStringList({"Hero"}));
    EXPECT_EQ(defaults->text("ap.sound"), "None");
    // Showing the window again must not play the current choice or repeat the last sound.
    view->hide();
    view->show();
    settle();
    EXPECT_EQ(played, QStringList({"Hero"}));
}

} // namespace
} // namespace tmk
