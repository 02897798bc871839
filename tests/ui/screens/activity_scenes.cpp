// Scenes of the Activity section: the whole window, the detail, rows, headers, timelines, live
// cards, the filter bar and the pager.
#include "Scenes.h"

#include "activity/ActivityLog.h"
#include "activity/UndoStore.h"
#include "ui/activity/ActivityList.h"
#include "ui/activity/ActivityView.h"
#include "ui/activity/CallTimeline.h"
#include "ui/activity/EventDetail.h"
#include "ui/activity/HistoryFilterBar.h"
#include "ui/activity/LiveCallCard.h"
#include "ui/activity/Pager.h"
#include "ui/activity/ActivityPulse.h"
#include "ui/activity/ReplayView.h"
#include "ui/shell/Router.h"
#include "ui/shell/Theme.h"

#include <QCoreApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

namespace tmk {
namespace {

using Status = ActivityEvent::Status;

// The constants stand in this order because kNow and kCalendar are both built from kZone, and
// objects in one source file are initialized from top to bottom. The scene lambdas read all three
// later, when a picture is made.
const QTimeZone kZone("Europe/Berlin");
// 20 March 2025 falls before the change to summer time, so Berlin is one hour ahead of UTC and
// this moment is 14:30 UTC. Ages, day groups and durations in the scenes are reckoned from it, so
// moving it shifts which events share a day.
const QDateTime kNow(QDate(2025, 3, 20), QTime(15, 30), kZone);
const Calendar kCalendar{kZone, QLocale(QLocale::English, QLocale::UnitedStates)};

// A plain function, so that it can be handed to the services and views wherever they take a clock.
// Time stands still for them: a call begun 75 seconds ago stays 75 seconds old however long the
// picture takes to make.
QDateTime clock()
{
    return kNow;
}

// Builds one sample event, which the scenes then adjust. Just two shapes exist: "data" gives a
// database query on a production connection, and any other plug gives a shell command on a staging
// one, so a new plug name would show up as a server call.
ActivityEvent call(const QString& title, Status status, int secondsAgo, const QString& plug = QStringLiteral("data"))
{
    ActivityEvent e;
    e.sessionID = QUuid::createUuid();
    e.clientKey = QStringLiteral("claude-code");
    e.clientName = QStringLiteral("Claude Code");
    e.tool = plug == QLatin1String("data") ? QStringLiteral("db_query") : QStringLiteral("ssh_exec");
    e.plug = plug;
    e.connectionName = plug == QLatin1String("data") ? QStringLiteral("orders-db") : QStringLiteral("web-1");
    e.tier = plug == QLatin1String("data") ? std::optional<Tier>(Tier::Prod) : std::optional<Tier>(Tier::Staging);
    e.title = title;
    e.input = plug == QLatin1String("data") ? QStringLiteral("SELECT id, state FROM orders\nWHERE created_at > now() - interval '1 day'")
                                            : QStringLiteral("systemctl status nginx");
    // The status has to be set before isEventInProgress is asked below, since the answer decides
    // whether the event gets an end time.
    e.status = status;
    // The age is subtracted from the fixed time and the result kept in UTC. With 7200 seconds the
    // start is 13:30 in Berlin, stored as 12:30 UTC.
    e.startedAt = kNow.addSecs(-secondsAgo).toUTC();
    if (!isEventInProgress(e))
        e.endedAt = e.startedAt.addMSecs(40 + (secondsAgo % 7) * 900);
    // A waiting or running event gets this sample output too, so scenes that need a call with
    // nothing printed yet must clear it themselves.
    e.output = QStringLiteral("id | state\n7  | sent\n8  | new\n");
    return e;
}

// The services a scene shows, owned by its picture's widget.
struct World : QObject {
    // The log and the undo store write below this temporary folder, so each picture starts with
    // empty services and leaves no files for the next one.
    QTemporaryDir folder;
    ActivityLog* log;
    UndoStore* undo;
    Router* router;

    // The three services become children of the World and go with it. The router's callback
    // returns an empty list, so links to connections find none in these scenes.
    World()
    {
        log = new ActivityLog({folder.filePath(QStringLiteral("Activity")), clock, kZone}, this);
        undo = new UndoStore({folder.filePath(QStringLiteral("Undo")), clock}, this);
        router = new Router({[] { return QList<Connection>(); }}, this);
    }

    // Lends the World's undo store and router to a detail view, so the World has to live as long
    // as that view. The undo action is a coroutine that finishes at once with nullopt; it captures
    // nothing, so it does not depend on the lambda object staying alive.
    EventDetail::Options detailOptions()
    {
        return {undo, router, [](QUuid) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }, [] {}, clock, kCalendar};
    }

