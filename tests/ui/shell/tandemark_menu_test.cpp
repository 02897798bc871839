/*
 * Exercises the application and help menus on a real main window, with the router, store and
 * approvals behind them. The make method builds a new window and menu from the options a test
 * needs; the test then triggers actions, sends shortcuts or emits a menu's opening signal, and
 * reads the effect from the store, the router or the answers. Work that finishes through the event
 * loop needs a settle before it is checked. TearDown removes the window and leftover message boxes
 * before the base fixture takes down its own state.
 */
#include "ShellFixture.h"
#include "support/HubFakes.h"

#include "ui/shell/Router.h"
#include "ui/shell/TandemarkMenu.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>

namespace tmk {
namespace {

class Menu : public test::ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        // No connections are needed, as these tests look only at the section and the add flag.
        router = std::make_unique<Router>(Router::Options{[] { return QList<Connection>{}; }});
    }
    void TearDown() override
    {
        // The window goes first, since the menu on its menu bar was given raw pointers to the
        // store, approvals and router.
        window.reset();
        // Message boxes without a parent do not go with the window and would still be open in the
        // next test. The loop runs over a copy of the list, so deleting a box does not disturb it.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w))
                delete w;
        ShellFixture::TearDown();
    }

    TandemarkMenu& make(HelpActions help = {}, std::function<bool()> canCheck = {})
    {
        // A second call in the same test replaces the window, and the menu reference from the
        // first call must not be used after that.
        window = std::make_unique<QMainWindow>();
        window->setObjectName("main");
        TandemarkMenu::Options options;
        options.store = store.get();
        options.approvals = approvals.get();
        options.router = router.get();
        options.help = std::move(help);
        options.canCheckForUpdates = std::move(canCheck);
        options.dialogParent = window.get();
        // Counted and not carried out, since really quitting would end the test run.
        options.quit = [this] { ++quits; };
        menu = new TandemarkMenu(std::move(options), window->menuBar());
        window->show();
        // Qt delivers window shortcuts only to the active window, so showing it is not enough for
        // the keyboard tests.
        QApplication::setActiveWindow(window.get());
        return *menu;
    }

    // Separators appear as "-", so their places are compared along with the order of the items.
    QStringList texts(QMenu* of) const
    {
        QStringList out;
        for (QAction* action : of->actions())
            out << (action->isSeparator() ? QString("-") : action->text());
        return out;
    }

    std::unique_ptr<Router> router;
    std::unique_ptr<QMainWindow> window;
    TandemarkMenu* menu = nullptr;
    int quits = 0;
};

TEST_F(Menu, ItemsInOrder)
{
    TandemarkMenu& m = make();
    EXPECT_EQ(texts(m.appMenu()),
              QStringList({QString::fromUtf8("Settings\u2026"), QString::fromUtf8("Check for Updates\u2026"), "-", "Pause All AI Apps",
                           "Auto-Approve", QString::fromUtf8("New Connection\u2026"), "-", "Home", "Activity", "Approvals", "Connections",
                           "Plugs", "Vault", "-", "Quit Tandemark"}));
    EXPECT_EQ(texts(m.helpMenu()),
              QStringList({"Tandemark Help", "Show the Welcome Guide", "-", QString::fromUtf8("Send Feedback\u2026"),
                           QString::fromUtf8("Report a Bug\u2026"), QString::fromUtf8("Export Diagnostics\u2026"), "-",
                           QString::fromUtf8("Export Backup\u2026"), QString::fromUtf8("Import Backup\u2026")}));
}

TEST_F(Menu, PausingDeclinesAllAndTheTextFollowsTheStore)
{
    TandemarkMenu& m = make();
    const QList<ApprovalRequest> waiting{ask("a"), ask("b"), ask("c")};
    m.pauseAction()->trigger();
    settle();
    for (const ApprovalRequest& r : waiting)
        EXPECT_EQ(answers.value(r.id), ApprovalAnswer::deny("Tandemark was paused.")) << r.title.toStdString();
    EXPECT_EQ(m.pauseAction()->text(), "Resume AI Apps");
    // Arrives while paused. Resuming must leave it waiting, unlike the pause above, which denied
    // the three requests that were open.
    const ApprovalRequest later = ask("later");
    m.pauseAction()->trigger();
    settle();
    EXPECT_FALSE(answers.contains(later.id));
    store->setPaused(true); // from elsewhere
    // The text comes from the store and not from the action's own clicks, so a pause set elsewhere
    // shows here too.
    EXPECT_EQ(m.pauseAction()->text(), "Resume AI Apps");
    store->setPaused(false);
    EXPECT_EQ(m.pauseAction()->text(), "Pause All AI Apps");
}

