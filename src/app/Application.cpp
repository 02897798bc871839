#include "app/Application.h"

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
#include "state/Store.h"
#include "ui/settings/SafetyChangeAlert.h"
#include "ui/shell/FileDialogChooser.h"

#include <QApplication>
#include <QLoggingCategory>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>

namespace {

Q_LOGGING_CATEGORY(lcApp, "tmk.app")

// How long the quit waits, after the hub's last call, for the replies to reach their peers.
constexpr std::chrono::milliseconds kRepliesWritten{1000};

// The application at this step: the lock, the Store, the MCP service; on SIGTERM or SIGINT the
// service drains, the hub shuts down and the service stops before the run loop ends.
int runApplication(int argc, char** argv, const std::function<void()>& configure)
{
    // With no display the application still runs every service, on Qt's offscreen platform.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // The lock comes before the Store and the socket file: a second instance must touch neither.
    tmk::InstanceLock::Attempt lock = tmk::InstanceLock::acquire(tmk::Store::supportDirectory());
    if (lock.outcome == tmk::InstanceLock::Outcome::AlreadyRunning) {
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
    QApplication::setQuitOnLastWindowClosed(false);

    configure();
    tmk::Store::shared();
    // The file panels; and the question before synced data loosens the safety settings, only
    // where someone can see it: headless, held changes wait.
    tmk::FileChooser::install(std::make_shared<tmk::FileDialogChooser>());
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        tmk::Store::shared().setSafetyChangeConfirmation(tmk::SafetyChangeAlert::confirmation());
    auto service = std::make_unique<tmk::McpService>([]() -> tmk::MCPServerHost& { return tmk::Hub::shared(); },
                                                     tmk::UserDefaults::shared());
    // The undo points are loaded before the socket opens, so the first call can already undo.
    [](tmk::McpService* starting) -> tmk::Detached {
        co_await tmk::UndoStore::shared().load();
        if (const QString problem = tmk::UndoStore::shared().problem(); !problem.isEmpty())
            qCWarning(lcApp).noquote() << "Undo points are kept only until Tandemark quits:" << problem;
        starting->start();
        if (const std::optional<QString> error = starting->lastError())
            qCWarning(lcApp).noquote() << *error;
    }(service.get());

    bool quitting = false;
    tmk::UnixSignals unixSignals({SIGINT, SIGTERM});
    QObject::connect(&unixSignals, &tmk::UnixSignals::received, &app, [&](int) {
        if (quitting)
            return;
        quitting = true;
        // Nothing a caller is owed is lost: no new request is read; waiting approvals are denied
        // and running calls get up to the hub's quit budget; their replies are written before
        // the connections close; their events and undo points are written before the activity
        // log and the undo store are flushed.
        [](tmk::McpService* running) -> tmk::Detached {
            running->drain();
            tmk::Hub* hub = tmk::Hub::sharedIfMade();
            if (hub)
                co_await hub->shutdown();
            co_await running->stopWhenIdle(kRepliesWritten);
            if (hub)
                co_await hub->activity().flush();
            co_await tmk::UndoStore::shared().flush();
            QCoreApplication::exit(0);
        }(service.get());
    });

    const int status = app.exec();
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
    return runApplication(argc, argv, configure);
}

} // namespace tmk
