#pragma once

#include "ui/shell/HelpActions.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QMenu;

namespace tmk {

class AppPresence;

// The application's windows as the composition root makes them. Until their own screens land:
// the main window with its menus around a placeholder, a settings window showing the pages it
// is handed as tabs; and the one welcome window. Main thread.
namespace appWindows {

struct Page {
    QString title;
    std::function<QWidget*()> make;
};

struct MainOptions {
    std::function<QWidget*()> content;            // empty: a placeholder
    std::function<void(QMenu*)> autoApproveMenu;
    std::function<void()> quit;
    HelpActions help;
    std::function<bool()> canCheckForUpdates;     // empty: the check stays disabled
    std::function<void()> checkForUpdates;
};

// "main", "Tandemark", 1180 × 780; closing it deletes it.
QWidget* makeMain(const MainOptions& options);
// "settings", "Settings", 940 × 660; one tab per page, in order.
QWidget* makeSettings(const QList<Page>& pages);
// "welcome", the one WelcomeWindow, which sets "onboarded" at once; the same window every time.
QWidget* showWelcome();

// The windows' icon: the desktop entry's.
void applyIcon(QWidget* window);

} // namespace appWindows

} // namespace tmk
