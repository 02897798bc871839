// Scenes of the tray popover and the owner check's dialog, over a real Store, ApprovalCenter
// and ActivityLog in a private folder.
#include "Scenes.h"

#include "activity/ActivityLog.h"
#include "platform/Threads.h"
#include "safety/ApprovalCenter.h"
#include "state/Store.h"
#include "support/MemoryKeyValueStore.h"
#include "ui/shell/MenuBarView.h"
#include "ui/shell/PasswordDialog.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace tmk {
namespace {

// Registers four pictures with the scene list, each a name and a lambda that builds a new widget
// which the caller must delete. Three of them start from a World, which holds live services in a
// temporary folder: the scene fills it through wait() and call(), then calls view() last, which
// builds the popover and hands the World over to the returned picture. The fourth shows a dialog
// that needs no services. This one moment, 15:30 in Berlin, is the clock of the approval centre,
// the log and the popover, so ages and times come out the same on each run.
const QDateTime kNow(QDate(2026, 12, 23), QTime(15, 30), QTimeZone("Europe/Berlin"));

// The services one scene shows, owned by its picture's widget.
struct World : QObject {
    QTemporaryDir folder;
    // The three services are children of this object, so QObject's destructor deletes them after
    // the body of ~World, which can therefore still use them.
    Store* store;
    ApprovalCenter* approvals;
    ActivityLog* activity;

    ~World() override
    {
        // Settles every waiting request before the centre goes.
        approvals->denyAll(QStringLiteral("scene over"));
        // Lets whatever the denials posted to the event loop run now, while the centre, the store
        // and the log still exist.
        QCoreApplication::processEvents();
    }

    World()
    {
        Store::Options options;
        options.dataFolder = folder.path();
        options.keyValueStore = new test::MemoryKeyValueStore();
        // The optional holds false, which is not the same as an empty optional: the switch
        // answers, and its answer is off.
        options.syncSwitch = [] { return std::optional<bool>(false); };
        store = new Store(std::move(options), this);
        ApprovalCenter::Options centre;
        // Drops the callback, so no timeout started through this hook ever fires and a request
        // keeps waiting until the destructor denies it.
        centre.startTimer = [](std::chrono::milliseconds, std::function<void()>) {};
        centre.now = [] { return kNow; };
        approvals = new ApprovalCenter(std::move(centre), this);
        activity = new ActivityLog({folder.filePath(QStringLiteral("Activity")), [] { return kNow; }, QTimeZone("Europe/Berlin")}, this);
    }

    // Leaves one request pending in the centre. The detail serves as the reason and, with preview
    // set, as the preview's summary too; a tier of nullopt makes a request that has none.
    void wait(const QString& title, std::optional<Tier> tier, const QString& detail, bool preview)
    {
        ApprovalRequest request;
        request.id = QUuid::createUuid();
        request.title = title;
        request.tier = tier;
        request.reason = detail;
        if (preview) {
            request.preview = ApprovalPreview{};
            request.preview->summary = detail;
        }
        // The centre and the request go in as parameters, not captures: a coroutine copies its
        // by-value parameters into its own frame, while captures would die with the temporary
        // lambda at the end of this statement. Nothing waits for the Detached result, so wait()
        // returns while the request is still open.
        [](ApprovalCenter* c, ApprovalRequest r) -> Detached { co_await c->request(std::move(r)); }(approvals, request);
    }

    void call(const QString& title, ActivityEvent::Status status, int minutesAgo)
    {
        ActivityEvent event;
        event.title = title;
        event.status = status;
        // Counts back from the fixed clock: 14 minutes ago becomes 15:16, and 300 becomes 10:30.
        event.startedAt = kNow.addSecs(-60 * minutesAgo);
        activity->append(event);
    }

    QWidget* view()
    {
        MenuBarView::Options options;
        options.store = store;
        options.approvals = approvals;
        options.activity = activity;
        options.now = [] { return kNow; };
        options.calendar = Calendar{QTimeZone("Europe/Berlin"), QLocale(QLocale::English, QLocale::UnitedStates)};
        // The picture's widget owns the popover first and the world second: the popover goes
        // before the world settles its requests, so nothing is rebuilt while the picture goes.
        auto* picture = new QWidget;
        auto* popover = new MenuBarView(std::move(options));
        popover->setParent(picture, Qt::Widget); // drawn as a plain widget for the picture
        auto* layout = new QVBoxLayout(picture);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(popover);
        // The World is created with plain new and no parent, so this line is what gets it deleted;
        // a scene that skips view() would leak it.
        setParent(picture);
        return picture;
    }
};

// Appends six calls that cover five statuses. Waiting is left out because the scene with pending
// requests adds that one itself, as the newest entry.
void recentCalls(World& world)
{
    // Oldest first, as they arrive: the log lists the newest first.
    world.call(QStringLiteral("An older call, not shown"), ActivityEvent::Status::Done, 300);
    world.call(QStringLiteral("DELETE FROM sessions"), ActivityEvent::Status::Denied, 90);
    world.call(QStringLiteral("Write config.yaml"), ActivityEvent::Status::Undone, 50);
    world.call(QStringLiteral("Restart nginx on web-1"), ActivityEvent::Status::Failed, 14);
    world.call(QStringLiteral("SELECT on Prod DB"), ActivityEvent::Status::Done, 2);
    world.call(QStringLiteral("Read /var/log/syslog"), ActivityEvent::Status::Running, 0);
}

const screens::Register cards(QStringLiteral("popover-cards"), [] {
    auto* world = new World;
    world->wait(QStringLiteral("UPDATE orders on Prod DB"), Tier::Prod, QStringLiteral("Updates 3 rows of orders where status = 'late'"), true);
    world->wait(QStringLiteral("Run deploy.sh on staging-2"), Tier::Staging, QStringLiteral("The command writes to the server."), false);
    world->wait(QStringLiteral("Write notes.md"), std::nullopt,
                QStringLiteral("A long reason that goes on for more than two lines so that the card shows where it is cut off at the end"), false);
    // Should this title turn up in the picture, the popover shows more cards than the scene
    // expects.
    world->wait(QStringLiteral("A fourth request, not shown"), Tier::Dev, QStringLiteral("hidden"), false);
    recentCalls(*world);
    // Carries the title of the first request above, so the same action appears both as a card and
    // as a waiting call.
    world->call(QStringLiteral("UPDATE orders on Prod DB"), ActivityEvent::Status::Waiting, 0);
    // Runs what the requests and log entries may have posted to the event loop before the popover
    // is built from them.
    QCoreApplication::processEvents();
    return world->view();
});

const screens::Register paused(QStringLiteral("popover-paused"), [] {
    auto* world = new World;
    // Set before view(), so the popover is built from a store that is already paused. No request
    // waits here.
    world->store->setPaused(true);
    recentCalls(*world);
    return world->view();
});

const screens::Register empty(QStringLiteral("popover-empty"), [] {
    auto* world = new World;
    return world->view();
});

const screens::Register password(QStringLiteral("password-dialog"), [] {
    auto* dialog = new PasswordDialog;
    dialog->present(QStringLiteral("Tandemark is trying to approve UPDATE orders on Prod DB."),
                    QStringLiteral("That password was not accepted. Try again."));
    // Comes after present() so that these settings have the last word: a plain, non-modal widget.
    // setWindowFlags() also hides a visible widget, and the renderer shows it again itself.
    dialog->setWindowFlags(Qt::Widget);
    dialog->setWindowModality(Qt::NonModal);
    return dialog;
});

} // namespace
} // namespace tmk
