// URL watches of the jobs plug against a scripted HTTP server, with the clock and the sleeps in
// the test's hands: every sleep waits until the test wakes it, and waking moves the clock on.
#include "plugs/servers/JobsPlug.h"

#include "state/Store.h"
#include "support/FakeNotifications.h"
#include "support/QtPrint.h"
#include "support/TaskWait.h"
#include "support/TestHttpServer.h"
#include "tools/ToolError.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace tmk;
using test::FakeNotifications;
using test::TestHttpServer;

// Upper limit in milliseconds for one wait. The waits poll and return as soon as their condition
// holds, so a passing test doesn't spend it.
constexpr int kWaitMs = 10000;

// Member order matters here: folder comes before store, whose options need its path, and plug
// comes last. Members are destroyed in reverse, so the plug goes first, while the clock, the sleep
// list and the notifier that its options refer to still exist.
class UrlWatch : public ::testing::Test {
protected:
    UrlWatch() : store(Store::Options{folder.path(), {}, nullptr, [] { return std::optional<bool>(false); }}) {}

    void SetUp() override
    {
        ASSERT_TRUE(http.start());
        makePlug();
    }

    void makePlug()
    {
        JobsPlug::Options options;
        options.notifier = &notifications;
        // Reads the member at each call, so the plug sees the time that wake() has set.
        options.now = [this] { return clock; };
        options.calendar = calendar;
        // In seconds: a request without an answer fails after 300 ms. The 600 ms pauses in the
        // tests must stay longer than this.
        options.watchTimeout = 0.3;
        // Records the length and keeps the callback instead of waiting. There is one slot, so a
        // later sleep replaces an earlier one's callback and wake() ends just the latest. The
        // returned cancel function only counts; it leaves held in place, so a test can still fire
        // a cancelled sleep.
        options.sleep = [this](std::chrono::seconds seconds, std::function<void()> done) -> std::function<void()> {
            sleeps << seconds.count();
            held = std::move(done);
            return [this] { ++cancelledSleeps; };
        };
        plug = std::make_unique<JobsPlug>(store, std::move(options));
    }

    // The sleep under way ends: the clock moves on by its length.
    void wake()
    {
        // A failure here leaves wake() only; the calling test goes on.
        ASSERT_TRUE(held);
        // The clock moves before the callback runs, so a deadline test made in the callback sees
        // the later time: 17:46:50 plus 30 s gives 17:47:20.
        clock = clock.addSecs(sleeps.last());
        // Empties held before the call, so a sleep started from inside the callback can store its
        // own there, and a second wake() without a new sleep fails the check above.
        std::exchange(held, {})();
    }

    // Goes through both steps of a tool call, prepare and then run. failure() relies on a
    // ToolError passing out of here.
    RunOutput call(const QString& tool, const QJsonObject& args)
    {
        const Prepared p = test::waitForTask(plug->prepare(tool, args, MCPClient{}));
        return test::waitForTask(p.run(ToolContext{}));
    }
    QString text(const QString& tool, const QJsonObject& args) { return call(tool, args).result.text; }
    QString failure(const QString& tool, const QJsonObject& args)
    {
        // A call that succeeds returns its reply behind "no error: ", so the caller's comparison
        // fails and shows what came back.
        try {
            return "no error: " + text(tool, args);
        } catch (const ToolError& e) {
            return e.description();
        }
    }
    // Starts a watch and returns its id.
    QString watch(const QJsonObject& args)
    {
        const QString reply = text("watch_url", args);
        // The id is eight lowercase hex digits. Without a match the test is marked as failed but
        // goes on with an empty id, since a fatal assertion can't be used in a function that
        // returns a value.
        const QRegularExpressionMatch m = QRegularExpression("\\(id ([0-9a-f]{8})\\)").match(reply);
        EXPECT_TRUE(m.hasMatch()) << reply.toStdString();
        return m.captured(1);
    }
    QString state(const QString& id) { return text("job_status", {{"id", id}}); }
    bool sleepsReach(qsizetype n)
    {
        // Events are handled during the wait, which lets requests proceed. The count covers the
        // whole test and all its watches, so a second watch has to wait for a higher number.
        return QTest::qWaitFor([&] { return sleeps.size() >= n; }, kWaitMs);
    }
    // Formats with the calendar the plug was given. Berlin is an hour ahead of UTC in December, so
    // 17:46:50 UTC shows as 6:46 PM.
    QString shortTime() const { return calendar.locale.toString(clock.toTimeZone(calendar.zone).time(), QLocale::ShortFormat); }

