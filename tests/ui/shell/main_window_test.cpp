// The main window offscreen over real services: the sidebar and its badge, the detail column
// and its section factories, the status footer, the help menu and the keyboard.
#include "HomeFixture.h"

#include "hub/Support.h"
#include "platform/DesktopServices.h"
#include "support/FakeAIAppSetup.h"
#include "ui/shell/EmptyStateView.h"
#include "ui/shell/HomeView.h"
#include "ui/shell/LineLimitedLabel.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/StatusDot.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"
#include "ui/shell/WindowOpener.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>

namespace tmk::test {
namespace {

// Catches what the desktop would open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Filled in the order the calls arrive, so a test can check both how many URLs came through
    // and which came first.
    QList<QUrl> urls;
public Q_SLOTS:
    // QDesktopServices::setUrlHandler finds this method by the string "open" through Qt's
    // meta-object. It must therefore stay a slot taking one QUrl, and renaming it means changing
    // that string too, since the compiler cannot check it.
    void open(const QUrl& url) { urls.append(url); }
};

// Inside these tests the bare name MainWindow means this fixture, which hides the class under
// test, so the real window is written tmk::MainWindow throughout.
class MainWindow : public HomeFixture {
protected:
    void TearDown() override
    {
        // The window works with raw pointers to the fixture's services, so it is destroyed before
        // the base class tears down.
        window.reset();
        settle();
        // The opener is shared by the whole process, and a factory registered by a test may
        // capture that test's locals by reference. Resetting it here keeps such a factory from
        // being called after those locals are gone.
        WindowOpener::shared().reset();
        HomeFixture::TearDown();
    }

    // Builds a window from the services as they are at this moment. Tests that call makeService()
    // do so first, because the raw pointers are read here and a service made afterwards would not
    // reach this window. Calling it again replaces the window, which invalidates widget pointers
    // found in the earlier one.
    tmk::MainWindow& show(bool withFactories = true)
    {
        tmk::MainWindow::Options options;
        options.home.model.store = store.get();
        options.home.model.activity = activity.get();
        options.home.model.approvals = approvals.get();
        options.home.model.router = router.get();
        options.home.model.service = service.get();
        options.home.model.undo = undo.get();
        options.home.model.setup = &setup;
        // Reads the fixture's clock at each call instead of copying the time, so a test that moves
        // now forward also moves the window's idea of the present.
        options.home.model.now = [this] { return now; };
        options.home.model.calendar = calendar();
        // Only three sections get a factory. Vault is left out, which is how the router test
        // reaches the placeholder.
        if (withFactories)
            for (const AppSection section : {AppSection::Activity, AppSection::Approvals, AppSection::Connections})
                options.sections[section] = [this, section]() -> QWidget* {
                    // Counts constructions, not visits, so a test can tell a rebuilt screen from
                    // one that was kept.
                    ++made[section];
                    auto* screen = new QLabel(sectionTitle(section) + QStringLiteral(" screen"));
                    screen->setObjectName(QStringLiteral("fake-") + rawValue(section));
                    return screen;
                };
        // Help takes the real route through DesktopServices, so a URL handler can observe it. The
        // other three entries only leave a word in helped.
        options.help.openHelp = [] { DesktopServices::shared().openUrl(Support::helpURL()); };
        options.help.showWelcome = [this] { helped.append(QStringLiteral("welcome")); };
        options.help.sendFeedback = [this] { helped.append(QStringLiteral("feedback")); };
        options.help.reportBug = [this] { helped.append(QStringLiteral("bug")); };
        window = std::make_unique<tmk::MainWindow>(std::move(options));
        window->resize(1180, 780);
        window->show();
        settle();
        return *window;
    }

    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        return window->findChild<T*>(name);
    }

