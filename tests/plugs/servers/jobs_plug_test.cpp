// Background jobs on a real sshd: start, status, output, stop, notifications and quit.
#include "SshWorld.h"

#include "activity/ActivityLog.h"
#include "hub/Hub.h"
#include "plugs/servers/JobsPlug.h"
#include "plugs/servers/MemoryPlug.h"
#include "support/FakeNotifications.h"
#include "support/HubFakes.h"
#include "support/MemoryUndoRecords.h"
#include "support/TestHttpServer.h"
#include "tools/ActivityFrames.h"
#include "tools/ToolError.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {

using namespace tmk;
using namespace tmk::test;

// The upper limit for waits on real ssh processes. The waits end as soon as their condition holds,
// so a large value costs time only when a test fails.
constexpr int kWaitMs = 30000;

class JobsPlugTest : public SshWorld {
protected:
    void SetUp() override
    {
        SshWorld::SetUp();
        ActivityFrames::setShared(&frames);
        // cap is copied here, so changing the member in a test body has no effect on this plug. A
        // test that needs another cap builds its own plug.
        JobsPlug::Options options{&notifications, {}, cap};
        options.sleep = [](std::chrono::seconds, std::function<void()>) { return std::function<void()>([] {}); }; // never ends
        plug = std::make_unique<JobsPlug>(*store, std::move(options));
    }
    void TearDown() override
    {
        // The plug refers to the store that the base class tears down, so it goes first.
        plug.reset();
        ActivityFrames::setShared(nullptr);
        SshWorld::TearDown();
    }

    // Each call of a test runs under the same eventID, so live output from several jobs lands in
    // one event. Errors thrown while preparing or running reach the caller.
    RunOutput call(const QString& tool, const QJsonObject& args)
    {
        const Prepared p = waitForTask(plug->prepare(tool, args, MCPClient{}));
        ToolContext context;
        context.eventID = eventID;
        return waitForTask(p.run(context));
    }
    QString text(const QString& tool, const QJsonObject& args) { return call(tool, args).result.text; }
    // A call that succeeds returns its reply behind "no error: ", so a failed comparison shows
    // what came back. Only ToolError is caught.
    QString failure(const QString& tool, const QJsonObject& args)
    {
        try {
            return "no error: " + text(tool, args);
        } catch (const ToolError& e) {
            return e.description();
        }
    }
    // Starts a job on demo-box and returns its id.
    QString start(const QString& command, std::optional<QString> name = std::nullopt)
    {
        QJsonObject args{{"target", "demo-box"}, {"command", command}};
        if (name)
            args.insert("name", *name);
        const QString reply = text("job_start", args);
        // The \1 demands that the id in the hint equals the one in the first sentence. Without a
        // match the returned id is empty and the test goes on, with the failure recorded.
        const QRegularExpressionMatch m = QRegularExpression("^Started job ([0-9a-f]{8}) on demo-box\\. Check it with job_status id \\1\\.$").match(reply);
        EXPECT_TRUE(m.hasMatch()) << reply.toStdString();
        return m.captured(1);
    }
    bool finished(const QString& id)
    {
        // qWaitFor handles events between the polls, which lets the job's output and end be
        // processed in this process. A missing running field would also read as false and count as
        // finished.
        return QTest::qWaitFor([&] { return !call("job_status", {{"id", id}}).result.structured->value("running").toBool(); }, kWaitMs);
    }
    QStringList framesOfEvent()
    {
        // Delivers what is still queued before the log is read.
        QCoreApplication::processEvents();
        QStringList out;
        const QString prefix = "appendFrame " + eventID.toString(QUuid::WithoutBraces) + " ";
        for (const QString& line : log.texts())
            if (line.startsWith(prefix))
                out << line.mid(prefix.size());
        return out;
    }
    // The ssh children of this process still running.
    QList<pid_t> sshChildPids()
    {
        QList<pid_t> pids;
        // Entries without a readable stat file are skipped, and those that are not processes never
        // match the checks below.
        for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
            QFile stat("/proc/" + pid + "/stat");
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QString line = QString::fromUtf8(stat.readAll());
            // The program name stands in parentheses and may hold spaces, so the split starts
            // after the last one. From "4242 (ssh) S 4100 ..." it gets S, the state, and 4100, the
            // parent. State Z has already ended and only waits to be collected, so it doesn't
            // count.
            const QStringList after = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (line.contains("(ssh)") && after.value(1).toInt() == getpid() && after.value(0) != "Z")
                pids << pid_t(pid.toInt());
        }
        return pids;
    }
    int sshChildren() { return int(sshChildPids().size()); }

    qsizetype cap = 2'000'000;
    // Members are destroyed in reverse order: the plug goes before the notifications and frames it
    // uses, and frames before the log it writes to.
    FakeNotifications notifications;
    CallLog log;
    FakeActivityFrames frames{log};
    QUuid eventID = QUuid::createUuid();
    std::unique_ptr<JobsPlug> plug;
};