    QTemporaryDir folder;
    Store store;
    // The default answer has status 200 but not the word "ready", so a watch for that word goes on
    // until a test sets another script.
    TestHttpServer http{[](const TestHttpServer::Recorded&) { return TestHttpServer::answer(200, "waiting"); }};
    FakeNotifications notifications;
    Calendar calendar{QTimeZone("Europe/Berlin"), QLocale(QLocale::English, QLocale::UnitedStates)};
    // Ten seconds before a full minute, so one sleep of 30 s already changes the minute that
    // shortTime() prints. A trigger time taken from the start of the watch would then show up as
    // wrong.
    QDateTime clock = QDateTime(QDate(2026, 12, 23), QTime(17, 46, 50), QTimeZone::utc());
    QList<qint64> sleeps;
    std::function<void()> held;
    int cancelledSleeps = 0;
    std::unique_ptr<JobsPlug> plug;
};

TEST_F(UrlWatch, ChecksAtOnceThenEachIntervalAndGivesUpAtItsDeadline)
{
    const QString url = http.url() + "/health";
    const QString reply = text("watch_url", {{"url", url}, {"contains", "ready"}, {"every_seconds", 30}, {"for_minutes", 1}});
    // Cuts the id out by position, four characters after "(id " begins, because the whole reply is
    // compared next.
    const QString id = reply.mid(reply.indexOf("(id ") + 4, 8);
    EXPECT_EQ(reply, "Watching " + url + " every 30 s for up to 1 min (id " + id + "). The user gets a notification when it matches.");
    ASSERT_TRUE(sleepsReach(1));
    EXPECT_EQ(http.requests().size(), 1) << "the first check comes before any sleep";
    EXPECT_EQ(http.requests().first().method, "GET");
    EXPECT_EQ(http.requests().first().target, "/health");
    // With no name given, the watch goes by the host of its URL.
    EXPECT_EQ(state(id), "Watcher 127.0.0.1: watching after 1 checks.");

    wake(); // 30 s: still before the deadline
    ASSERT_TRUE(sleepsReach(2));
    EXPECT_EQ(http.requests().size(), 2);
    wake(); // 60 s: the deadline, tested before the next request
    // Giving up brings no sleep, request or notification to wait for, so the state itself is
    // polled until it changes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state(id) != "Watcher 127.0.0.1: watching after 2 checks."; }, kWaitMs));
    EXPECT_EQ(state(id), "Watcher 127.0.0.1: gave up after 2 checks.");
    EXPECT_EQ(text("job_list", {}), id + " watch \"127.0.0.1\": gave up");
    EXPECT_EQ(http.requests().size(), 2);
    EXPECT_EQ(sleeps, (QList<qint64>{30, 30}));
    EXPECT_TRUE(notifications.posted().isEmpty());

    EXPECT_EQ(text("job_stop", {{"id", id}}), "Stopped watcher " + id + ".");
    EXPECT_EQ(state(id), "Watcher 127.0.0.1: stopped after 2 checks.") << "stopped, even after giving up";
}

