#include "app/Application.h"

#include "app/AppLaunch.h"
#include "app/AppSections.h"
#include "app/AppWindows.h"
#include "app/PhoneRelayWiring.h"
#include "app/SettingsPages.h"
#include "app/SingleInstance.h"
#include "hub/Support.h"
#include "platform/AppInfo.h"
#include "platform/DesktopEntry.h"
#include "platform/DesktopServices.h"
#include "safety/ApprovalCenter.h"
#include "state/Backup.h"
#include "state/Keychain.h"
#include "ui/shell/AppPresence.h"
#include "ui/shell/MenuBarView.h"
#include "ui/shell/PasswordDialog.h"
#include "ui/shell/Router.h"
#include "ui/shell/StatusBarController.h"
#include "ui/shell/TrayBackend.h"
#include "ui/shell/Updater.h"
#include "ui/shell/WindowOpener.h"

#include "activity/ActivityLog.h"
#include "activity/UndoStore.h"
#include "platform/InstanceLock.h"
#include "platform/Threads.h"
#include "platform/UnixSignals.h"
#include "platform/UserDefaults.h"
#include "mcp/CLI.h"
#include "hub/Hub.h"
#include "mcp/MCPBridge.h"
#include "mcp/McpService.h"
#include "platform/ProcessEntry.h"
#include "platform/StartFailure.h"
#include "safety/ApprovalPrefs.h"
#include "state/Store.h"
#include "ui/approvals/ApprovalPanelController.h"
#include "ui/approvals/AutoApproveMenuItems.h"
#include "ui/settings/SafetyChangeAlert.h"
#include "ui/shell/FileDialogChooser.h"

#include <QApplication>
#include <QIcon>
#include <QPointer>
#include <QLoggingCategory>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>

