// The home screen's model over a real Store, activity log, undo store, approval center and MCP
// service: status words, pills, pausing, the banner, today's figures, the latest calls and the
// first steps.
#include "HomeFixture.h"

#include "support/FakeAIAppSetup.h"
#include "ui/shell/CountText.h"
#include "ui/shell/HomeModel.h"

#include <QDir>
#include <QSignalSpy>

namespace tmk::test {
using Model = tmk::HomeModel;

namespace {

// Adds a fake app setup and ready-made model options to the shared fixture. Inside this namespace
// HomeModel names the fixture, so the tests reach the class under test through the Model alias.
class HomeModel : public tmk::test::HomeFixture {
protected:
    // Hands out raw pointers to what the fixture owns at the moment of the call. Call it after
    // makeService() or service.reset(), and don't use a model past the objects it was given.
    Model::Options options()
    {
        Model::Options o;
        o.store = store.get();
        o.activity = activity.get();
        o.approvals = approvals.get();
        o.router = router.get();
        o.service = service.get();
        o.undo = undo.get();
        o.setup = &setup;
        // Reads the fixture's now on each call, so a test can move the day under a living model.
        o.now = [this] { return now; };
        o.calendar = calendar();
        return o;
    }

    tmk::test::FakeAIAppSetup setup;
};

// Paused outranks running: a paused store reads "Paused" whether or not the service runs. Only an
// unpaused store lets the service choose between "Ready" and "Starting".
TEST_F(HomeModel, StatusWordsFollowPausedThenRunning)
{
    struct Row {
        bool paused;
        bool running;
        const char* title;
        const char* pill;
        const char* symbol;
        bool pausedSubtitle;
    };
    const Row rows[] = {
        {true, true, "Tandemark is paused", "Paused", "pause.circle.fill", true},
        {true, false, "Tandemark is paused", "Paused", "pause.circle.fill", true},
        {false, true, "Your AI apps are plugged in", "Ready", "checkmark.circle.fill", false},
        {false, false, "Starting Tandemark\u2026", "Starting", "pause.circle.fill", false},
    };
    for (const Row& row : rows) {
        // The service has to exist before options() copies its pointer, and each row gets a model
        // of its own.
        makeService(row.running);
        store->setPaused(row.paused);
        Model model(options());
        const Model::Status status = model.status();
        // The title is decoded as UTF-8 because "Starting" ends in an ellipsis character that
        // Latin-1 lacks.
        EXPECT_EQ(status.title, QString::fromUtf8(row.title));
        EXPECT_EQ(status.pill, QString::fromLatin1(row.pill));
        EXPECT_EQ(status.pillSymbol, QString::fromLatin1(row.symbol));
        EXPECT_EQ(status.subtitle, row.pausedSubtitle
                                       ? QStringLiteral("AI apps are refused until you resume. Nothing runs in the background.")
                                       : QStringLiteral("Servers, databases and the web for every AI app, with approve, "
                                                        "preview and undo on anything that changes."));
        // The label names what a press would do, not the present state: a paused store offers
        // "Resume".
        EXPECT_EQ(Model::pauseLabel(row.paused), row.paused ? QStringLiteral("Resume") : QStringLiteral("Pause all"));
    }
    // No service at all reads as starting.
    service.reset();
    // Paused would win over the missing service, so it has to be off for "Starting" to show.
    store->setPaused(false);
    EXPECT_EQ(Model(options()).status().pill, QStringLiteral("Starting"));
}

// One model lives through the whole test, so the pills must follow the store and the clients as
// they change. Only a count of exactly one takes the singular; zero reads "0 connections".
TEST_F(HomeModel, PillsCountConnectionsAndLiveApps)
{
    Model model(options());
    EXPECT_EQ(model.connectionsPill(), QStringLiteral("0 connections"));
    EXPECT_EQ(model.activeAppsPill(), QStringLiteral("0 AI apps active"));
    saveConnection(QStringLiteral("prod-db"));
    EXPECT_EQ(model.connectionsPill(), QStringLiteral("1 connection"));
    connectClient(QStringLiteral("one"));
    EXPECT_EQ(model.activeAppsPill(), QStringLiteral("1 AI app active"));
    saveConnection(QStringLiteral("cache"));
    EXPECT_EQ(model.connectionsPill(), QStringLiteral("2 connections"));
    connectClient(QStringLiteral("two"));
    connectClient(QStringLiteral("three"));
    EXPECT_EQ(model.activeAppsPill(), QStringLiteral("3 AI apps active"));
}

TEST_F(HomeModel, PauseDeclinesEveryWaitingRequestAndResumeNothing)
{
    Model model(options());
    QSignalSpy changed(&model, &Model::changed);
    // All three wait before the pause, so each must get an answer of its own.
    const QList<ApprovalRequest> asked = {ask(QStringLiteral("one")), ask(QStringLiteral("two")), ask(QStringLiteral("three"))};
    EXPECT_EQ(model.bannerText(), QStringLiteral("3 actions waiting for your approval"));
    model.togglePause();
    settle();
    EXPECT_TRUE(store->paused());
    // Accepts the key with or without a space after the colon, so the check doesn't depend on how
    // the JSON is laid out.
    EXPECT_TRUE(stateFile().contains("\"paused\": true") || stateFile().contains("\"paused\":true"));
    ASSERT_EQ(answers.size(), 3);
    for (const ApprovalRequest& request : asked) {
        // Checked first because value() would return a default-built answer for an id that isn't
        // there.
        ASSERT_TRUE(answers.contains(request.id));
        EXPECT_EQ(answers.value(request.id).kind, ApprovalAnswer::Kind::Deny);
        EXPECT_EQ(answers.value(request.id).text, QStringLiteral("Tandemark was paused."));
    }
    // With nothing waiting the banner has no text at all, not a "0 actions" line.
    EXPECT_FALSE(model.bannerText().has_value());
    // Asks only that the model signalled; the number of signals is left open.
    EXPECT_GT(changed.count(), 0);

    // This request arrives while the store is paused. Resuming must leave it unanswered, so it is
    // the one the banner counts afterwards.
    const ApprovalRequest later = ask(QStringLiteral("later"));
    model.togglePause();
    settle();
    EXPECT_FALSE(store->paused());
    EXPECT_FALSE(answers.contains(later.id));
    EXPECT_EQ(model.bannerText(), QStringLiteral("1 action waiting for your approval"));
}

// The static overload turns a bare count into text: none for 0, the singular for 1, the plural
// from 2 on.
TEST_F(HomeModel, BannerCountsWaitingRequests)
{
    EXPECT_FALSE(Model::bannerText(0).has_value());
    EXPECT_EQ(Model::bannerText(1), QStringLiteral("1 action waiting for your approval"));
    EXPECT_EQ(Model::bannerText(2), QStringLiteral("2 actions waiting for your approval"));
}

// Each logged call is there to tempt one figure into counting it wrongly: the right risk with the
// wrong status, the right status with the wrong risk, or the right pair on the wrong day.
TEST_F(HomeModel, FiguresCountTodayOnlyExceptUndoPoints)
{
    using S = ActivityEvent::Status;
    const QDateTime yesterday = now.addDays(-1);
    // Its 400 characters would make 100 tokens, so a figure of 0 below shows that yesterday was
    // left out.
    ActivityEvent old = call(yesterday, S::Done, Risk::Write, QString(400, QLatin1Char('x')));
    activity->append(old);
    activity->append(call(yesterday, S::Denied));
    activity->append(call(now.addSecs(-600), S::Done, Risk::Write));        // a change
    activity->append(call(now.addSecs(-500), S::Failed, Risk::Write));      // not a change, not blocked
    activity->append(call(now.addSecs(-400), S::Denied, Risk::Destructive)); // blocked
    activity->append(call(now.addSecs(-300), S::Done, Risk::Read));         // a read
    activity->append(call(now.addSecs(-200), S::Undone, Risk::Write));      // undone: not done
    // Unused and a day old, yet still counted: undo points are filtered by use and not by date.
    UndoRecord unusedOld;
    unusedOld.eventID = old.id;
    unusedOld.createdAt = yesterday.toUTC();
    undo->insert(unusedOld);
    // Of the three records inserted only this one is used, which leaves the expected two.
    UndoRecord used;
    used.used = true;
    undo->insert(used);
    undo->insert(UndoRecord{});

    Model model(options());
    const Model::Figures figures = model.figures();
    // The five calls of today count whatever their status; yesterday's two don't.
    EXPECT_EQ(figures.calls, 5);
    // Only the write that is Done counts. The failed write, the undone write and the finished read
    // all stay out.
    EXPECT_EQ(figures.changes, 1);
    EXPECT_EQ(figures.blocked, 1);
    EXPECT_EQ(figures.undoPoints, 2);
    EXPECT_EQ(figures.tokens, 0); // yesterday's 400 characters are not today's
    // The list of latest calls isn't limited to today, so yesterday's call must still be in it.
    // Seven calls are logged, which is below the list's limit of eight.
    bool listed = false;
    for (const ActivityEvent& e : model.latest())
        listed = listed || e.id == old.id;
    EXPECT_TRUE(listed);

    const QList<Model::Figure> tiles = model.figureTiles();
    // Stops here on a wrong size, because the loop below indexes five entries.
    ASSERT_EQ(tiles.size(), 5);
    // Labels and values are compared by position, so the order of the tiles is checked too. The
    // token tests rely on it when they read tile 4.
    const QStringList labels = {QStringLiteral("Calls today"), QStringLiteral("Changes made"), QStringLiteral("Blocked or declined"),
                                QStringLiteral("Undo points"), QStringLiteral("\u2248 tokens returned today")};
    const QStringList values = {QStringLiteral("5"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("0")};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(tiles[i].label, labels[i]);
        EXPECT_EQ(tiles[i].value, values[i]);
    }
}

// The characters of all outputs are added up and then divided by four, rounding down: 3999 gives
// 999, while 4000 gives 1000, shown as "1.0k". Two outputs of three characters give 6 / 4 = 1;
// dividing each one first would give 0.
TEST_F(HomeModel, TokensAreTodaysCharactersOverFour)
{
    struct Row {
        QStringList outputs;
        const char* text;
    };
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one character, five code points
    // Characters are counted as a reader sees them. Three families are 3 characters, so 0 tokens;
    // counted in UTF-16 units they would be 24, so 6 tokens.
    const Row rows[] = {
        {{QString(3999, QLatin1Char('a'))}, "999"},
        {{QString(4000, QLatin1Char('a'))}, "1.0k"},
        {{QString(2000, QLatin1Char('a')), QString(2000, QLatin1Char('b'))}, "1.0k"},
        {{QString(3, QLatin1Char('a')), QString(3, QLatin1Char('b'))}, "1"}, // summed first, then divided
        {{QString(3, QLatin1Char('a')) + family}, "1"},
        {{family + family + family}, "0"},
    };
    for (const Row& row : rows) {
        // Outputs from the row before would otherwise be added to this row's sum.
        activity->clearAll();
        for (const QString& output : row.outputs)
            activity->append(call(now.addSecs(-60), ActivityEvent::Status::Done, Risk::Read, output));
        Model model(options());
        EXPECT_EQ(model.figureTiles()[4].value, QString::fromLatin1(row.text)) << row.text;
        // The model's number must equal a direct count over today's events.
        EXPECT_EQ(model.figures().tokens, approximateTokens(activity->todayEvents()));
    }
}

TEST_F(HomeModel, TokensFollowStreamedOutputAndKeptCountsStayRight)
{
    // Built before any call is logged and kept to the end, so each check tests how this one model
    // follows changes to the log.
    Model model(options());
    for (int i = 0; i < 20; ++i)
        activity->append(call(now.addSecs(-100 - i), ActivityEvent::Status::Done, Risk::Read, QString(1000 + i, QLatin1Char('d'))));
    ActivityEvent live = call(now.addSecs(-10), ActivityEvent::Status::Running);
    const QUuid id = activity->append(live);
    // Counts afresh from the log each time, so the expected text never rests on a number the model
    // has kept.
    const auto expected = [&] { return countText(approximateTokens(activity->todayEvents())); };
    EXPECT_EQ(model.figureTiles()[4].value, expected());
    activity->appendFrame(id, QString(2500, QLatin1Char('s')));
    EXPECT_EQ(model.figureTiles()[4].value, expected());
    // The emoji is one character but two UTF-16 units, so a frame added by its QString size would
    // bring in one too many.
    activity->appendFrame(id, QStringLiteral("\U0001F600") + QString(3000, QLatin1Char('s')));
    EXPECT_EQ(model.figureTiles()[4].value, expected());
    // Finishing hands over an output of its own after the streamed frames. The figure must match
    // whatever the log then holds, not a running sum of frames.
    activity->finish(id, ActivityEvent::Status::Done, QString(9000, QLatin1Char('f')));
    EXPECT_EQ(model.figureTiles()[4].value, expected());
    EXPECT_EQ(model.figures().tokens, approximateTokens(activity->todayEvents()));
    // A day later the same calls are no longer today's.
    now = now.addDays(1);
    // Nothing in the log changed, only the clock. The model must therefore check the date again
    // when asked and can't return the last total.
    EXPECT_EQ(model.figures().tokens, 0);
}

// Nine calls, all two days old, show both limits at once: age doesn't matter, but only the newest
// eight are listed.
TEST_F(HomeModel, LatestShowsEightOfAllDaysWithDividersBetween)
{
    Model model(options());
    EXPECT_TRUE(model.latest().isEmpty());
    EXPECT_TRUE(Model::dividersBelow({}).isEmpty());
    // Prepending keeps the newest id first, the order latest() uses. Call i starts i minutes after
    // the first, so the oldest ends up at index 8 and drops out of the list.
    QList<QUuid> ids;
    for (int i = 0; i < 9; ++i)
        ids.prepend(activity->append(call(now.addDays(-2).addSecs(i * 60))));
    const QList<ActivityEvent> shown = model.latest();
    ASSERT_EQ(shown.size(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(shown[i].id, ids[i]);
    const QList<bool> dividers = Model::dividersBelow(shown);
    // Dividers stand between rows: eight rows have seven, and the last row has none below it.
    EXPECT_EQ(dividers.count(true), 7);
    EXPECT_FALSE(dividers.last());
}

TEST_F(HomeModel, QuickInstallTakesFivePresentAppsThatAreNoProfile)
{
    // A model without a setup must offer no targets. The lambda runs at once and changes just that
    // one option.
    Model empty([this] {
        Model::Options o = options();
        o.setup = nullptr;
        return o;
    }());
    EXPECT_TRUE(empty.quickInstallTargets().isEmpty());

    QDir(folder.path()).mkpath(QStringLiteral("apps"));
    // Makes a real folder for the app and gives its path to the target; "missing" below is given
    // no path.
    const auto present = [&](const QString& id) {
        const QString path = folder.filePath(QStringLiteral("apps/") + id);
        QDir().mkpath(path);
        return tmk::test::FakeAIAppSetup::target(id, path);
    };
    // The "profile" target points at a folder that exists, so only its profile name can exclude
    // it. Six plain apps are present, so "f" falls to the limit of five, and the others keep their
    // order.
    setup.targetList = {
        tmk::test::FakeAIAppSetup::target(QStringLiteral("missing")),
        present(QStringLiteral("a")),
        tmk::test::FakeAIAppSetup::target(QStringLiteral("profile"), folder.filePath(QStringLiteral("apps")), QStringLiteral("Work")),
        present(QStringLiteral("b")),
        present(QStringLiteral("c")),
        present(QStringLiteral("d")),
        present(QStringLiteral("e")),
        present(QStringLiteral("f")),
    };
    Model model(options());
    QStringList ids;
    for (const AIClientTarget& target : model.quickInstallTargets())
        ids.append(target.id);
    EXPECT_EQ(ids, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")}));

    // The first-connection step shows only until a connection is saved.
    EXPECT_TRUE(model.showsFirstConnection());
    saveConnection(QStringLiteral("prod-db"));
    EXPECT_FALSE(model.showsFirstConnection());
}

TEST_F(HomeModel, ActionsWriteTheRouterInOrder)
{
    Model model(options());
    // Each router signal adds a word, so the list records the order of the writes as well as the
    // writes themselves.
    QStringList order;
    QObject::connect(router.get(), &Router::sectionChanged, [&] { order.append(QStringLiteral("section")); });
    QObject::connect(router.get(), &Router::eventIDChanged, [&] { order.append(QStringLiteral("event")); });
    QObject::connect(router.get(), &Router::addConnectionChanged, [&] { order.append(QStringLiteral("add")); });
    const QUuid id = QUuid::createUuid();
    // The event id is written before the section, so whoever reacts to the section change already
    // finds the event set.
    model.openEvent(id);
    EXPECT_EQ(order, (QStringList{QStringLiteral("event"), QStringLiteral("section")}));
    EXPECT_EQ(router->eventID(), id);
    EXPECT_EQ(router->section(), AppSection::Activity);
    order.clear();
    // Here the order is the reverse: the section is switched first, and then the add flag is
    // raised.
    model.addConnection();
    EXPECT_EQ(order, (QStringList{QStringLiteral("section"), QStringLiteral("add")}));
    EXPECT_EQ(router->section(), AppSection::Connections);
    EXPECT_TRUE(router->addConnection());
    model.reviewApprovals();
    EXPECT_EQ(router->section(), AppSection::Approvals);
    model.openActivity();
    EXPECT_EQ(router->section(), AppSection::Activity);
}

} // namespace
} // namespace tmk::test