TEST_F(UrlWatch, MatchesOnlyWhenStatusAndTextBothHoldAndNotifiesOnce)
{
    // The status is wrong, then the text is missing, then in another case, then right.
    const QList<TestHttpServer::Answer> answers{TestHttpServer::answer(503, "ready"), TestHttpServer::answer(200, "waiting"),
                                                TestHttpServer::answer(200, "READY"), TestHttpServer::answer(200, "all ready now")};
    // The request is already recorded when the script runs, so the first one finds a size of 1 and
    // gets answer 0. Requests past the end would get the last answer again.
    http.setScript([&](const TestHttpServer::Recorded&) { return answers.value(http.requests().size() - 1, answers.last()); });
    const QString url = http.url() + "/deploy";
    const QString id = watch({{"url", url}, {"contains", "ready"}, {"status", 200}, {"name", "deploy"}});
    // Three answers fail and each leads to one sleep, so the fourth check comes 90 s after the
    // first.
    for (int sleep = 1; sleep <= 3; ++sleep) {
        ASSERT_TRUE(sleepsReach(sleep));
        EXPECT_TRUE(notifications.posted().isEmpty()) << "answer " << sleep;
        wake();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notifications.posted().isEmpty(); }, kWaitMs));
    EXPECT_EQ(state(id), "Watcher deploy: triggered " + shortTime() + " after 4 checks.");
    EXPECT_EQ(notifications.posted(), (QList<FakeNotifications::Posted>{{"deploy is ready", "Found \u201cready\u201d at " + url}}));
    // Leaves time for an unwanted fifth request to show up before the counts are compared.
    QTest::qWait(50);
    EXPECT_EQ(http.requests().size(), 4) << "a match ends the watch";
    EXPECT_EQ(sleeps.size(), 3);

    // Cleared so that the last check covers the stop alone.
    notifications.clear();
    EXPECT_EQ(text("job_stop", {{"id", id}}), "Stopped watcher " + id + ".");
    EXPECT_EQ(state(id), "Watcher deploy: stopped after 4 checks.");
    EXPECT_TRUE(notifications.posted().isEmpty());
}

TEST_F(UrlWatch, AStatusAloneMatchesAnyAnswerAndRedirectsAreFollowed)
{
    http.setScript([&](const TestHttpServer::Recorded& r) {
        if (r.target == "/old") {
            TestHttpServer::Answer moved = TestHttpServer::answer(302);
            moved.headers.append({"Location", (http.url() + "/gone").toUtf8()});
            return moved;
        }
        return TestHttpServer::answer(404, "no such page");
    });
    const QString url = http.url() + "/old";
    const QString id = watch({{"url", url}, {"status", 404}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notifications.posted().isEmpty(); }, kWaitMs));
    // The text names the URL that was asked for, not the redirect's target.
    EXPECT_EQ(notifications.posted(), (QList<FakeNotifications::Posted>{{"127.0.0.1 is ready", "HTTP 404 at " + url}}))
        << "an error status is an answer like any other";
    EXPECT_EQ(state(id), "Watcher 127.0.0.1: triggered " + shortTime() + " after 1 checks.");
    // The redirect costs a second request but belongs to the same check, hence "after 1 checks"
    // above. This is fatal on failure because at(1) needs two entries.
    ASSERT_EQ(http.requests().size(), 2);
    EXPECT_EQ(http.requests().at(1).target, "/gone");
    EXPECT_TRUE(sleeps.isEmpty());
}