TEST_F(JobsPlugTest, AJobRunsReportsItsOutputAndPostsItsEnd)
{
    // The call lacks both a known server and a command, so the sentence shows which one is checked
    // first.
    EXPECT_TRUE(failure("job_start", {{"target", "demo-box"}}).startsWith("There is no SSH connection in Tandemark yet."))
        << "the target is looked up before the command";
    server("demo-box");
    // The pause leaves time to see the job while it runs.
    const QString command = "echo one; sleep 1; echo two";
    const QString id = start(command);
    const RunOutput running = call("job_status", {{"id", id}});
    // Only the start is compared, as the elapsed time and the output so far vary.
    EXPECT_TRUE(running.result.text.startsWith("Job " + id + " \"" + command + "\" on demo-box: running for ")) << running.result.text.toStdString();
    // The field must be there and be null; a missing field would give an undefined value, which is
    // not equal to null.
    EXPECT_EQ(running.result.structured->value("exitCode"), QJsonValue(QJsonValue::Null));
    ASSERT_TRUE(finished(id));
    const RunOutput done = call("job_status", {{"id", id}});
    EXPECT_EQ(done.result.text, "Job " + id + " \"" + command + "\" on demo-box: finished with exit 0\none\ntwo\n");
    EXPECT_EQ(*done.result.structured, (QJsonObject{{"exitCode", 0}, {"running", false}}));
    // A job without a name is announced by its command.
    EXPECT_EQ(notifications.posted(), (QList<FakeNotifications::Posted>{{"Job finished: " + command, "On demo-box, exit 0."}}));
    // The pieces are joined because the output may arrive split anywhere.
    EXPECT_EQ(framesOfEvent().join(""), "one\ntwo\n");

    notifications.clear();
    const QString failed = start("echo bad; exit 3", QString("deploy"));
    ASSERT_TRUE(finished(failed));
    EXPECT_EQ(text("job_status", {{"id", failed}}), "Job " + failed + " \"deploy\" on demo-box: finished with exit 3\nbad\n");
    EXPECT_EQ(notifications.posted(), (QList<FakeNotifications::Posted>{{"Job failed: deploy", "On demo-box, exit 3."}}));
}

