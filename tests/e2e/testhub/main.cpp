// tandemark-testhub: the tandemark executable for the end-to-end tests. The same three run modes
// and the same application, with two test hooks: the plug "fake" takes the place of the "jobs"
// stub (the hub builds one plug per id), and a scripted presenter approves, as "Test approver",
// every waiting call whose input contains "approve-me", and every undo_change, and leaves the
// others to time out. The "data" slot's undo is the fake plug's, since sql undo points go there.
// With TMK_TESTHUB_MEMORY_KEYRING=1 its secrets (the undo store's key) stay in memory; otherwise
// it uses the Secret Service on the session bus it is given.
#include "FakeRunPlug.h"

#include "activity/ActivityLog.h"
#include "activity/UndoStore.h"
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
#include "server/StubPlug.h"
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
const QString undoSlot = QStringLiteral("data");

// The stub of the "data" slot, which the hub asks to put back sql undo points: the fake
// plug's snapshots are of that kind.
class FakeUndoSlot : public tmk::StubPlug {
public:
    FakeUndoSlot() : tmk::StubPlug(undoSlot) {}
    QCoro::Task<QString> undo(tmk::UndoRecord record) override { return tmk::FakeRunPlug::putBack(std::move(record)); }
};

std::unique_ptr<tmk::Plug> makeTestPlug(const QString& id, tmk::Store& store)
{
    if (id == fakeSlot)
        return std::make_unique<tmk::FakeRunPlug>(store);
    if (id == undoSlot)
        return std::make_unique<FakeUndoSlot>();
    return tmk::makeAppPlug(id, store);
}

void installPresenter(tmk::ApprovalCenter& center)
{
    center.presenter = [&center](const tmk::ApprovalRequest& request) {
        if (request.tool != QLatin1String("undo_change") && !request.input.contains(QStringLiteral("approve-me")))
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

    if (qEnvironmentVariable("TMK_TESTHUB_MEMORY_KEYRING") == QLatin1String("1"))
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
    // As the application: the undo points are loaded before the socket opens.
    [](tmk::McpService* starting) -> tmk::Detached {
        co_await tmk::UndoStore::shared().load();
        starting->start();
        if (const std::optional<QString> error = starting->lastError())
            qCWarning(lcTesthub).noquote() << *error;
    }(service.get());

    bool quitting = false;
    tmk::UnixSignals unixSignals({SIGINT, SIGTERM});
    QObject::connect(&unixSignals, &tmk::UnixSignals::received, &app, [&](int) {
        if (quitting)
            return;
        quitting = true;
        [](tmk::McpService* running) -> tmk::Detached {
            running->stop();
            if (tmk::Hub* hub = tmk::Hub::sharedIfMade()) {
                co_await hub->shutdown();
                co_await hub->activity().flush();
            }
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
