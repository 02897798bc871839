/*
 * Builds the app's windows for real and checks their names, titles, sizes and contents, along with
 * how long they live. Settings is made from a list of pages, each a title and a function that
 * makes the widget, so one test passes its own pages and the next passes the app's. The main and
 * welcome windows are watched through QPointer, which turns null when the window is deleted.
 */
#include "app/AppSections.h"
#include "app/AppWindows.h"
#include "platform/UserDefaults.h"
#include "ui/shell/UpdatesSection.h"
#include "ui/shell/WindowOpener.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace tmk {
namespace {

TEST(AppWindows, SettingsShowsItsPagesAsTabsInOrder)
{
    QList<appWindows::Page> pages;
    for (const QString& title : {QStringLiteral("Approvals"), QStringLiteral("Auto-Approve"), QStringLiteral("Safety Rules"), QStringLiteral("Updates")})
        pages.append({title, [title] {
                          // The page has no parent yet; the tab widget adopts it, so deleting the
                          // settings window deletes the pages too.
                          auto* page = new QWidget;
                          page->setObjectName(title);
                          return page;
                      }});
    std::unique_ptr<QWidget> settings(appWindows::makeSettings(pages));
    EXPECT_EQ(settings->objectName(), "settings");
    EXPECT_EQ(settings->windowTitle(), "Settings");
    EXPECT_EQ(settings->size(), QSize(940, 660));
    auto* tabs = settings->findChild<QTabWidget*>("settingsPages");
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tabs->tabText(i), pages[i].title);
        EXPECT_EQ(tabs->widget(i)->objectName(), pages[i].title);
    }
}

TEST(AppWindows, SettingsPlaceholderShowsTheUpdatesSection)
{
    std::unique_ptr<QWidget> settings(appWindows::makeSettings(appSections::settingsPages()));
    auto* tabs = settings->findChild<QTabWidget*>("settingsPages");
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), "Updates");
    EXPECT_NE(qobject_cast<UpdatesSection*>(tabs->widget(0)), nullptr);
}

TEST(AppWindows, MainIsDeletedWhenClosedAndTheApplicationStays)
{
    // Qt would otherwise quit the application when its last window closes, and this test closes
    // one.
    QApplication::setQuitOnLastWindowClosed(false);
    QPointer<QWidget> main = appWindows::makeMain({});
    EXPECT_EQ(main->objectName(), "main");
    EXPECT_EQ(main->windowTitle(), "Tandemark");
    EXPECT_EQ(main->size(), QSize(1180, 780));
    auto* window = qobject_cast<QMainWindow*>(main.data());
    ASSERT_NE(window, nullptr);
    QStringList menus;
    for (QAction* action : window->menuBar()->actions())
        menus << action->text();
    EXPECT_EQ(menus, QStringList({"Tandemark", "Help"}));
    main->show();
    main->close();
    // A window that deletes itself on close only posts a DeferredDelete event. Sending that type
    // explicitly carries it out here, without returning to an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(main.isNull());
}

TEST(AppWindows, TheWelcomeStandInSetsOnboarded)
{
    // The defaults are shared by the process, so a flag left from before would make the check
    // below pass by itself.
    UserDefaults::shared().remove("onboarded");
    QPointer<QWidget> welcome = appWindows::showWelcome();
    EXPECT_EQ(welcome->objectName(), "welcome");
    EXPECT_TRUE(welcome->isVisible());
    EXPECT_EQ(UserDefaults::shared().boolValue("onboarded"), true);
    // A QPointer watches but does not own, so the window has to be deleted by hand.
    delete welcome.data();
}

} // namespace
} // namespace tmk
