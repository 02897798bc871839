// Scenes of the approval card, the floating panel's content and the approvals screen, over a
// real ApprovalCenter whose clock stands still.
#include "Scenes.h"

#include "platform/Threads.h"
#include "safety/ApprovalCenter.h"
#include "ui/approvals/ApprovalCard.h"
#include "ui/approvals/ApprovalPanelView.h"

#include <QCoreApplication>
#include <QTimeZone>
#include <QVBoxLayout>

namespace tmk {
namespace {

// The requests below set their deadlines from this moment, and the cards read the same moment as
// the present, so the time left does not change between two pictures.
const QDateTime kNow(QDate(2026, 12, 23), QTime(15, 30), QTimeZone("Europe/Berlin"));

struct World : QObject {
    ApprovalCenter* approvals;

    World()
    {
        ApprovalCenter::Options centre;
        // The callback is dropped, so no timer ever fires and a request cannot run out while its
        // picture is being made.
        centre.startTimer = [](std::chrono::milliseconds, std::function<void()>) {};
        centre.now = [] { return kNow; };
        approvals = new ApprovalCenter(std::move(centre), this);
    }
    // Answers what is still waiting, so that the coroutines started in wait() can resume and
    // finish instead of staying suspended. Events are processed here because the centre, a child
    // of this object, is still alive at this point.
    ~World() override
    {
        approvals->denyAll(QStringLiteral("scene over"));
        QCoreApplication::processEvents();
    }
    // Puts a request to the centre and returns without waiting for the answer. The centre and the
    // request are passed as parameters, which a coroutine keeps in its own frame; captures would
    // belong to the temporary lambda, which is gone after this statement.
    void wait(ApprovalRequest request)
    {
        [](ApprovalCenter* c, ApprovalRequest r) -> Detached {
            auto waiting = c->request(std::move(r));
            co_await waiting;
        }(approvals, std::move(request));
    }
};

// A scene's page; its world goes first, while every view on it is whole.
struct Page : QWidget {
    World* world = new World;
    // This body runs before QWidget's destructor deletes the child views, which were given the
    // World's centre by reference. The World has no parent, so this is the one place that deletes
    // it.
    ~Page() override { delete world; }
};

// The base that the other requests are made from. Its deadline is 95 seconds after the fixed time,
// so the card has 1 minute and 35 seconds to show.
ApprovalRequest writeRequest()
{
    ApprovalRequest r;
    r.id = QUuid::createUuid();
    r.clientName = QStringLiteral("Claude Code");
    r.clientKey = QStringLiteral("/usr/bin/claude");
    r.verifiedIdentity = QStringLiteral("/usr/bin/node /usr/lib/node_modules/@anthropic/claude-code/cli.js");
    r.tool = QStringLiteral("db_exec");
    r.plug = QStringLiteral("data");
    r.title = QStringLiteral("Update 3 rows in orders");
    r.input = QStringLiteral("UPDATE orders SET status = 'shipped'\nWHERE id IN (1041, 1042, 1043);");
    r.connectionName = QStringLiteral("shop-prod");
    r.tier = Tier::Prod;
    r.risk = Risk::Write;
    r.reason = QStringLiteral("Production changes always ask");
    r.undoable = true;
    r.createdAt = kNow;
    r.deadline = kNow.addSecs(95);
    return r;
}

// Starts from the write request and replaces what differs; the production tier, the client key and
// the creation time carry over. It needs an id of its own because both kinds can wait in the same
// centre. The deadline is a short 14 seconds.
ApprovalRequest destructiveRequest()
{
    ApprovalRequest r = writeRequest();
    r.id = QUuid::createUuid();
    r.clientName = QStringLiteral("Cursor");
    r.verifiedIdentity.clear();
    r.tool = QStringLiteral("ssh_exec");
    r.plug = QStringLiteral("servers");
    r.title = QStringLiteral("Run a command on web-1");
    r.input = QStringLiteral("sudo rm -rf /var/www/releases/2026-11-*");
    r.connectionName = QStringLiteral("web-1");
    r.risk = Risk::Destructive;
    r.reason = QStringLiteral("Deletes files recursively");
    r.requireAuth = true;
    r.undoable = false;
    r.deadline = kNow.addSecs(14);
    return r;
}

// Shows a single card. The request goes straight to the card and is never put to the centre, so
// nothing is waiting there.
QWidget* cardScene(ApprovalRequest request, int width, bool compact = true)
{
    auto* page = new Page;
    page->setAutoFillBackground(true);
    page->setBackgroundRole(QPalette::Window);
    page->setFixedWidth(width);
    World* world = page->world;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new ApprovalCard(std::move(request), compact, *world->approvals,
                                       ApprovalCard::Options{[] { return kNow; }, {}}, page));
    return page;
}

const screens::Register cardWrite(QStringLiteral("approval-card-write"), [] { return cardScene(writeRequest(), 560); });

const screens::Register cardDestructive(QStringLiteral("approval-card-destructive-auth"),
                                        [] { return cardScene(destructiveRequest(), 340); });

const screens::Register cardDiff(QStringLiteral("approval-card-preview-diff"), [] {
    ApprovalRequest r = writeRequest();
    r.plug = QStringLiteral("files");
    r.tool = QStringLiteral("write_file");
    r.title = QStringLiteral("Change config/app.toml");
    // The input is cleared so that the preview alone describes the change. Its two texts differ in
    // the port and the workers line, which agrees with the summary.
    r.input.clear();
    r.tier = Tier::Dev;
    r.risk = Risk::Write;
    ApprovalPreview p;
    p.summary = QStringLiteral("2 lines change");
    p.before = QStringLiteral("[server]\nport = 8080\nworkers = 4\n");
    p.after = QStringLiteral("[server]\nport = 9090\nworkers = 8\n");
    p.note = QStringLiteral("A backup of the old file is kept.");
    r.preview = p;
    return cardScene(r, 560);
});

const screens::Register cardTable(QStringLiteral("approval-card-preview-table"), [] {
    ApprovalRequest r = writeRequest();
    ApprovalPreview p;
    p.summary = QStringLiteral("12 rows would change");
    p.columns = {QStringLiteral("id"), QStringLiteral("status"), QStringLiteral("customer")};
    // Four sample rows, 1041 to 1044, against a count of 12, so the card has to show that the
    // table is just a part. Each row needs three cells to match the columns.
    for (int i = 0; i < 4; ++i)
        p.rows.append({QString::number(1041 + i), QStringLiteral("paid"), QStringLiteral("customer-%1@example.com").arg(i)});
    p.affectedCount = 12;
    r.preview = p;
    return cardScene(r, 560);
});

// Shows the panel over a centre with that many waiting requests. The number must be from 0 to 3,
// since the array holds three; 0 leaves the centre empty, which is the done scene. The requests go
// in before the panel is built.
QWidget* panelScene(int requests)
{
    auto* page = new Page;
    World* world = page->world;
    const ApprovalRequest made[] = {writeRequest(), destructiveRequest(), writeRequest()};
    for (int i = 0; i < requests; ++i) {
        ApprovalRequest r = made[i];
        r.id = QUuid::createUuid();
        world->wait(r);
    }
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new ApprovalPanelView(*world->approvals, ApprovalCard::Options{[] { return kNow; }, {}}, page));
    return page;
}

const screens::Register panelOne(QStringLiteral("approval-panel-one"), [] { return panelScene(1); });
const screens::Register panelThree(QStringLiteral("approval-panel-three"), [] { return panelScene(3); });
const screens::Register panelDone(QStringLiteral("approval-panel-done"), [] { return panelScene(0); });

} // namespace
} // namespace tmk
