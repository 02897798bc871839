/*
 * Offers the settings window through a menu action and a tool button. Both ask the shared
 * WindowOpener for the window called "settings", so that key has to stay the same in both.
 */
#include "ui/shell/SettingsCommand.h"

#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"
#include "ui/shell/WindowOpener.h"

namespace tmk {

SettingsCommand::SettingsCommand(QObject* parent) : QAction(title, parent)
{
    setObjectName(QStringLiteral("settingsCommand"));
    setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    setShortcutContext(Qt::ApplicationShortcut);
    // On macOS this role lets Qt move the action into the application menu.
    setMenuRole(QAction::PreferencesRole);
    connect(this, &QAction::triggered, this, [] { WindowOpener::shared().open(QStringLiteral("settings")); });
}

SettingsButton::SettingsButton(const QString& label, const QString& symbol, QWidget* parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("openSettings"));
    setAccessibleName(label);
    if (symbol.isEmpty()) {
        setText(label);
    } else {
        setIcon(symbols::icon(symbol, Theme::current().secondary));
        // With only an icon showing, the tooltip carries the label.
        setToolTip(label);
        setAutoRaise(true);
    }
    connect(this, &QToolButton::clicked, this, [] { WindowOpener::shared().open(QStringLiteral("settings")); });
}

} // namespace tmk
