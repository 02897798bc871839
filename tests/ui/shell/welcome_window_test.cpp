// The one welcome window: "onboarded", the same window on every show, its size, the bar and
// the first page, offscreen.
#include "WelcomeFixture.h"

#include "ui/shell/Theme.h"
#include "ui/shell/WelcomeView.h"
#include "ui/shell/WelcomeWindow.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace tmk {
namespace {

class WelcomeWindowTest : public test::WelcomeFixture {
protected:
    // The store goes in as a raw pointer, so the fixture keeps ownership. Each controller is a
    // local of its test body and is gone before the fixture's members are.
    WelcomeWindow::Options windowOptions()
    {
        WelcomeWindow::Options o;
        o.model = options();
        o.defaults = defaults.get();
        return o;
    }

    // Counts by object name among all top-level widgets, hidden ones included, so a spare window
    // that was closed but never deleted still adds to the count.
    static int welcomeWindows()
    {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            count += widget->objectName() == "welcome" ? 1 : 0;
        return count;
    }

    // Searches the whole tree below the given widget, not just its direct children, and gives null
    // when no child has both the name and the type.
    template <typename T = QWidget>
    static T* find(QWidget* in, const char* name)
    {
        return in->findChild<T*>(QString::fromLatin1(name));
    }
};

// Reads "onboarded" the moment the window is about to show.
class ShowWatcher : public QObject {
public:
    explicit ShowWatcher(UserDefaults& defaults) : m_defaults(defaults) {}
    // Runs before the window handles its own show event, so the value read is the one stored by
    // that moment. Returning false lets the event carry on to its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A filter on the application sees the events of every object, so the name picks out the
        // welcome window.
        if (event->type() == QEvent::Show && watched->objectName() == "welcome")
            seen.append(m_defaults.boolValue("onboarded"));
        return false;
    }
    // One entry per show. The optional keeps a missing key apart from a stored false.
    QList<std::optional<bool>> seen;

private:
    UserDefaults& m_defaults;
};

// Adds nothing to the base; it gives these tests a suite name of their own, as the two empty
// classes further down do.
class WelcomeWindowOnboarded : public WelcomeWindowTest {};

TEST_F(WelcomeWindowOnboarded, WrittenBeforeEveryShow)
{
    ShowWatcher watcher(*defaults);
    // Installed on the application, not on the window, so the first show is caught whenever the
    // window gets built.
    qApp->installEventFilter(&watcher);
    WelcomeWindow controller(windowOptions());
    // Constructing the controller must not write the key; only showing does.
    EXPECT_FALSE(defaults->boolValue("onboarded").has_value());
    controller.show();
    ASSERT_EQ(watcher.seen.size(), 1);
    EXPECT_EQ(watcher.seen[0], true);
    // Closing writes nothing; the next show writes again.
    controller.window()->close();
    // Without the removal, the value left by the first show would satisfy the checks below even if
    // the second show wrote nothing.
    ASSERT_TRUE(defaults->remove("onboarded").ok());
    controller.show();
    EXPECT_EQ(defaults->boolValue("onboarded"), true);
    ASSERT_EQ(watcher.seen.size(), 2);
    EXPECT_EQ(watcher.seen[1], true);
    qApp->removeEventFilter(&watcher);
}

class WelcomeWindowOne : public WelcomeWindowTest {};

TEST_F(WelcomeWindowOne, ShowGivesTheSameWindowOnItsPage)
{
    WelcomeWindow controller(windowOptions());
    controller.show();
    WelcomeView* first = controller.window();
    ASSERT_NE(first, nullptr);
    // Leaves the first page, index 0, so that a show which reset the page would be noticed.
    first->model().next();
    controller.show(); // while open
    EXPECT_EQ(controller.window(), first);
    EXPECT_EQ(first->model().page(), 1);
    for (int i = 0; i < 10; ++i) {
        controller.window()->close();
        EXPECT_FALSE(first->isVisible());
        controller.show();
    }
    EXPECT_EQ(controller.window(), first);
    EXPECT_EQ(welcomeWindows(), 1);
    EXPECT_TRUE(first->isVisible());
}

TEST_F(WelcomeWindowOne, ClosingKeepsThePageAndTheState)
{
    // The host and the installed app are set up before the controller exists. The one host is what
    // gives "Added 1 server." below.
    writeSSHConfig("Host alpha\n");
    setup.installed = {"codex"};
    WelcomeWindow controller(windowOptions());
    controller.show();
    WelcomeView* view = controller.window();
    view->model().next();
    view->model().next();
    view->model().importHosts();
    view->close(); // the title bar's close button
    EXPECT_FALSE(view->isVisible());
    controller.show();
    EXPECT_EQ(controller.window(), view);
    EXPECT_EQ(view->model().page(), 2);
    EXPECT_EQ(view->model().importNote(), "Added 1 server.");
    EXPECT_EQ(view->model().added().value("codex"), true);
    // "Start Using Tandemark" closes it too, and saves nothing.
    view->model().next();
    // The key is cleared so that a write made by the button's click would show up. The view is on
    // page 3 here, where the forward button closes the window.
    ASSERT_TRUE(defaults->remove("onboarded").ok());
    QTest::mouseClick(find<QPushButton>(view, "forward"), Qt::LeftButton);
    EXPECT_FALSE(view->isVisible());
    EXPECT_FALSE(defaults->boolValue("onboarded").has_value());
    controller.show();
    EXPECT_EQ(view->model().page(), 3);
}