    // Stores an undo record for the event and writes the record's id back into it. The event is
    // changed in place, so call this before handing it to a view, or the view may be given an
    // event without its undoID.
    QUuid withUndo(ActivityEvent& e, const QString& summary)
    {
        UndoRecord record;
        record.eventID = e.id;
        record.kind = UndoRecord::Kind::sql;
        record.summary = summary;
        record.createdAt = kNow;
        undo->insert(record);
        e.undoID = record.id;
        return record.id;
    }
};

// Makes the background a picture is drawn on. The width is fixed and the height left to the
// content. Given a world, the page takes ownership of it, so a scene returns just the page and has
// nothing else to free.
QWidget* page(int width, World* world = nullptr)
{
    auto* p = new QWidget;
    p->setAutoFillBackground(true);
    p->setBackgroundRole(QPalette::Window);
    p->setFixedWidth(width);
    if (world)
        world->setParent(p);
    return p;
}

// Installs the layout on the widget itself, and a widget holds one layout, so call this once for
// each page. The margins take 48 pixels of the width: a 560 pixel page leaves 512 for its content.
QVBoxLayout* column(QWidget* p, int spacing = 12)
{
    auto* layout = new QVBoxLayout(p);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(spacing);
    return layout;
}

// Six calls, one for each of six statuses, from newest to oldest. The oldest began 7200 seconds
// ago, at 13:30, so they all fall on the same day. The order matters to the rows scene, which
// picks its selected event by index.
QList<ActivityEvent> everyStatus()
{
    QList<ActivityEvent> events;
    ActivityEvent waiting = call(QStringLiteral("Delete stale sessions"), Status::Waiting, 20);
    waiting.risk = Risk::Destructive;
    events.append(waiting);
    ActivityEvent running = call(QStringLiteral("Restart nginx"), Status::Running, 75, QStringLiteral("servers"));
    running.risk = Risk::Write;
    events.append(running);
    ActivityEvent done = call(QStringLiteral("Read yesterday's orders"), Status::Done, 400);
    done.approvedBy = QStringLiteral("You");
    events.append(done);
    ActivityEvent failed = call(QStringLiteral("Count failed payments"), Status::Failed, 1900);
    failed.detail = QStringLiteral("relation \"payments\" does not exist");
    events.append(failed);
    ActivityEvent denied = call(QStringLiteral("Drop table orders"), Status::Denied, 4000);
    denied.risk = Risk::Destructive;
    denied.detail = QStringLiteral("Blocked by the rule for production");
    events.append(denied);
    ActivityEvent undone = call(QStringLiteral("Mark order 7 sent"), Status::Undone, 7200);
    undone.risk = Risk::Write;
    // call() gave this event the production tier; taking it away lets one row show how it looks
    // without a tier.
    undone.tier.reset();
    events.append(undone);
    return events;
}

// Builds a list tall enough for its groups by estimate, not by asking the widget: 80 pixels for
// each event and 40 for each day header. Six events on one day give 520 pixels; six days with one
// event each give 720. Taller rows would need larger numbers here.
ActivityList* list(QWidget* parent, const QList<ActivityWindowModel::DayGroup>& groups, std::optional<QUuid> selected = std::nullopt)
{
    auto* l = new ActivityList({clock, kCalendar}, parent);
    l->setGroups(groups);
    l->setSelectedID(selected);
    int height = 0;
    for (const auto& g : groups)
        height += 80 * int(g.items.size()) + 40;
    l->setFixedHeight(height);
    return l;
}

// Starts the view's model and waits for its first load, so that the picture does not catch it half
// filled. Events are processed by hand because no event loop is running inside a scene function.
void settle(ActivityView& view)
{
    view.model().start();
    // The bound keeps a load that never ends from hanging the scene: 5000 rounds of 200
    // microseconds sleep for at least one second in all, after which the code goes on with
    // whatever has arrived.
    for (int i = 0; i < 5000 && view.model().reloading(); ++i) {
        QCoreApplication::processEvents();
        QThread::usleep(200);
    }
    view.refreshNow();
}

const screens::Register window(QStringLiteral("activity-window"), [] {
    auto* world = new World;
    // Just the first element names std::pair; the list's type is deduced from it and the others
    // convert to it. Removing that name would stop the loop from compiling.
    for (const auto& [title, plug] : {std::pair{"Watch the deploy log", "servers"}, {"Backfill order totals", "data"}, {"Tail the worker queue", "servers"},
                                      {"Vacuum the events table", "data"}}) {
        // The age grows with the number of events already in the log, so the four running calls
        // began 30, 50, 70 and 90 seconds ago.
        ActivityEvent e = call(QString::fromUtf8(title), Status::Running, 30 + 20 * int(world->log->events().size()), QString::fromUtf8(plug));
        e.output = QStringLiteral("step 3 of 9: copying rows\nstep 4 of 9: checking indexes\n");
        world->log->append(e);
    }
    const QStringList titles = {"Read yesterday's orders", "List tables", "Describe orders", "Check disk space", "Count users", "Update order 7",
                                "Read the nginx config", "Show running jobs"};
    // History that spans two days: the first call is 10 minutes old and each further one 90
    // minutes older. Number 10 began at 00:20 today, number 11 at 22:50 the day before, and number
    // 23 at 04:50 that day.
    for (int i = 0; i < 24; ++i) {
        ActivityEvent e = call(titles[i % titles.size()], i == 5 ? Status::Failed : Status::Done, 600 + i * 5400, i % 3 == 0 ? "servers" : "data");
        // Numbers 1, 5, 9 and so on are writes. Number 5 is also the one failed call, so the
        // failure shown is that of a write, "Update order 7".
        e.risk = i % 4 == 1 ? Risk::Write : Risk::Read;
        if (i == 5)
            e.detail = QStringLiteral("connection refused");
        world->log->append(e);
    }
    auto* view = new ActivityView({world->log, world->undo, world->router, world->detailOptions().undo, clock, kCalendar, false});
    // The view needs the services in its constructor, so it is made first and takes ownership of
    // the World afterwards.
    world->setParent(view);
    view->setFixedSize(1240, 900);
    settle(*view);
    return view;
});

const screens::Register detailDone(QStringLiteral("activity-detail-done"), [] {
    auto* world = new World;
    auto* p = page(720, world);
    auto* layout = new QVBoxLayout(p);
    layout->setContentsMargins(0, 0, 0, 0);
    ActivityEvent e = call(QStringLiteral("Mark order 7 sent"), Status::Done, 420);
    e.risk = Risk::Write;
    e.asked = true;
    e.approvedBy = QStringLiteral("You");
    e.input = QStringLiteral("UPDATE orders SET state = 'sent' WHERE id = 7");
    e.output = QStringLiteral("1 row changed");
    e.frames = {{0.2, QStringLiteral("1 row changed")}};
    // The record must exist and the event must carry its id before the detail is built from both
    // on the next line.
    world->withUndo(e, QStringLiteral("Puts back 1 row of orders in orders-db"));
    auto* detail = new EventDetail(e, world->detailOptions(), p);
    detail->setMinimumHeight(900);
    layout->addWidget(detail);
    return p;
});

// A call still under way: it has no end time, its sample output is cleared, and a single frame
// carries the text printed so far.
const screens::Register detailRunning(QStringLiteral("activity-detail-running"), [] {
    auto* world = new World;
    auto* p = page(720, world);
    auto* layout = new QVBoxLayout(p);
    layout->setContentsMargins(0, 0, 0, 0);
    ActivityEvent e = call(QStringLiteral("Restart nginx"), Status::Running, 75, QStringLiteral("servers"));
    e.risk = Risk::Write;
    e.output.clear();
    e.frames = {{0.5, QStringLiteral("Stopping nginx…")}};
    auto* detail = new EventDetail(e, world->detailOptions(), p);
    detail->setMinimumHeight(760);
    layout->addWidget(detail);
    return p;
});

const screens::Register replay(QStringLiteral("activity-replay"), [] {
    auto* p = page(640);
    auto* layout = column(p);
    ActivityEvent e = call(QStringLiteral("Tail the worker queue"), Status::Done, 300, QStringLiteral("servers"));
    e.frames = {{0, QStringLiteral("job 1 started\n")}, {1, QStringLiteral("job 1 done\n")}, {2, QStringLiteral("job 2 started\n")},
                {3, QStringLiteral("job 2 done\n")}};
    auto* view = new ReplayView(e, p);
    // The replay is moved on by hand, thirty steps, so the picture shows the same point each time
    // instead of one that depends on how long the drawing took.
    for (int i = 0; i < 30; ++i)
        view->step();
    layout->addWidget(view);
    return p;
});

const screens::Register rows(QStringLiteral("activity-rows"), [] {
    auto* p = page(560);
    auto* layout = column(p);
    const QList<ActivityEvent> events = everyStatus();
    // Index 2 is the finished call in everyStatus(). Its id is read from the same list that is
    // grouped, so the selection is sure to match a row.
    layout->addWidget(list(p, ActivityWindowModel::groupByDay(events, kZone), events[2].id));
    return p;
});

// One event for each of six days. The ages of 6 and 7 days sit on either side of a full week, and
// 30 days reaches back to 18 February.
const screens::Register headers(QStringLiteral("activity-day-headers"), [] {
    auto* p = page(560);
    auto* layout = column(p);
    QList<ActivityEvent> events;
    for (const int days : {0, 1, 3, 6, 7, 30}) {
        // The extra minute puts each event at 15:29 on its day. Counting days as 86400 seconds
        // works here because no clock change lies between 18 February and 20 March.
        ActivityEvent e = call(QStringLiteral("List tables"), days == 3 ? Status::Failed : Status::Done, days * 86400 + 60);
        e.risk = days == 1 ? Risk::Write : Risk::Read;
        events.append(e);
    }
    layout->addWidget(list(p, ActivityWindowModel::groupByDay(events, kZone)));
    return p;
});

const screens::Register timelines(QStringLiteral("activity-timelines"), [] {
    auto* p = page(640);
    auto* layout = column(p);
    struct Row {
        Status status;
        // Kept apart from a plain bool so that a row can leave the question open: nullopt says
        // nothing about asking, while true says that the user was asked.
        std::optional<bool> asked;
        QString approvedBy;
    };
    for (const Row& row : {Row{Status::Done, std::nullopt, ""}, Row{Status::Failed, true, "You"}, Row{Status::Waiting, true, ""},
                           Row{Status::Denied, true, ""}, Row{Status::Running, std::nullopt, ""}, Row{Status::Undone, true, "Auto-approve (dev)"},
                           Row{Status::Done, true, ""}}) {
        ActivityEvent e = call(QStringLiteral("x"), row.status, 65);
        e.asked = row.asked;
        e.approvedBy = row.approvedBy;
        layout->addWidget(new CallTimeline(e, kNow, kCalendar, p));
    }
    return p;
});

// Shows two cards of the same status. The first is 83 seconds old and has output; the second is
// 3725 seconds old, which is 1 hour, 2 minutes and 5 seconds, and has neither output nor a
// connection name. They also differ in the flag passed to the card.
QWidget* liveCard(Status status)
{
    auto* p = page(560);
    auto* layout = column(p);
    ActivityEvent e = call(status == Status::Waiting ? QStringLiteral("Delete stale sessions") : QStringLiteral("Backfill order totals"), status, 83);
    // The last line of text has spaces around it and a blank line after it, so the picture shows
    // how the card copes with untidy output.
    e.output = QStringLiteral("copied 12,000 rows\n  copied 24,000 rows  \n\n");
    layout->addWidget(new LiveCallCard(e, false, [] {}, kNow, p));
    ActivityEvent other = call(QStringLiteral("Tail the worker queue"), status, 3725, QStringLiteral("servers"));
    other.output.clear();
    other.connectionName.clear();
    layout->addWidget(new LiveCallCard(other, true, [] {}, kNow, p));
    return p;
}

const screens::Register liveWaiting(QStringLiteral("activity-live-card-waiting"), [] { return liveCard(Status::Waiting); });
const screens::Register liveRunning(QStringLiteral("activity-live-card-running"), [] { return liveCard(Status::Running); });

// Builds a filter bar and lets the caller alter a copy of its current filter, which is then set
// back. Fields that the caller leaves alone keep the bar's own starting values. The apps and plugs
// are filled in first, so a filter can name one of them.
HistoryFilterBar* bar(QWidget* parent, const std::function<void(HistoryFilter&)>& change)
{
    auto* b = new HistoryFilterBar({clock, kCalendar}, parent);
    b->setApps({{QStringLiteral("claude-code"), QStringLiteral("Claude Code")}, {QStringLiteral("cursor"), QStringLiteral("Cursor")}});
    b->setPlugs({QStringLiteral("data"), QStringLiteral("servers")});
    HistoryFilter f = b->filter();
    change(f);
    b->setFilter(f);
    return b;
}

const screens::Register filterRest(QStringLiteral("activity-filter-bar"), [] {
    auto* p = page(560);
    column(p)->addWidget(bar(p, [](HistoryFilter&) {}));
    return p;
});

const screens::Register filterActive(QStringLiteral("activity-filter-bar-active"), [] {
    auto* p = page(560);
    column(p)->addWidget(bar(p, [](HistoryFilter& f) {
        f.range = HistoryFilter::Range::Today;
        // The filter names the app by its key, as listed in bar(), and not by the name shown to
        // the user.
        f.app = QStringLiteral("cursor");
        f.plug = QStringLiteral("data");
    }));
    return p;
});

const screens::Register filterCustom(QStringLiteral("activity-filter-bar-custom"), [] {
    auto* p = page(560);
    auto* layout = column(p);
    HistoryFilterBar* b = bar(p, [](HistoryFilter& f) {
        f.range = HistoryFilter::Range::Custom;
        // Both ends are midnight in the scene's zone, 48 hours apart, and lie more than two weeks
        // before the fixed time.
        f.from = QDateTime(QDate(2025, 3, 3), QTime(0, 0), kZone);
        f.to = QDateTime(QDate(2025, 3, 5), QTime(0, 0), kZone);
    });
    layout->addWidget(b);
    // The panel is a popup of its own; the picture shows it below the bar.
    auto* panel = b->findChild<QWidget*>(QStringLiteral("customPanel"));
    // Dropping the popup flag turns the panel into an ordinary child that a layout can place. Qt
    // hides a widget when its window flags change, which is why show() is called afterwards.
    panel->setWindowFlags(Qt::Widget);
    layout->addWidget(panel, 0, Qt::AlignLeft);
    panel->show();
    return p;
});

const screens::Register pager(QStringLiteral("activity-pager"), [] {
    auto* p = page(420);
    auto* layout = column(p);
    // Covers no results, one result, and the first, middle and last page of 250. With 100 to a
    // page, 250 results fill pages 0 and 1 and leave 50 for page 2. The total is set before the
    // page, since page 2 has no meaning without it.
    for (const auto& [total, pageIndex] : {std::pair{0, 0}, {1, 0}, {250, 0}, {250, 1}, {250, 2}}) {
        auto* pg = new Pager(100, p);
        pg->setTotal(total);
        pg->setPage(pageIndex);
        layout->addWidget(pg);
    }
    return p;
});

// Fills the log before the pulse is built, so the widget finds the events there from the start.
// The callback runs at once and is not kept, so it may safely take the World by reference.
QWidget* pulse(const std::function<void(World&)>& fill)
{
    auto* world = new World;
    auto* p = page(560, world);
    fill(*world);
    column(p)->addWidget(new ActivityPulse({world->log, clock, kCalendar, false}, p));
    return p;
}

// Five finished reads, spread from 5 minutes to 31 minutes and 40 seconds ago, with no session and
// nothing in progress.
const screens::Register pulseQuiet(QStringLiteral("activity-pulse-quiet"), [] {
    return pulse([](World& w) {
        for (int i = 0; i < 5; ++i)
            w.log->append(call(QStringLiteral("List tables"), Status::Done, 300 + 400 * i));
    });
});

const screens::Register pulseLive(QStringLiteral("activity-pulse-live"), [] {
    return pulse([](World& w) {
        for (const auto& [key, name] : {std::pair{"claude-code", "Claude Code"}, {"cursor", "Cursor"}, {"zed", "Zed"}}) {
            MCPClient client;
            client.name = QString::fromUtf8(name);
            client.identity = QString::fromUtf8(key);
            w.log->touchSession(client);
        }
        // Forty calls within the last hour, the oldest 3375 seconds ago, or 56 minutes and 15
        // seconds. Five of them fail (0, 9, 18, 27 and 36) and ten are writes; numbers 0 and 36
        // are both.
        for (int i = 0; i < 40; ++i) {
            ActivityEvent e = call(QStringLiteral("List tables"), i % 9 == 0 ? Status::Failed : Status::Done, 60 + 85 * i);
            e.risk = i % 4 == 0 ? Risk::Write : Risk::Read;
            w.log->append(e);
        }
    });
});

const screens::Register pulseWorking(QStringLiteral("activity-pulse-working"), [] {
    return pulse([](World& w) {
        // The finished calls reach back 3290 seconds, just under 55 minutes. The running and the
        // waiting call that follow are newer than all of them.
        for (int i = 0; i < 30; ++i)
            w.log->append(call(QStringLiteral("List tables"), Status::Done, 100 + 110 * i));
        w.log->append(call(QStringLiteral("Backfill order totals"), Status::Running, 20));
        w.log->append(call(QStringLiteral("Restart nginx"), Status::Waiting, 5, QStringLiteral("servers")));
    });
});

} // namespace
} // namespace tmk
