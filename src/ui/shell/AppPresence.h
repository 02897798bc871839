#pragma once

#include <QObject>

#include <functional>
#include <optional>

namespace tmk {

class UserDefaults;

// Where Tandemark shows: the tray item, the taskbar entry, or both, never neither. Both switches
// are kept in the user defaults ("presence.menuBar", "presence.dock"; missing or not a Boolean
// reads true). Without a tray the tray switch counts as off for the rule, so the taskbar stays
// on; the stored values stay as the user set them. Main thread.
class AppPresence : public QObject {
    Q_OBJECT
public:
    struct Options {
        UserDefaults* defaults = nullptr;               // null: the shared ones
        std::function<bool()> trayAvailable;            // empty: a tray is there
        std::function<void(bool)> setTrayVisible;       // StatusBarController::setVisible
        std::function<void(bool)> applyTaskbar;         // empty: the windows' Qt::Tool flag
    };

    explicit AppPresence(Options options, QObject* parent = nullptr);

    bool showInMenuBar() const { return m_menuBar; }
    bool showInDock() const { return m_dock; }
    void setShowInMenuBar(bool value);
    void setShowInDock(bool value);
    // Whether the taskbar entry is on now: the switch, or no tray to fall back on.
    bool taskbarShown() const;
    // The taskbar presence from the switch; nothing when it already holds.
    void applyDockPresence();

    // Off makes the visible windows Qt::Tool windows, which X11 taskbars leave out; changing the
    // flag hides a window, so each is shown again, in order.
    static void applyToWindows(bool taskbar);

private:
    bool trayAvailable() const;
    void store(const char* key, bool value);

    Options m_options;
    bool m_menuBar = true;
    bool m_dock = true;
    std::optional<bool> m_applied;
};

} // namespace tmk