TEST_F(UrlWatch, StoppingEndsTheRequestOrTheSleepUnderWay)
{
    http.setScript([](const TestHttpServer::Recorded&) {
        TestHttpServer::Answer silent;
        silent.silent = true;
        return silent;
    });
    const QString waiting = watch({{"url", http.url() + "/slow"}, {"status", 200}});
    // Stopping before the request has reached the server would not test a request under way.
    ASSERT_TRUE(http.waitForRequests(1));
    EXPECT_EQ(text("job_stop", {{"id", waiting}}), "Stopped watcher " + waiting + ".");
    QTest::qWait(600); // twice the request's time-out
    EXPECT_TRUE(sleeps.isEmpty()) << "the request was dropped, so no sleep followed it";
    EXPECT_EQ(state(waiting), "Watcher 127.0.0.1: stopped after 1 checks.");

    http.setScript([](const TestHttpServer::Recorded&) { return TestHttpServer::answer(200, "waiting"); });
    const QString sleeping = watch({{"url", http.url() + "/later"}, {"contains", "ready"}});
    ASSERT_TRUE(sleepsReach(1));
    EXPECT_EQ(text("job_stop", {{"id", sleeping}}), "Stopped watcher " + sleeping + ".");
    // Only the second watch was asleep when stopped; the first was still waiting for its answer.
    EXPECT_EQ(cancelledSleeps, 1);
    wake(); // a late end of the cancelled sleep starts nothing
    QTest::qWait(50);
    // One request from each watch: the late wake-up led to no further check.
    EXPECT_EQ(http.requests().size(), 2);
    EXPECT_EQ(text("job_list", {}), waiting + " watch \"127.0.0.1\": stopped\n" + sleeping + " watch \"127.0.0.1\": stopped");
    EXPECT_TRUE(notifications.posted().isEmpty());
    EXPECT_EQ(failure("job_stop", {{"id", "x"}}), "No job or watcher x.");
}

TEST_F(UrlWatch, ASilentServerTimesOutAndTheWatchGoesOn)
{
    http.setScript([&](const TestHttpServer::Recorded&) {
        TestHttpServer::Answer a = TestHttpServer::answer(200, "ready");
        // Only the first request is left without an answer; the next one gets "ready" and matches.
        a.silent = http.requests().size() == 1;
        return a;
    });
    const QString id = watch({{"url", http.url() + "/"}, {"contains", "ready"}});
    ASSERT_TRUE(sleepsReach(1)) << "the time-out counts as a failed request, which sleeps too";
    EXPECT_EQ(state(id), "Watcher 127.0.0.1: watching after 1 checks.");
    wake();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notifications.posted().isEmpty(); }, kWaitMs));
    EXPECT_EQ(state(id), "Watcher 127.0.0.1: triggered " + shortTime() + " after 2 checks.");

    // A refused port is a failed request too.
    TestHttpServer closed;
    // Starting and then closing a server yields a URL whose port has no listener any more.
    ASSERT_TRUE(closed.start());
    const QString refusedUrl = closed.url() + "/";
    closed.close();
    const QString refused = watch({{"url", refusedUrl}, {"status", 200}});
    // The first sleep belongs to the watch above, so this watch's own is the second.
    ASSERT_TRUE(sleepsReach(2));
    EXPECT_EQ(state(refused), "Watcher 127.0.0.1: watching after 1 checks.");
}

TEST_F(UrlWatch, OnlyTheFirstTwoMillionBytesOfABodyAreRead)
{
    struct Row {
        qsizetype at; // where "ready" begins in a 3,000,000-byte body
        bool matches;
    };
    // "ready" is five bytes long. Starting at the cap minus 5, its last byte is the last one read;
    // one place later the "y" falls outside and the watch must not match.
    for (const Row& row : {Row{JobsPlug::watchBodyCap - 5, true}, Row{JobsPlug::watchBodyCap - 4, false}, Row{2'500'000, false}}) {
        QByteArray body(3'000'000, 'x');
        body.replace(row.at, 5, "ready");
        http.setScript([body](const TestHttpServer::Recorded&) { return TestHttpServer::answer(200, body); });
        notifications.clear();
        // The sleep list is never cleared between rows, so a new sleep shows only against the
        // count from before. A match posts a notification and a miss starts a sleep, and the wait
        // below accepts either.
        const qsizetype before = sleeps.size();
        const QString id = watch({{"url", http.url() + "/big"}, {"contains", "ready"}});
        ASSERT_TRUE(QTest::qWaitFor([&] { return sleeps.size() > before || !notifications.posted().isEmpty(); }, kWaitMs));
        EXPECT_EQ(notifications.posted().size(), row.matches ? 1 : 0) << "ready at " << row.at;
        text("job_stop", {{"id", id}});
    }
}