TEST_F(Menu, ShortcutsNavigate)
{
    make();
    // The digits follow the order of the sections in the menu: Home is 1, Activity 2, Approvals 3
    // and Connections 4.
    QTest::keyClick(window.get(), Qt::Key_4, Qt::ControlModifier);
    EXPECT_EQ(router->section(), AppSection::Connections);
    // Going back to Home matters for the next part: New Connection then has to change the section,
    // and the section signal can be seen before the add signal.
    QTest::keyClick(window.get(), Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(router->section(), AppSection::Home);
    QStringList seen;
    QObject::connect(router.get(), &Router::sectionChanged, [&] { seen << "section"; });
    QObject::connect(router.get(), &Router::addConnectionChanged, [&] { seen << "add"; });
    QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier);
    // Whoever reacts to the add flag can count on Connections being the current section already.
    EXPECT_EQ(seen, QStringList({"section", "add"}));
    EXPECT_TRUE(router->addConnection());
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
    QTest::keyClick(window.get(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(store->paused());
}

TEST_F(Menu, UpdateCheckIsEvaluatedEachTimeTheMenuOpens)
{
    bool can = false;
    TandemarkMenu& withUpdater = make({}, [&can] { return can; });
    // Emitted by hand so that the menu refreshes its state without being opened on screen.
    Q_EMIT withUpdater.appMenu()->aboutToShow();
    EXPECT_FALSE(withUpdater.updatesAction()->isEnabled());
    // The callback holds a reference to this variable, so the new value is seen at the next
    // opening with no other notice to the menu.
    can = true;
    Q_EMIT withUpdater.appMenu()->aboutToShow();
    EXPECT_TRUE(withUpdater.updatesAction()->isEnabled());

    // Without a callback there is nothing that can check for updates, so the item stays disabled.
    TandemarkMenu& none = make();
    Q_EMIT none.appMenu()->aboutToShow();
    EXPECT_FALSE(none.updatesAction()->isEnabled());
}

TEST_F(Menu, HelpItemsCallTheirActions)
{
    test::CallLog log;
    // Four of the seven help actions are filled in; the others stay empty, and their items are
    // expected to be disabled.
    HelpActions help;
    help.openHelp = [&log] { log.add("help"); };
    help.reportBug = [&log] { log.add("bug"); };
    help.exportBackup = [&log]() -> QCoro::Task<> {
        log.add("export");
        co_return;
    };
    // The text this coroutine returns is what the message box further down has to show.
    help.importBackup = [&log]() -> QCoro::Task<std::optional<QString>> {
        log.add("import");
        co_return QString("Added 2 connections.");
    };
    TandemarkMenu& m = make(help);
    // Triggered from top to bottom, so the expected log is simply the menu order of the filled
    // actions.
    for (QAction* action : m.helpMenu()->actions())
        if (!action->isSeparator() && action->isEnabled())
            action->trigger();
    settle();
    EXPECT_EQ(log.texts(), QStringList({"help", "bug", "export", "import"}));
    for (QAction* action : m.helpMenu()->actions()) {
        const bool filled = QStringList({"Tandemark Help", QString::fromUtf8("Report a Bug\u2026"), QString::fromUtf8("Export Backup\u2026"),
                                         QString::fromUtf8("Import Backup\u2026")})
                                .contains(action->text());
        if (!action->isSeparator())
            EXPECT_EQ(action->isEnabled(), filled) << action->text().toStdString();
    }
    // Found as a child of the window, which shows that the dialog parent from the options was
    // used; the window modality below relies on that parent too.
    auto* message = window->findChild<QMessageBox*>("importMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "Added 2 connections.");
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->windowModality(), Qt::WindowModal);
}

} // namespace
} // namespace tmk