TEST_F(JobsPlugTest, NamesListsAndStops)
{
    server("demo-box");
    const QString fifty = "echo 123456789012345678901234567890123456789012345";
    // Fifty characters, so that the shortening to 40 in the list below is visible.
    ASSERT_EQ(fifty.size(), 50);
    const QString first = start(fifty);
    ASSERT_TRUE(finished(first));
    TestHttpServer http;
    ASSERT_TRUE(http.start());
    const QString watchReply = text("watch_url", {{"url", http.url() + "/"}, {"contains", "ready"}, {"name", "site"}});
    // The id is the eight characters after "(id ", which is itself four long.
    const QString watch = watchReply.mid(watchReply.indexOf("(id ") + 4, 8);
    // A name of blanks is kept as an empty name and does not fall back to the command.
    const QString unnamed = start("true", QString("  "));
    ASSERT_TRUE(finished(unnamed));
    EXPECT_EQ(text("job_status", {{"id", unnamed}}), "Job " + unnamed + " \"\" on demo-box: finished with exit 0\n")
        << "no output still ends the first line";
    QTest::qWait(5); // the two start times differ
    const QString sleeper = start("echo up; sleep 60", QString("nap"));
    // Jobs come first, newest at the top, and watches after them: the watch is listed last
    // although it was started before two of the jobs.
    EXPECT_EQ(text("job_list", {}), sleeper + " job \"nap\" on demo-box: running\n" + unnamed + " job \"\" on demo-box: exit 0\n" + first
                                        + " job \"" + fifty.left(40) + "\" on demo-box: exit 0\n" + watch + " watch \"site\": watching");

    notifications.clear();
    // Once the remote command runs, ssh is in its session and ends with 255 on SIGTERM.
    ASSERT_TRUE(QTest::qWaitFor([&] { return text("job_status", {{"id", sleeper}}).endsWith("\nup\n"); }, kWaitMs));
    // The reply only says that stopping has begun, so the end has to be waited for.
    EXPECT_EQ(text("job_stop", {{"id", sleeper}}), "Stopping job " + sleeper + ".");
    ASSERT_TRUE(finished(sleeper));
    EXPECT_TRUE(text("job_status", {{"id", sleeper}}).contains("finished with exit 255"));
    EXPECT_EQ(notifications.posted(), (QList<FakeNotifications::Posted>{{"Job failed: nap", "On demo-box, exit 255."}}));
    // Stopping a job that has already ended gives the same reply and no error.
    EXPECT_EQ(text("job_stop", {{"id", sleeper}}), "Stopping job " + sleeper + ".");
    EXPECT_EQ(failure("job_stop", {{"id", "x"}}), "No job or watcher x.");
    EXPECT_EQ(failure("job_status", {{"id", "x"}}), "No job x.");
    EXPECT_EQ(failure("job_status", {}), "Missing argument \"id\".");
    EXPECT_EQ(failure("job_nope", {}), "Unknown tool job_nope.");
}

TEST_F(JobsPlugTest, OutputKeepsItsNewestPartAndWholeCharacters)
{
    server("demo-box");
    // Makes 3,000,003 characters, more than the cap of 2,000,000, so the front has to be dropped
    // while END survives.
    const QString big = start("printf '%3000000s' | tr ' ' x; printf 'END'");
    ASSERT_TRUE(finished(big));
    struct Row {
        std::optional<int> tail;
        qsizetype characters;
    };
    // Without a tail the reply has 4,000 characters. A tail of 50 is raised to 100, and one of
    // 1,000,000 is lowered to 100,000.
    for (const Row& row : {Row{std::nullopt, 4000}, Row{50, 100}, Row{1000000, 100000}}) {
        QJsonObject args{{"id", big}};
        if (row.tail)
            args.insert("tail", *row.tail);
        const QString reply = text("job_status", args);
        const QString output = reply.mid(reply.indexOf('\n') + 1);
        EXPECT_EQ(output.size(), row.characters);
        EXPECT_TRUE(output.endsWith("xxxEND"));
    }

    // The two bytes of é are sent 0.3 seconds apart. Decoding each piece by itself would give two
    // replacement characters, so the first byte has to wait for the second.
    const QString split = start("printf '\\303'; sleep 0.3; printf '\\251\\n'");
    ASSERT_TRUE(finished(split));
    const QString reply = text("job_status", {{"id", split}});
    EXPECT_TRUE(reply.endsWith("\n\u00e9\n")) << reply.toStdString();
}

