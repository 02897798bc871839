#pragma once

#include "ui/shell/HelpActions.h"

#include <QObject>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace tmk {

class ApprovalCenter;
class Router;
class Store;

// The application's menus on the main window's menu bar: "Tandemark" (settings, the update
// check, pausing, auto-approve, a new connection, the sections, quit) and "Help". The pause
// item follows the Store; the update check is evaluated each time the menu opens. The keyboard
// shortcuts work application-wide. Main thread.
class TandemarkMenu : public QObject {
    Q_OBJECT
public:
    struct Options {
        Store* store = nullptr;
        ApprovalCenter* approvals = nullptr;
        Router* router = nullptr;
        std::function<void(QMenu*)> autoApproveMenu; // fills the "Auto-Approve" submenu
        std::function<bool()> canCheckForUpdates;    // empty: the check stays disabled
        std::function<void()> checkForUpdates;
        std::function<void()> quit;                  // "Quit Tandemark"
        HelpActions help;
        QWidget* dialogParent = nullptr;             // of the import's message
    };

    static inline const QString newConnectionText = QStringLiteral("New Connection\u2026");
    static inline const QString checkForUpdatesText = QStringLiteral("Check for Updates\u2026");

    TandemarkMenu(Options options, QMenuBar* bar);

    QMenu* appMenu() const { return m_app; }
    QMenu* helpMenu() const { return m_help; }
    QAction* pauseAction() const { return m_pause; }
    QAction* updatesAction() const { return m_updates; }

    // The items alone, for a menu of another's.
    void togglePause();
    void newConnection();

private:
    void addHelpItem(const QString& text, std::function<void()> action);

    Options m_options;
    QMenu* m_app;
    QMenu* m_help;
    QAction* m_pause;
    QAction* m_updates;
};

} // namespace tmk