    // The cast is unchecked and holds only while the sidebar uses a QStandardItemModel directly.
    // Putting a proxy model between them would make it undefined behaviour.
    QStandardItemModel* items() const { return static_cast<QStandardItemModel*>(window->sidebar()->model()); }
    // Row 2 is Approvals. An item without data for the role gives an invalid QVariant, which
    // toInt() turns into 0, so "no badge" and "zero waiting" read the same here.
    int badge() const { return items()->item(2)->data(tmk::MainWindow::badgeRole).toInt(); }
    void pick(int row)
    {
        // The click goes to the viewport because that is the widget that receives a scroll area's
        // mouse events, and visualRect() is in its coordinates.
        QListView* list = window->sidebar();
        const QRect rect = list->visualRect(items()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        settle();
    }

    FakeAIAppSetup setup;
    // Indexing with a section that has not been built yet inserts a zero, so tests can read a
    // count without checking that it exists.
    std::map<AppSection, int> made;
    QStringList helped;
    std::unique_ptr<tmk::MainWindow> window;
};

TEST_F(MainWindow, SixSectionsInOrderWithTitlesAndSymbols)
{
    show();
    const std::pair<const char*, const char*> rows[] = {
        {"Home", "house"},
        {"Activity", "waveform.path.ecg"},
        {"Approvals", "checkmark.shield"},
        {"Connections", "point.3.filled.connected.trianglepath.dotted"},
        {"Plugs", "powerplug"},
        {"Vault", "lock.shield"},
    };
    // Fatal on mismatch, because item(i) returns null for a missing row and the loop dereferences
    // it.
    ASSERT_EQ(items()->rowCount(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(items()->item(i)->text(), QString::fromLatin1(rows[i].first));
        EXPECT_EQ(tmk::MainWindow::sectionSymbol(allSections[i]), QString::fromLatin1(rows[i].second));
        EXPECT_FALSE(symbols::themeName(QString::fromLatin1(rows[i].second)).isEmpty()) << rows[i].second;
        EXPECT_FALSE(items()->item(i)->icon().isNull());
    }
    // A splitter child's minimum bounds the window's.
    EXPECT_GE(window->minimumSizeHint().width(), tmk::MainWindow::sidebarMinimum + 640);
    EXPECT_GE(window->minimumSizeHint().height(), 520);
    EXPECT_GE(find(QStringLiteral("sidebar"))->width(), tmk::MainWindow::sidebarMinimum);
    EXPECT_LE(find(QStringLiteral("sidebar"))->width(), tmk::MainWindow::sidebarMaximum);
}

// Drives the section from both ends, by clicking a row and by setting the router directly, and
// checks that either way the screen, the router and the construction counts agree.
TEST_F(MainWindow, SectionsFollowTheRouterAndAreMadeAnewEachTime)
{
    show();
    EXPECT_NE(qobject_cast<tmk::HomeView*>(window->screen()), nullptr);
    pick(1);
    EXPECT_EQ(router->section(), AppSection::Activity);
    EXPECT_EQ(window->screen()->objectName(), QStringLiteral("fake-activity"));
    EXPECT_EQ(made[AppSection::Activity], 1);
    router->setEventID(QUuid::createUuid()); // not a change of section
    settle();
    EXPECT_EQ(made[AppSection::Activity], 1);
    // Leaving for Home and coming back must build Activity a second time, so the count below goes
    // from 1 to 2.
    pick(0);
    EXPECT_NE(qobject_cast<tmk::HomeView*>(window->screen()), nullptr);
    router->setSection(AppSection::Activity); // a deep link, say
    settle();
    EXPECT_EQ(made[AppSection::Activity], 2);
    // Finding one label after two constructions shows that the first screen was destroyed, not
    // merely hidden behind the new one.
    EXPECT_EQ(window->findChildren<QLabel*>(QStringLiteral("fake-activity")).size(), 1);

    // No factory: the section's placeholder with its title.
    router->setSection(AppSection::Vault);
    settle();
    auto* placeholder = qobject_cast<EmptyStateView*>(window->screen());
    ASSERT_NE(placeholder, nullptr);
    bool titled = false;
    // Any label with the title will do, so the check does not depend on how the placeholder
    // arranges its labels.
    for (QLabel* label : placeholder->findChildren<QLabel*>())
        titled = titled || label->text() == QStringLiteral("Vault");
    EXPECT_TRUE(titled);

    // None: home, and no row selected.
    router->setSection(std::nullopt);
    settle();
    EXPECT_NE(qobject_cast<tmk::HomeView*>(window->screen()), nullptr);
    EXPECT_FALSE(window->sidebar()->selectionModel()->hasSelection());
    // With nothing selected, a click must still select the row and move the router away from its
    // empty section.
    pick(2);
    EXPECT_EQ(router->section(), AppSection::Approvals);
    EXPECT_TRUE(window->sidebar()->selectionModel()->isSelected(items()->index(2, 0)));
}

// The click changes the section, which replaces the very screen that holds the clicked row. The
// row must outlive its own mouse handling, as deleting it at once would destroy a widget that is
// still on the call stack. After the click the test no longer touches the row pointer.
TEST_F(MainWindow, HomeRowPressLeadsToActivityWithoutPullingTheRugFromUnderIt)
{
    const QUuid id = activity->append(call(now.addSecs(-30)));
    show();
    auto* row = window->screen()->findChild<QWidget*>(QStringLiteral("eventRow-") + id.toString(QUuid::WithoutBraces));
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    settle();
    EXPECT_EQ(router->eventID(), id);
    EXPECT_EQ(window->screen()->objectName(), QStringLiteral("fake-activity"));
}

TEST_F(MainWindow, BadgeCountsWaitingRequests)
{
    show();
    EXPECT_EQ(badge(), 0);
    // Twelve requests give a two-digit count, which shows that the number stored under the role is
    // not capped at 9.
    for (int i = 0; i < 12; ++i)
        ask(QStringLiteral("request %1").arg(i));
    EXPECT_EQ(badge(), 12);
    for (int row : {0, 1, 3, 4, 5})
        EXPECT_EQ(items()->item(row)->data(tmk::MainWindow::badgeRole).toInt(), 0);
    // The accessible name stays the plain title.
    EXPECT_EQ(items()->item(2)->text(), QStringLiteral("Approvals"));
    approvals->denyAll(QStringLiteral("done"));
    settle();
    EXPECT_EQ(badge(), 0);
}

TEST_F(MainWindow, FooterRules)
{
    struct Row {
        bool paused;
        bool running;
        qsizetype live;
        const char* status;
        QColor colour;
        bool pulses;
        const char* apps;
    };
    // Pausing outranks the running state: {true, false} and {true, true} both read "Paused" in
    // amber. Pulsing depends on paused and live alone, so the last row, not running but with 3
    // live apps, still pulses in red, while 2 live apps do not pulse when paused.
    const Row rows[] = {
        {true, false, 0, "Paused", Theme::amber(), false, "No AI app connected right now"},
        {true, true, 2, "Paused", Theme::amber(), false, "2 AI apps active"},
        {false, true, 2, "Ready for AI apps", Theme::green(), true, "2 AI apps active"},
        {false, true, 1, "Ready for AI apps", Theme::green(), true, "1 AI app active"},
        {false, true, 0, "Ready for AI apps", Theme::green(), false, "No AI app connected right now"},
        {false, false, 3, "Not running", Theme::red(), true, "3 AI apps active"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(tmk::MainWindow::statusText(row.paused, row.running), QString::fromLatin1(row.status));
        EXPECT_EQ(tmk::MainWindow::statusColour(row.paused, row.running), row.colour);
        EXPECT_EQ(tmk::MainWindow::dotPulses(row.paused, row.live), row.pulses);
        EXPECT_EQ(tmk::MainWindow::activeAppsText(row.live), QString::fromLatin1(row.apps));
    }

    // The same through the window.
    makeService();
    // Paused before the window exists, so the first checks cover the state it starts with.
    // Unpausing further down covers the update of a window already on screen.
    store->setPaused(true);
    connectClient(QStringLiteral("a"));
    connectClient(QStringLiteral("b"));
    show();
    EXPECT_EQ(find<QLabel>(QStringLiteral("footerStatus"))->text(), QStringLiteral("Paused"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("footerActiveApps"))->text(), QStringLiteral("2 AI apps active"));
    EXPECT_EQ(window->statusDot()->color(), Theme::amber());
    EXPECT_FALSE(window->statusDot()->isAnimating());
    store->setPaused(false);
    settle();
    EXPECT_EQ(find<QLabel>(QStringLiteral("footerStatus"))->text(), QStringLiteral("Ready for AI apps"));
    EXPECT_EQ(window->statusDot()->color(), Theme::green());
    EXPECT_TRUE(window->statusDot()->isAnimating());
}

TEST_F(MainWindow, DotStartsAndStopsPulsingAsAppsComeAndGo)
{
    makeService();
    show();
    EXPECT_FALSE(window->statusDot()->isAnimating());
    connectClient(QStringLiteral("a"));
    settle();
    EXPECT_TRUE(window->statusDot()->isVisible());
    EXPECT_TRUE(window->statusDot()->isAnimating());
    // Restarting the animation must reuse the one dot and not add another.
    EXPECT_EQ(window->findChildren<StatusDot*>(QStringLiteral("footerDot")).size(), 1);
    // One second past the live limit makes the client stale. Moving the clock does not remove it
    // by itself, so the prune is called explicitly.
    now = now.addSecs(ActivityLog::liveSeconds + 1);
    activity->pruneLiveClients();
    settle();
    EXPECT_TRUE(activity->liveClients().isEmpty());
    EXPECT_FALSE(window->statusDot()->isAnimating());
    EXPECT_EQ(find<QLabel>(QStringLiteral("footerActiveApps"))->text(), QStringLiteral("No AI app connected right now"));
}

TEST_F(MainWindow, ErrorLineShowsOnlyWhileThereIsOne)
{
    makeService(true, QStringLiteral("Could not listen on the local socket."));
    show();
    auto* error = find<LineLimitedLabel>(QStringLiteral("footerError"));
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), QStringLiteral("Could not listen on the local socket."));
    EXPECT_EQ(find<QLabel>(QStringLiteral("footerStatus"))->text(), QStringLiteral("Not running"));
    EXPECT_EQ(error->maxLines(), 3);
    const int withError = find(QStringLiteral("statusFooter"))->height();

    // The window still points at the first service, so it goes before makeService() is called
    // again.
    window.reset();
    makeService();
    show();
    // Looked up afresh, since the earlier label was destroyed along with its window.
    error = find<LineLimitedLabel>(QStringLiteral("footerError"));
    EXPECT_FALSE(error->isVisible());
    const int without = find(QStringLiteral("statusFooter"))->height();
    // Hidden, it takes no space: the footer is shorter by the line and its spacing.
    EXPECT_EQ(withError - without, error->heightForWidth(error->width()) + 8);
}

TEST_F(MainWindow, HelpMenuAndSettings)
{
    UrlCatcher catcher;
    // The handler applies to the whole application and points at a local object, so it is unset
    // again as soon as the menu entries have been triggered.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    int settingsOpened = 0;
    WindowOpener::shared().setFactory(QStringLiteral("settings"), [&]() -> QWidget* {
        ++settingsOpened;
        auto* window = new QWidget;
        window->setObjectName(QStringLiteral("settings"));
        // Makes the close() at the end of the test delete the window, which has no parent to do
        // so.
        window->setAttribute(Qt::WA_DeleteOnClose);
        return window;
    });
    show();
    auto* help = find<QToolButton>(QStringLiteral("helpMenu"));
    EXPECT_EQ(help->toolTip(), QStringLiteral("Help and feedback"));
    EXPECT_EQ(help->accessibleName(), QStringLiteral("Help and feedback"));
    const QList<QAction*> entries = window->helpMenu()->actions();
    ASSERT_EQ(entries.size(), 5);
    // The empty string at index 2 stands for the separator, which is also why the triggers below
    // skip entries[2].
    const QStringList texts = {QStringLiteral("Tandemark Help"), QStringLiteral("Show the Welcome Guide"), QString(),
                               QStringLiteral("Send Feedback\u2026"), QStringLiteral("Report a Bug\u2026")};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(entries[i]->isSeparator(), i == 2);
        EXPECT_EQ(entries[i]->text(), texts[i]);
    }
    entries[0]->trigger();
    entries[1]->trigger();
    entries[3]->trigger();
    entries[4]->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls.first(), Support::helpURL());
    EXPECT_EQ(catcher.urls.first().path(), QStringLiteral("/help"));
    EXPECT_EQ(helped, (QStringList{QStringLiteral("welcome"), QStringLiteral("feedback"), QStringLiteral("bug")}));

    auto* gear = find<QAbstractButton>(QStringLiteral("openSettings"));
    EXPECT_EQ(gear->toolTip(), QStringLiteral("Settings"));
    EXPECT_EQ(gear->text(), QStringLiteral("Settings"));
    QTest::mouseClick(gear, Qt::LeftButton);
    EXPECT_EQ(settingsOpened, 1);
    if (QWidget* settings = WindowOpener::find(QStringLiteral("settings"), false))
        settings->close();
}