TEST_F(UrlWatch, ArgumentsAreCheckedAndIntervalsClamped)
{
    struct Refusal {
        QJsonObject args;
        QString text;
    };
    // The scheme is refused in capitals too, and a contains made only of spaces counts as not
    // given.
    const QList<Refusal> refusals{
        {{}, "Missing argument \"url\"."},
        {{{"url", "ftp://x"}, {"status", 200}}, "Not an http(s) URL."},
        {{{"url", "HTTP://x"}, {"status", 200}}, "Not an http(s) URL."},
        {{{"url", "not a url"}, {"status", 200}}, "Not an http(s) URL."},
        {{{"url", http.url()}, {"contains", "   "}}, "Say what to wait for: contains and/or status."},
    };
    for (const Refusal& r : refusals)
        EXPECT_EQ(failure("watch_url", r.args), r.text) << QJsonDocument(r.args).toJson().toStdString();

    // Only prepared and never run, so no watch starts here.
    const Prepared named = test::waitForTask(plug->prepare("watch_url", {{"url", http.url() + "/a"}, {"status", 200}, {"name", " "}}, MCPClient{}));
    EXPECT_EQ(named.title, "Watch ") << "a name given empty stays empty";
    EXPECT_EQ(named.input, http.url() + "/a");
    EXPECT_EQ(named.risk, Risk::Read);
    EXPECT_EQ(named.reason, "Checks a URL");
    EXPECT_FALSE(named.connection.has_value());

    struct Clamp {
        QJsonValue every;
        QJsonValue minutes;
        QString shown;
    };
    // A default QJsonValue is null, so the first row sends nulls and expects the defaults. The
    // others show the limits of 5 to 3600 s and 1 to 1440 min, and that digits in a string are
    // taken as numbers.
    const QList<Clamp> clamps{
        {QJsonValue(), QJsonValue(), "every 30 s for up to 60 min"},
        {0, 0, "every 5 s for up to 1 min"},
        {-10, -10, "every 5 s for up to 1 min"},
        {99999, 99999, "every 3600 s for up to 1440 min"},
        {"45", "90", "every 45 s for up to 90 min"},
    };
    for (const Clamp& c : clamps) {
        QJsonObject args{{"url", http.url() + "/"}, {"contains", "ready"}};
        if (!c.every.isUndefined())
            args.insert("every_seconds", c.every);
        if (!c.minutes.isUndefined())
            args.insert("for_minutes", c.minutes);
        EXPECT_TRUE(text("watch_url", args).contains(c.shown)) << c.shown.toStdString();
    }
    // The plug goes while these watches wait on their requests and sleeps.
}

TEST_F(UrlWatch, ShutdownEndsEveryWatchQuietly)
{
    const QString sleeping = watch({{"url", http.url() + "/"}, {"contains", "ready"}});
    ASSERT_TRUE(sleepsReach(1));
    // Set only after the first watch has gone to sleep, so that the second one hangs in its
    // request and shutdown meets both situations.
    http.setScript([](const TestHttpServer::Recorded&) {
        TestHttpServer::Answer silent;
        silent.silent = true;
        return silent;
    });
    const QString fetching = watch({{"url", http.url() + "/"}, {"contains", "ready"}});
    ASSERT_TRUE(http.waitForRequests(2));
    test::waitForTask(plug->shutdown());
    EXPECT_EQ(cancelledSleeps, 1);
    EXPECT_EQ(state(sleeping), "Watcher 127.0.0.1: stopped after 1 checks.");
    EXPECT_EQ(state(fetching), "Watcher 127.0.0.1: stopped after 1 checks.");
    // Twice the request's time-out: a request that had survived the shutdown would fail by now and
    // add a second sleep.
    QTest::qWait(600);
    EXPECT_EQ(sleeps.size(), 1);
    EXPECT_TRUE(notifications.posted().isEmpty());
}

} // namespace