TEST_F(JobsPlugTest, ACappedJobKeepsTheNewestCharacters)
{
    // Replaces the plug from SetUp before any job exists, to get a cap of 1,000.
    plug = std::make_unique<JobsPlug>(*store, JobsPlug::Options{&notifications, {}, 1000});
    server("demo-box");
    // 3,000 characters in three blocks, of which only the last block fits the cap. The tail asked
    // for below is far larger, so it is the cap that limits the reply.
    const QString id = start("printf '%1000s' | tr ' ' a; printf '%1000s' | tr ' ' b; printf '%1000s' | tr ' ' c");
    ASSERT_TRUE(finished(id));
    const QString reply = text("job_status", {{"id", id}, {"tail", 100000}});
    EXPECT_EQ(reply.mid(reply.indexOf('\n') + 1), QString(1000, 'c'));

    // Six code units: the accent is one of its own after the e, so the last three would begin with
    // a bare accent.
    QString text = "ab" + QString::fromUtf8("e\u0301") + "cd";
    JobsPlug::trimFront(text, 3); // the cut would split e and its accent: the whole character goes
    EXPECT_EQ(text, "cd");
}

TEST_F(JobsPlugTest, AServerWithoutItsKeyFinishesTheJobAtOnce)
{
    Connection c = server("demo-box", 0, AuthMethod::VaultKey);
    c.keyID = QUuid::createUuid(); // nothing in the keyring under it
    store->upsertConnection(c);
    // The start itself fails, yet the job stays in the list with exit -1. No notification is
    // posted, as the caller has already got the error.
    const QString error = failure("job_start", {{"target", "demo-box"}, {"command", "true"}});
    EXPECT_FALSE(error.startsWith("no error")) << error.toStdString();
    const QString listed = text("job_list", {});
    EXPECT_TRUE(listed.endsWith("on demo-box: exit -1")) << listed.toStdString();
    EXPECT_TRUE(notifications.posted().isEmpty());
}

TEST_F(JobsPlugTest, ShutdownEndsRunningJobsQuietly)
{
    server("demo-box");
    const QString id = start("sleep 60");
    // Waits until ssh is there; otherwise the count of zero after the shutdown would prove
    // nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sshChildren() == 1; }, kWaitMs));
    waitForTask(plug->shutdown());
    EXPECT_EQ(sshChildren(), 0);
    // The plug still answers after its shutdown, and the job is no longer marked as running.
    EXPECT_FALSE(call("job_status", {{"id", id}}).result.structured->value("running").toBool());
    // Gives a queued notification the chance to show up before the check that there is none.
    QCoreApplication::processEvents();
    EXPECT_TRUE(notifications.posted().isEmpty());
}