TEST_F(MainWindow, KeyboardReachesEveryRowAndButton)
{
    show();
    QListView* list = window->sidebar();
    list->setFocus();
    QApplication::setActiveWindow(window.get());
    EXPECT_EQ(list->accessibleName(), QStringLiteral("Sections"));
    // Starts at 1 because Home, row 0, is current when the window opens. Each Down press must move
    // the router as well as the highlight, ending on Vault at row 5, from where Up leads back to
    // Plugs.
    for (int row = 1; row < 6; ++row) {
        QTest::keyClick(list, Qt::Key_Down);
        settle();
        EXPECT_EQ(router->section(), allSections[row]);
    }
    QTest::keyClick(list, Qt::Key_Up);
    settle();
    EXPECT_EQ(router->section(), AppSection::Plugs);
    auto* gear = find<QAbstractButton>(QStringLiteral("openSettings"));
    auto* help = find<QToolButton>(QStringLiteral("helpMenu"));
    // QApplication::focusWidget() reports focus only within the active window, so the window is
    // activated before the Tab order is checked.
    window->activateWindow();
    list->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), list);
    // Tab has to leave the list instead of stepping through its rows, which the arrow keys already
    // do. The expected order is list, settings, help.
    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), gear);
    QTest::keyClick(gear, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), help);
    for (QWidget* widget : {static_cast<QWidget*>(gear), static_cast<QWidget*>(help)}) {
        EXPECT_TRUE(widget->focusPolicy() & Qt::TabFocus);
        EXPECT_FALSE(widget->accessibleName().isEmpty());
    }
}

} // namespace
} // namespace tmk::test

#include "main_window_test.moc"
