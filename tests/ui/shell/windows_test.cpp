/*
 * Checks how windows are opened by name through one shared opener, from direct calls, a button and
 * a keyboard shortcut. The fixture registers factories that count what they make, so a test can
 * tell a raised window from a new one. Since the opener outlives each test, it is reset before and
 * after, and named windows left over are deleted. Tests that need windows made on demand must call
 * withFactories() first; the others run without a factory on purpose.
 */
#include "ui/shell/SettingsCommand.h"
#include "ui/shell/WindowOpener.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace tmk {
namespace {

// The opener with factories that count the windows they make; every window is closed after.
class Windows : public ::testing::Test {
protected:
    void SetUp() override { WindowOpener::shared().reset(); }
    void TearDown() override
    {
        // The factories capture this test object, so they must not stay registered once it is
        // gone.
        WindowOpener::shared().reset();
        // The list is a copy, so deleting while looping is fine. Widgets on a test's stack are
        // already destroyed by now.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (!widget->objectName().isEmpty())
                delete widget;
    }

    // The window has no parent, which makes it top-level, and it starts hidden. TearDown deletes
    // it if nothing else has.
    QWidget* make(const QString& name)
    {
        auto* window = new QWidget;
        window->setObjectName(name);
        window->resize(200, 100);
        return window;
    }

    void withFactories()
    {
        WindowOpener::shared().setFactory("main", [this] {
            ++mainMade;
            return make("main");
        });
        WindowOpener::shared().setFactory("settings", [this] {
            ++settingsMade;
            return make("settings");
        });
    }

    int mainMade = 0;
    int settingsMade = 0;
};

TEST_F(Windows, OpenClosesThePopoverAndRaisesTheSameWindow)
{
    withFactories();
    QWidget popover(nullptr, Qt::Popup);
    popover.setObjectName("popover");
    WindowOpener::shared().setPopover(&popover);
    popover.show();
    WindowOpener::shared().open("settings");
    EXPECT_FALSE(popover.isVisible());
    QWidget* first = WindowOpener::find("settings", true);
    ASSERT_NE(first, nullptr);
    WindowOpener::shared().open("settings");
    EXPECT_EQ(WindowOpener::find("settings", true), first);
    EXPECT_EQ(settingsMade, 1);
}

TEST_F(Windows, IdsMatchAsACaseSensitiveSubstring)
{
    // No factory is set, so the window can only appear by matching: "settings" is inside
    // "tandemark-settings-1", while "main" is not inside "Main".
    QWidget* window = make("tandemark-settings-1");
    WindowOpener::shared().open("settings");
    EXPECT_TRUE(window->isVisible());
    QWidget* other = make("Main");
    WindowOpener::shared().open("main");
    EXPECT_FALSE(other->isVisible());
}

TEST_F(Windows, SettingsButtonMakesOneWindow)
{
    withFactories();
    SettingsButton button("Settings");
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(settingsMade, 1);
    EXPECT_NE(WindowOpener::find("settings", true), nullptr);
}

TEST_F(Windows, WithoutAFactoryAHiddenWindowIsRaisedElseNothingOpens)
{
    SettingsButton button("Settings");
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(WindowOpener::find("settings", false), nullptr);
    QWidget* hidden = make("settings");
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(hidden->isVisible());
}

TEST_F(Windows, CtrlCommaOpensSettingsFromAnyWindow)
{
    withFactories();
    QWidget* main = make("main");
    main->addAction(new SettingsCommand(main));
    main->show();
    // Qt matches shortcuts against the active window, so it is set before each key press.
    QApplication::setActiveWindow(main);
    QTest::keyClick(main, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(settingsMade, 1);
    EXPECT_EQ(SettingsCommand::title, QString::fromUtf8("Settings\u2026"));
    QWidget* settings = WindowOpener::find("settings", true);
    ASSERT_NE(settings, nullptr);
    QApplication::setActiveWindow(settings);
    QTest::keyClick(settings, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(settingsMade, 1);
}

TEST_F(Windows, ReopenShowsMainOnlyWhenNothingIsVisible)
{
    withFactories();
    WindowOpener::shared().reopen();
    EXPECT_EQ(mainMade, 1);
    QWidget* main = WindowOpener::find("main", true);
    ASSERT_NE(main, nullptr);
    // Makes close() destroy the window instead of hiding it, so that reopen() has no main window
    // left to raise.
    main->setAttribute(Qt::WA_DeleteOnClose);
    main->close();
    QApplication::processEvents();
    // processEvents() does not carry out deferred deletes, so they are sent explicitly; otherwise
    // the closed window would still be found.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(WindowOpener::find("main", false), nullptr);

    WindowOpener::shared().open("settings");
    WindowOpener::shared().reopen();
    EXPECT_EQ(mainMade, 1);
    EXPECT_EQ(WindowOpener::find("main", false), nullptr);
    // While settings was visible, reopen() made nothing and the count stayed at 1. With it hidden,
    // nothing is visible and a second main window is made.
    WindowOpener::find("settings", true)->hide();
    WindowOpener::shared().reopen();
    EXPECT_EQ(mainMade, 2);
}

} // namespace
} // namespace tmk