namespace {

Q_LOGGING_CATEGORY(lcApp, "tmk.app")

// How long the quit waits, after the hub's last call, for the replies to reach their peers.
constexpr std::chrono::milliseconds kRepliesWritten{1000};

tmk::HelpActions helpActions()
{
    tmk::HelpActions help;
    help.openHelp = [] { tmk::DesktopServices::shared().openUrl(tmk::Support::helpURL()); };
    help.showWelcome = [] { tmk::appWindows::showWelcome(); };
    help.sendFeedback = [] { tmk::Support::sendFeedback(); };
    help.reportBug = [] { tmk::Support::reportBug(); };
    help.saveDiagnostics = [] { return tmk::Support::saveDiagnostics(); };
    help.exportBackup = [] { return tmk::Support::exportBackup(tmk::Store::shared()); };
    help.importBackup = [] { return tmk::Support::importBackup(tmk::Store::shared()); };
    return help;
}

// The application: the lock, the windows, the tray, the launch sequence and the one quit.
int runApplication(int argc, char** argv, const std::function<void()>& configure, const tmk::ProcessEntry& entry)
{
    // With no display the application still runs every service, on Qt's offscreen platform;
    // nobody sees a window then, so none opens.
    const bool headless = qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (headless)
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // The lock comes before the Store and the socket file: a second instance must touch neither.
    tmk::InstanceLock::Attempt lock = tmk::InstanceLock::acquire(tmk::Store::supportDirectory());
    if (lock.outcome == tmk::InstanceLock::Outcome::AlreadyRunning) {
        // Links and the wish to be shown go to the first; answered or not, this one is done.
        tmk::SingleInstance::forward(entry.links, entry.background);
        std::fputs("Tandemark is already running.\n", stderr);
        return 0;
    }
    if (lock.outcome != tmk::InstanceLock::Outcome::Taken) {
        std::fprintf(stderr, "%s\n", lock.error.toLocal8Bit().constData());
        // Left for the bridge or tmk that launched us, which cannot see this output.
        tmk::StartFailure::record(lock.error);
        return 1;
    }
    tmk::StartFailure::clear();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tandemark"));
    QApplication::setDesktopFileName(tmk::desktopEntry::id);
    QApplication::setQuitOnLastWindowClosed(false);
    QIcon::setFallbackThemeName(QStringLiteral("breeze"));
    const bool windowsShown = !headless && !entry.background;

    configure();
    tmk::Store::shared();
    // The file panels; and the question before synced data loosens the safety settings, only
    // where someone can see it: headless, held changes wait.
    tmk::FileChooser::install(std::make_shared<tmk::FileDialogChooser>());
    if (!headless)
        tmk::Store::shared().setSafetyChangeConfirmation(tmk::SafetyChangeAlert::confirmation());
    // Every owner check meets this one dialog.
    tmk::Keychain::setPasswordPrompt(std::make_shared<tmk::PasswordDialog>());
    auto service = std::make_unique<tmk::McpService>([]() -> tmk::MCPServerHost& { return tmk::Hub::shared(); },
                                                     tmk::UserDefaults::shared());

    // The launch and the quit, filled in below; everything that quits goes through `quit`.
    std::unique_ptr<tmk::AppLaunch> launch;
    const auto quit = [&launch] {
        if (launch)
            launch->requestQuit();
    };

    // The auto-approve entries of the application menu and the tray popover.
    const auto autoApproveMenu = [](QMenu* menu) { tmk::AutoApproveMenuItems(tmk::Store::shared()).fill(menu); };

    // The windows, by id.
    tmk::appWindows::MainOptions mainOptions;
    mainOptions.autoApproveMenu = autoApproveMenu;
    mainOptions.quit = quit;
    mainOptions.help = helpActions();
    mainOptions.canCheckForUpdates = [] { return tmk::Updater::shared().canCheck(); };
    mainOptions.checkForUpdates = [] { tmk::Updater::shared().checkNow(); };
    mainOptions.content = [svc = service.get(), help = mainOptions.help] { return tmk::appSections::makeMainContent(svc, help); };
    tmk::WindowOpener& opener = tmk::WindowOpener::shared();
    opener.setFactory(QStringLiteral("main"), [mainOptions] { return tmk::appWindows::makeMain(mainOptions); });
    opener.setFactory(QStringLiteral("settings"), [] {
        static QPointer<QWidget> settings;
        if (!settings)
            settings = tmk::appWindows::makeSettings(tmk::settingsPages(tmk::Store::shared()));
        return settings.data();
    });

    // The tray item and its popover.
    tmk::StatusBarController::Options trayOptions;
    trayOptions.store = &tmk::Store::shared();
    trayOptions.approvals = &tmk::ApprovalCenter::shared();
    trayOptions.quit = quit;
    tmk::StatusBarController tray(std::move(trayOptions));
    std::unique_ptr<tmk::MenuBarView> popover;
    std::unique_ptr<tmk::AppPresence> presence;

    bool welcomeWaiting = false;
    const auto welcome = [&welcomeWaiting] {
        welcomeWaiting = false;
        tmk::welcomeStep(tmk::UserDefaults::shared(), true, [] { tmk::appWindows::showWelcome(); });
    };

    tmk::AppLaunch::Options steps;
    steps.presence = [&] {
        tmk::AppPresence::Options options;
        options.trayAvailable = [] { return tmk::SystemTrayBackend().available(); };
        options.setTrayVisible = [&tray](bool visible) { tray.setVisible(visible); };
        presence = std::make_unique<tmk::AppPresence>(std::move(options));
        presence->applyDockPresence();
    };
    steps.statusItem = [&] {
        // The hub owns the activity log the popover reads, and the quit finds it made.
        tmk::Hub& hub = tmk::Hub::shared();
        tmk::MenuBarView::Options options;
        options.store = &tmk::Store::shared();
        options.approvals = &tmk::ApprovalCenter::shared();
        options.activity = &hub.activity();
        options.service = service.get();
        options.autoApproveMenu = autoApproveMenu;
        options.quit = quit;
        options.showPanel = [] { tmk::ApprovalPanelController::shared().showPanel(); };
        popover = std::make_unique<tmk::MenuBarView>(std::move(options));
        tray.setPopover(popover.get());
        tray.start(presence->showInMenuBar());
    };
    steps.store = [] { tmk::Store::shared(); };
    steps.undoLoad = []() -> QCoro::Task<> {
        // The undo points are loaded before the socket opens, so the first call can already undo.
        co_await tmk::UndoStore::shared().load();
        if (const QString problem = tmk::UndoStore::shared().problem(); !problem.isEmpty())
            qCWarning(lcApp).noquote() << "Undo points are kept only until Tandemark quits:" << problem;
    };
    steps.service = [&service] {
        service->start();
        if (const std::optional<QString> error = service->lastError())
            qCWarning(lcApp).noquote() << *error;
    };
    // Step 6, the approval panel, and steps 7 to 10, the phone relay, are installed here once
    // their screens exist; each keeps the hooks it finds (chainHook).
    steps.approvalAlerts = [] { tmk::ApprovalPanelController::shared().install(); };
    steps.phoneRelay = [] {
        tmk::installPhoneRelay(tmk::ApprovalCenter::shared(), tmk::Hub::shared().activity(), tmk::ApprovalPrefs::shared(),
                               tmk::CloudRelay::shared(), tmk::Store::shared(),
                               tmk::launchPhoneRelayAlerts(QGuiApplication::platformName() == QLatin1String("offscreen")));
    };
    steps.updater = [] { tmk::Updater::shared(); };
    steps.welcome = [&] {
        // With a visible platform the desktop learns how to start us and hand us links.
        if (!headless) {
            if (!tmk::desktopEntry::write(tmk::commandPath()))
                qCDebug(lcApp) << "the desktop entry was not written";
            []() -> tmk::Detached { co_await tmk::desktopEntry::claimScheme(); }();
        }
        if (windowsShown) {
            tmk::WindowOpener::shared().open(QStringLiteral("main"));
            welcome();
        } else {
            // Waits for a launch that shows a window.
            welcomeWaiting = true;
        }
    };
    steps.openUrl = [](const QString& url) { tmk::Router::shared().open(url); };
    steps.reopen = [&] {
        if (headless)
            return; // nobody would see the window
        tmk::WindowOpener::shared().reopen();
        if (welcomeWaiting && !headless)
            welcome();
    };
    steps.quitSequence = [&service]() -> QCoro::Task<> {
        // Nothing a caller is owed is lost: no new request is read; waiting approvals are denied
        // and running calls get up to the hub's quit budget; their replies are written before
        // the connections close; their events and undo points are written before the activity
        // log and the undo store are flushed.
        tmk::McpService* running = service.get();
        running->drain();
        tmk::Hub& hub = tmk::Hub::shared();
        co_await hub.shutdown();
        co_await running->stopWhenIdle(kRepliesWritten);
        co_await hub.activity().flush();
        co_await tmk::UndoStore::shared().flush();
        QCoreApplication::exit(0);
    };
    launch = std::make_unique<tmk::AppLaunch>(std::move(steps));

    // A later launch's links and its wish to be shown.
    tmk::SingleInstance instance([&launch](const QStringList& urls, bool activate) { launch->handOver(urls, activate); });
    QString listenError;
    if (!instance.listen(&listenError))
        qCWarning(lcApp).noquote() << "A second launch cannot reach this one:" << listenError;

    tmk::UnixSignals unixSignals({SIGINT, SIGTERM});
    QObject::connect(&unixSignals, &tmk::UnixSignals::received, &app, [&quit](int) { quit(); });

    launch->start();
    launch->openUrls(entry.links);

    const int status = app.exec();
    instance.close();
    tray.setVisible(false);
    popover.reset();
    tmk::WindowOpener::shared().reset();
    // The windows the factories made; the popover, the tray's menu and the dialog have owners.
    for (const QString& id : {QStringLiteral("main"), QStringLiteral("settings"), QStringLiteral("welcome")})
        while (QWidget* window = tmk::WindowOpener::find(id, false))
            delete window;
    tmk::Keychain::setPasswordPrompt(nullptr);
    launch.reset();
    service.reset();
    lock.lock.reset();
    return status;
}

} // namespace

namespace tmk {

int runTandemark(int argc, char** argv, const std::function<void()>& configure)
{
    tmk::ignoreSigpipe();
    const tmk::ProcessEntry entry = tmk::ProcessEntry::choose(argc, argv);
    switch (entry.mode) {
    case tmk::ProcessEntry::Mode::Bridge:
        tmk::MCPBridge::run();
    case tmk::ProcessEntry::Mode::Cli:
        tmk::CLI::main(entry.cliArguments);
    case tmk::ProcessEntry::Mode::App:
        break;
    }
    return runApplication(argc, argv, configure, entry);
}

} // namespace tmk