TEST_F(WelcomeWindowOne, FixedSizeAndTitle)
{
    WelcomeWindow controller(windowOptions());
    controller.show();
    WelcomeView* view = controller.window();
    EXPECT_EQ(view->objectName(), "welcome");
    EXPECT_EQ(view->windowTitle(), "Welcome to Tandemark");
    EXPECT_EQ(view->size(), QSize(600, 700));
    // Equal minimum and maximum sizes are what stop the user from resizing the window.
    EXPECT_EQ(view->minimumSize(), QSize(600, 700));
    EXPECT_EQ(view->maximumSize(), QSize(600, 700));
    // With this attribute Qt would delete the view on close, and the pointer compared across shows
    // would dangle.
    EXPECT_FALSE(view->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(find(view, "welcomeHeader")->height(), 200);
}

class WelcomeWindowBar : public WelcomeWindowTest {};

TEST_F(WelcomeWindowBar, BackDotsAndForward)
{
    WelcomeWindow controller(windowOptions());
    controller.show();
    WelcomeView* view = controller.window();
    auto* back = find<QPushButton>(view, "back");
    auto* forward = find<QPushButton>(view, "forward");
    QWidget* dots = find(view, "dots");
    // Measured in window coordinates on each call, so it follows any move of the dots by the
    // layout.
    const auto dotsX = [&] { return dots->mapTo(view, QPoint(0, 0)).x(); };
    // Returns a list instead of one index, so that no lit dot, or two at once, fails the
    // comparison as well.
    const auto indigoDots = [&] {
        QList<int> indigo;
        for (int i = 0; i < 4; ++i)
            if (find(view, QStringLiteral("dot%1").arg(i).toLatin1().constData())->property("fill").value<QColor>() == Theme::indigo())
                indigo.append(i);
        return indigo;
    };
    EXPECT_FALSE(back->isVisible());
    EXPECT_FALSE(back->isEnabled());
    EXPECT_EQ(back->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(indigoDots(), QList<int>{0});
    // Taken while the back button is hidden and compared on page 1, where it is visible: its
    // appearance must not shift the dots.
    const int x0 = dotsX();
    const QStringList titles{"Next", "Next", "Next", "Start Using Tandemark"};
    for (int page = 0; page < 4; ++page) {
        EXPECT_EQ(forward->text(), titles[page]) << page;
        EXPECT_EQ(forward->accessibleName(), titles[page]);
        EXPECT_EQ(indigoDots(), QList<int>{page});
        if (page == 1) {
            EXPECT_EQ(dotsX(), x0);
            EXPECT_TRUE(back->isVisible());
            EXPECT_TRUE(back->isEnabled());
            EXPECT_EQ(back->focusPolicy(), Qt::StrongFocus);
        }
        // A click on a dot goes nowhere.
        QTest::mouseClick(find(view, "dot3"), Qt::LeftButton);
        EXPECT_EQ(view->model().page(), page);
        // On page 3 a forward click would close the window, so the loop ends there with the window
        // open, and the back click then goes from 3 to 2.
        if (page < 3)
            QTest::mouseClick(forward, Qt::LeftButton);
    }
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(view->model().page(), 2);
}

TEST_F(WelcomeWindowBar, ReturnPressesTheForwardButton)
{
    WelcomeWindow controller(windowOptions());
    controller.show();
    WelcomeView* view = controller.window();
    QApplication::setActiveWindow(view);
    // Key handling depends on the active window, so the test stops here if activation fails.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view));
    // The key is sent to the window and not to the button, so the window has to pass it on as a
    // forward press.
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(view->model().page(), 1);
    view->model().setPage(3);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(view->model().page(), 3);
}

// The label check maps each right edge into window coordinates and allows at most 600 - 36 = 564.
// A label starting at x = 36 may thus be 528 wide, but not 529.
TEST_F(WelcomeWindowBar, PageOneAndScrolling)
{
    WelcomeWindow controller(windowOptions());
    controller.show();
    WelcomeView* view = controller.window();
    QWidget* page = find(view, "welcomePage0");
    EXPECT_EQ(find<QLabel>(page, "stepTitle")->text(), "One plug for every AI app");
    EXPECT_EQ(find(page, "stepNumber")->accessibleName(), "1");
    EXPECT_EQ(find<QLabel>(page, "intro")->text(), welcome::pageIntro(0));
    const QList<QWidget*> rows = page->findChildren<QWidget*>("featureRow");
    // Stops the test before rows[2] is read from a shorter list.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(find<QLabel>(rows[2], "blockText")->text(), welcome::features()[2].text);
    // Texts wrap inside the window: every label fits its width.
    for (QLabel* label : page->findChildren<QLabel*>())
        EXPECT_LE(label->mapTo(view, QPoint(label->width(), 0)).x(), 600 - 36) << label->text().toStdString();
    // Seven apps make page 2 taller than its area: it scrolls, and page 1 does not.
    EXPECT_EQ(find<QScrollArea>(view, "pageScroll0")->verticalScrollBar()->maximum(), 0);
    view->model().setPage(1);
    // The scroll bar's range comes from the layout, so the page has to settle before the maximum
    // is read. A maximum of 0 means that the content fits.
    settle();
    auto* scroll = find<QScrollArea>(view, "pageScroll1");
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
}

} // namespace
} // namespace tmk
