#pragma once

#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

namespace tmk {

class UserDefaults;

// The application's launch and quit. The launch runs its steps back to back, awaiting only the
// undo load between steps 4 and 5; links, hand-overs and a quit that arrive meanwhile wait until
// step 12 has run, then run in the order they came. Quit has one entry, guarded against
// re-entry. Each neighbour comes in as an option: the composition root hands in the real ones,
// tests recording ones. Main thread.
class AppLaunch : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::function<void()> presence;               // 1: the taskbar presence
        std::function<void()> statusItem;             // 2: the tray item (the hub is made here)
        std::function<void()> store;                  // 3
        std::function<QCoro::Task<>()> undoLoad;      // 4: awaited
        std::function<void()> service;                // 5: the MCP endpoints
        std::function<void()> approvalAlerts;         // 6: the approval panel's presenter and dismisser
        std::function<void()> phoneRelay;             // 7 to 10: the relay's hooks and watch
        std::function<void()> updater;                // 11
        std::function<void()> welcome;                // 12
        std::function<void(const QString&)> openUrl;  // a link, to the router
        std::function<void()> reopen;                 // the reopen rule, after a hand-over that asks for it
        std::function<QCoro::Task<>()> quitSequence;  // the runner's; ends the process
    };

    explicit AppLaunch(Options options, QObject* parent = nullptr);

    // Starts the launch; returns at once.
    void start();
    bool isLaunched() const { return m_launched; }
    bool isQuitting() const { return m_quitting; }

    // Links and a second launch's hand-over: applied in order, after the launch.
    void openUrls(const QStringList& urls);
    void handOver(const QStringList& urls, bool activate);
    // The one way out: menu, power button, tray menu and signals all come here.
    void requestQuit();

Q_SIGNALS:
    void launched();

private:
    QCoro::Task<> launch();
    void runQueued();
    void runQuit();

    Options m_options;
    bool m_started = false;
    bool m_launched = false;
    bool m_quitting = false;
    bool m_quitAsked = false;
    QList<std::function<void()>> m_queued;
};

// Step 12's rule: with a window to show and "onboarded" not true, `show` runs (the welcome window
// sets the key itself); with no window to show ("--background", or headless) nothing happens.
void welcomeStep(const UserDefaults& defaults, bool windowsShown, const std::function<void()>& show);

} // namespace tmk
