// tandemark-testhub: the tandemark executable for the end-to-end tests. The same three run modes
// and the same application, with two test hooks: the plug "fake" takes the place of the "jobs"
// stub (the hub builds one plug per id), and a scripted presenter approves, as "Test approver",
// every waiting call whose input contains "approve-me" and leaves the others to time out. Its
// secrets (the undo store's key) stay in memory: a test never touches the user's keyring.
#include "FakeRunPlug.h"

#include "app/AppPlugs.h"
#include "platform/InstanceLock.h"
#include "platform/MemorySecretBackend.h"
#include "platform/Threads.h"
#include "platform/UnixSignals.h"
#include "platform/UserDefaults.h"
#include "safety/ApprovalCenter.h"
#include "server/CLI.h"
#include "server/Hub.h"
#include "server/MCPBridge.h"
#include "server/McpService.h"
#include "server/ProcessEntry.h"
#include "state/Keychain.h"
#include "state/Store.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

Q_LOGGING_CATEGORY(lcTesthub, "tmk.testhub")

const QString fakeSlot = QStringLiteral("jobs");

std::unique_ptr<tmk::Plug> makeTestPlug(const QString& id, tmk::Store& store)
{
    if (id == fakeSlot)
        return std::make_unique<tmk::FakeRunPlug>(store);
    return tmk::makeAppPlug(id, store);
}

void installPresenter(tmk::ApprovalCenter& center)
{
    center.presenter = [&center](const tmk::ApprovalRequest& request) {
        if (!request.input.contains(QStringLiteral("approve-me")))
            return;
        const QUuid id = request.id;
        // Answered from the event loop, as a person's click would be, not inside request().
        QTimer::singleShot(0, &center, [&center, id] {
            [](tmk::ApprovalCenter* c, QUuid requestID) -> tmk::Detached {
                co_await c->answer(requestID, tmk::ApprovalAnswer::approve(QStringLiteral("Test approver")));
            }(&center, id);
        });
    };
}

int runApplication(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    tmk::InstanceLock::Attempt lock = tmk::InstanceLock::acquire(tmk::Store::supportDirectory());
    if (lock.outcome == tmk::InstanceLock::Outcome::AlreadyRunning) {
        std::fputs("Tandemark is already running.\n", stderr);
        return 0;
    }
    if (lock.outcome != tmk::InstanceLock::Outcome::Taken) {
        std::fprintf(stderr, "%s\n", lock.error.toLocal8Bit().constData());
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tandemark"));
    QApplication::setQuitOnLastWindowClosed(false);

    tmk::Keychain::setBackend(std::make_shared<tmk::MemorySecretBackend>());
    tmk::Hub::configureShared([] {
        tmk::Hub::Options options;
        options.store = &tmk::Store::shared();
        options.plugFactory = makeTestPlug;
        return options;
    });
    tmk::Store::shared();
    installPresenter(tmk::ApprovalCenter::shared());

    auto service = std::make_unique<tmk::McpService>([]() -> tmk::MCPServerHost& { return tmk::Hub::shared(); },
                                                     tmk::UserDefaults::shared());
    service->start();
    if (const std::optional<QString> error = service->lastError())
        qCWarning(lcTesthub).noquote() << *error;

    bool quitting = false;
    tmk::UnixSignals unixSignals({SIGINT, SIGTERM});
    QObject::connect(&unixSignals, &tmk::UnixSignals::received, &app, [&](int) {
        if (quitting)
            return;
        quitting = true;
        [](tmk::McpService* running) -> tmk::Detached {
            running->stop();
            if (tmk::Hub* hub = tmk::Hub::sharedIfMade())
                co_await hub->shutdown();
            QCoreApplication::exit(0);
        }(service.get());
    });

    const int status = app.exec();
    service.reset();
    lock.lock.reset();
    return status;
}

} // namespace

int main(int argc, char** argv)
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
    return runApplication(argc, argv);
}