TEST_F(JobsPlugTest, HubShutdownEndsJobsAndWatchesAndWaitsForTheMemoryWrite)
{
    server("demo-box");
    CallLog hubLog;
    FakeApprovals approvals{hubLog};
    MemoryUndoRecords undo;
    ActivityLog activity(ActivityLog::Options{folder.path() + "/Activity", {}, QTimeZone::utc()});
    TestHttpServer http([](const TestHttpServer::Recorded&) {
        TestHttpServer::Answer silent;
        silent.silent = true;
        return silent;
    });
    ASSERT_TRUE(http.start());
    const QString memoryFolder = folder.path() + "/memory";
    ASSERT_TRUE(QDir().mkpath(memoryFolder));
    // Borrowed pointers, set by the factory below. The hub owns the plugs, so these are valid only
    // as long as it lives.
    JobsPlug* jobs = nullptr;
    MemoryPlug* memory = nullptr;
    Hub::Options options;
    options.store = store.get();
    options.approvals = &approvals;
    options.activity = &activity;
    options.undoRecords = &undo;
    options.notifier = &notifications;
    // Drops the callback, so nothing the hub puts on this timer ever fires in the test.
    options.startTimer = [](std::chrono::milliseconds, std::function<void()>) {};
    options.plugFactory = [&](const QString& id, Store& s) -> std::unique_ptr<Plug> {
        if (id == "jobs") {
            auto made = std::make_unique<JobsPlug>(s, JobsPlug::Options{&notifications, {}, cap});
            jobs = made.get();
            return made;
        }
        if (id == "memory") {
            auto made = std::make_unique<MemoryPlug>(MemoryPlug::Options{memoryFolder, {}, Calendar{}});
            memory = made.get();
            return made;
        }
        return std::make_unique<FakePlug>(id, QList<ToolSpec>{});
    };
    auto hub = std::make_unique<Hub>(std::move(options));
    QCoreApplication::processEvents();
    ASSERT_TRUE(jobs && memory);

    // Goes straight to the plug and not through the hub's own call path. The fixture's call()
    // can't be used, as it is bound to the fixture's plug.
    auto run = [](Plug* plug, const QString& tool, const QJsonObject& args) {
        const Prepared p = waitForTask(plug->prepare(tool, args, MCPClient{}));
        return waitForTask(p.run(ToolContext{}));
    };
    const QString started = run(jobs, "job_start", {{"target", "demo-box"}, {"command", "echo up; sleep 60"}}).result.text;
    const QString id = started.mid(QStringLiteral("Started job ").size(), 8);
    // Once "up" has arrived, the command is running on the server and its ssh child exists to be
    // listed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return run(jobs, "job_status", {{"id", id}}).result.text.endsWith("\nup\n"); }, kWaitMs));
    const QList<pid_t> ssh = sshChildPids();
    ASSERT_EQ(ssh.size(), 1);
    run(jobs, "watch_url", {{"url", http.url() + "/"}, {"status", 200}});
    // The quit must meet a watch that has already sent its request.
    ASSERT_TRUE(http.waitForRequests(1));

    // Holds the write back, so the quit starts with one unfinished. It has to be let go again
    // below, or the quit would never end.
    memory->holdWriterForTesting(true);
    const Prepared set = waitForTask(memory->prepare("memory_set", {{"key", "k"}, {"value", "v"}}, MCPClient{}));
    // The task starts running at once and stops at the held write; it is waited for only after the
    // quit.
    QCoro::Task<RunOutput> pending = set.run(ToolContext{});
    QCoreApplication::processEvents();
    const QString file = memoryFolder + "/memory.json";
    ASSERT_FALSE(QFile::exists(file));

    bool done = false;
    // The hub and the flag are parameters and not captures, because a coroutine doesn't keep the
    // captures of its lambda alive. Both are references to locals that outlast the task.
    auto shutDown = [](Hub& h, bool& flag) -> QCoro::Task<> {
        co_await h.shutdown();
        flag = true;
    };
    QCoro::Task<> quitting = shutDown(*hub, done);
    // Handles events for a while, so a quit that did not wait for the write would have time to
    // finish.
    QTest::qWait(100);
    EXPECT_FALSE(done) << "the held write keeps the quit waiting";
    memory->holdWriterForTesting(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kWaitMs));
    EXPECT_TRUE(QFile::exists(file)) << "the write landed before the quit finished";
    // The call that was waiting still gets its normal reply.
    EXPECT_EQ(waitForTask(std::move(pending)).result.text, "Saved k.");
    // Looks for the process noted before the quit, so the check is about that very ssh.
    for (const pid_t pid : ssh)
        EXPECT_FALSE(sshChildPids().contains(pid)) << "ssh " << pid << " outlived the quit";
    // Leaves time for a repeated request or a late notification, which the next two checks would
    // catch.
    QTest::qWait(50);
    EXPECT_EQ(http.requests().size(), 1);
    EXPECT_TRUE(notifications.posted().isEmpty());
    // The list can still be read after the shutdown; its last line is the watch, now stopped.
    EXPECT_TRUE(run(jobs, "job_list", {}).result.text.endsWith(": stopped"));
    // Destroys the plugs along with the hub while the store, log and servers they use still exist.
    // jobs and memory must not be used after this.
    hub.reset();
}

} // namespace
