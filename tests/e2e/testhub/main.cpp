// tandemark-testhub: the tandemark executable for the end-to-end tests. The same three run modes
// and the same application, with two test hooks: the plug "fake" takes the place of the "jobs"
// stub (the hub builds one plug per id), and a scripted presenter approves, as "Test approver",
// every waiting call whose input contains "approve-me", and every undo_change, and leaves the
// others to time out (listing their input in "<run log>.waiting"). The "data" slot's undo is the
// fake plug's, since sql undo points go there.
// With TMK_TESTHUB_MEMORY_KEYRING=1 its secrets (the undo store's key) stay in memory; otherwise
// it uses the Secret Service on the session bus it is given.
#include "FakeRunPlug.h"

#include "app/AppPlugs.h"
#include "app/Application.h"
#include "platform/MemorySecretBackend.h"
#include "platform/Threads.h"
#include "safety/ApprovalCenter.h"
#include "hub/Hub.h"
#include "hub/StubPlug.h"
#include "state/Keychain.h"
#include "state/Store.h"

#include <QTimer>

#include <memory>

namespace {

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
        if (request.tool != QLatin1String("undo_change") && !request.input.contains(QStringLiteral("approve-me"))) {
            tmk::FakeRunPlug::logWaiting(request.input);
            return;
        }
        const QUuid id = request.id;
        // Answered from the event loop, as a person's click would be, not inside request().
        QTimer::singleShot(0, &center, [&center, id] {
            [](tmk::ApprovalCenter* c, QUuid requestID) -> tmk::Detached {
                co_await c->answer(requestID, tmk::ApprovalAnswer::approve(QStringLiteral("Test approver")));
            }(&center, id);
        });
    };
}

// Runs in place of the application's own plug registration, before the Store and the services.
void configureTesthub()
{
    if (qEnvironmentVariable("TMK_TESTHUB_MEMORY_KEYRING") == QLatin1String("1"))
        tmk::Keychain::setBackend(std::make_shared<tmk::MemorySecretBackend>());
    tmk::Hub::configureShared([] {
        tmk::Hub::Options options;
        options.store = &tmk::Store::shared();
        options.plugFactory = makeTestPlug;
        tmk::addAppServices(options);
        return options;
    });
    installPresenter(tmk::ApprovalCenter::shared());
}

} // namespace

int main(int argc, char** argv)
{
    return tmk::runTandemark(argc, argv, configureTesthub);
}
