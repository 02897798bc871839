#pragma once

#include <QAction>
#include <QToolButton>

namespace tmk {

// "Settings…" with Ctrl+, (set explicitly: the standard Preferences key is empty on some
// desktops), application-wide: opens or raises the settings window.
class SettingsCommand : public QAction {
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("Settings\u2026");
    explicit SettingsCommand(QObject* parent = nullptr);
};

// A button that opens or raises the settings window; shows `symbol` when given, else `label`.
class SettingsButton : public QToolButton {
    Q_OBJECT
public:
    explicit SettingsButton(const QString& label, const QString& symbol = {}, QWidget* parent = nullptr);
};

} // namespace tmk
