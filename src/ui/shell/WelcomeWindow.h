#pragma once

#include "ui/shell/WelcomeView.h"

#include <QPointer>

namespace tmk {

class UserDefaults;

// The one welcome window: made on the first show, hidden when closed, and brought back as it
// was (same page, same state) on every later show. Main thread.
class WelcomeWindow {
public:
    static inline const QString onboardedKey = QStringLiteral("onboarded");

    struct Options {
        WelcomeModel::Options model;
        UserDefaults* defaults = nullptr; // null: UserDefaults::shared()
    };

    explicit WelcomeWindow(Options options);
    ~WelcomeWindow();
    WelcomeWindow(const WelcomeWindow&) = delete;
    WelcomeWindow& operator=(const WelcomeWindow&) = delete;

    // The application's controller.
    static WelcomeWindow& shared();
    // For the window not made yet; the composition root sets them before the launch.
    void setOptions(Options options);

    // Writes "onboarded", then shows, raises and activates the window, made on first use.
    void show();
    // The window once made.
    WelcomeView* window() const { return m_window; }

private:
    Options m_options;
    QPointer<WelcomeView> m_window;
};

} // namespace tmk
