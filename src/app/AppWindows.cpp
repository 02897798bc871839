/*
 * Builds the main and settings windows from the callbacks and pages it is given, and shows the
 * shared welcome window. Each gets a fixed object name or comes from its singleton, and all three
 * take their icon through applyIcon(). The two make functions return the window without showing
 * it, so the caller decides when it appears.
 */
#include "app/AppWindows.h"

#include "platform/DesktopEntry.h"
#include "platform/UserDefaults.h"
#include "safety/ApprovalCenter.h"
#include "state/Store.h"
#include "ui/shell/EmptyStateView.h"
#include "ui/shell/Router.h"
#include "ui/shell/TandemarkMenu.h"
#include "ui/shell/Theme.h"
#include "ui/shell/WelcomeWindow.h"

#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tmk::appWindows {

void applyIcon(QWidget* window)
{
    // With no icon file on disk the window keeps its default icon.
    const QString path = desktopEntry::iconPath();
    if (QFile::exists(path))
        window->setWindowIcon(QIcon(path));
}

QWidget* makeMain(const MainOptions& options)
{
    auto* window = new QMainWindow;
    window->setObjectName(QStringLiteral("main"));
    window->setWindowTitle(QStringLiteral("Tandemark"));
    // Closing destroys the window and its content, so a plain pointer kept by a caller would
    // dangle. The settings window does not set this and is only hidden when closed.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->resize(1180, 780);
    applyIcon(window);
    TandemarkMenu::Options menu;
    menu.store = &Store::shared();
    menu.approvals = &ApprovalCenter::shared();
    menu.router = &Router::shared();
    menu.autoApproveMenu = options.autoApproveMenu;
    menu.canCheckForUpdates = options.canCheckForUpdates;
    menu.checkForUpdates = options.checkForUpdates;
    menu.quit = options.quit;
    menu.help = options.help;
    menu.dialogParent = window;
    new TandemarkMenu(std::move(menu), window->menuBar());
    // An empty factory and one that returns null both end in the placeholder, so the window always
    // has a central widget, which it then owns.
    QWidget* content = options.content ? options.content() : nullptr;
    if (!content)
        content = new EmptyStateView(QStringLiteral("powerplug.portrait.fill"), QStringLiteral("Tandemark is running"),
                                     QStringLiteral("AI apps reach your saved connections through Tandemark."));
    content->setObjectName(QStringLiteral("mainContent"));
    window->setCentralWidget(content);
    return window;
}

QWidget* makeSettings(const QList<Page>& pages)
{
    auto* window = new QWidget;
    window->setObjectName(QStringLiteral("settings"));
    window->setWindowTitle(QStringLiteral("Settings"));
    window->resize(940, 660);
    applyIcon(window);
    auto* layout = new QVBoxLayout(window);
    auto* tabs = new QTabWidget(window);
    tabs->setObjectName(QStringLiteral("settingsPages"));
    // A page with no make function still gets a blank tab, which keeps its title and the order of
    // the tabs.
    for (const Page& page : pages)
        tabs->addTab(page.make ? page.make() : new QWidget, page.title);
    layout->addWidget(tabs);
    return window;
}

QWidget* showWelcome()
{
    WelcomeWindow& welcome = WelcomeWindow::shared();
    // Read before show(), because afterwards a window made just now looks the same as an earlier
    // one. The icon is set only for the new one.
    const bool made = welcome.window() != nullptr;
    welcome.show();
    if (!made)
        applyIcon(welcome.window());
    return welcome.window();
}

} // namespace tmk::appWindows
