// The memory plug: its texts, locks between apps, the file and its loading, and the writer thread.
#include "plugs/servers/MemoryPlug.h"

#include "platform/TimeTexts.h"
#include "support/QtPrint.h"
#include "support/TaskWait.h"
#include "tools/ToolError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace tmk;

// Runs the plug's tools one call at a time against a temporary folder and compares the texts, the
// saved file and the directory listing exactly. A call goes through prepare and then run, and a
// ToolError from either step is turned into its text, so answers and refusals can be checked
// alike. The fixture's clock stands still until a test moves it, which makes ages, lock expiries
// and file names predictable. Notes and locks live in the plug and carry over between calls, so
// the order of calls within a test matters. The last two tests hold back the writer thread to show
// when an answer or a shutdown may finish.
const MCPClient agentA{"Agent-A", {}, {}, MCPClient::Transport::Stdio};
const MCPClient agentB{"Agent-B", {}, {}, MCPClient::Transport::Stdio};
// Differs from agentA in letter case alone; the scripted calls use it to show that a lock's holder
// is matched without regard to case.
const MCPClient agentAUpper{"AGENT-A", {}, {}, MCPClient::Transport::Stdio};

// Zone and locale are fixed here, so the expected time texts don't depend on the machine's
// settings.
Calendar berlin()
{
    return Calendar{QTimeZone("Europe/Berlin"), QLocale(QLocale::English, QLocale::UnitedStates)};
}

class MemoryPlugTest : public ::testing::Test {
protected:
    // Each call builds a new plug on the same folder. The clock lambda captures the fixture and
    // reads the current value of now at each use, so advancing now also moves the time of a plug
    // that already exists. Nothing is loaded here; a test that wants saved state calls loadState
    // itself.
    std::unique_ptr<MemoryPlug> makePlug()
    {
        return std::make_unique<MemoryPlug>(MemoryPlug::Options{folder.path(), [this] { return now; }, berlin()});
    }
    QString call(MemoryPlug& p, const QString& tool, const QJsonObject& args, const MCPClient& client)
    {
        try {
            Prepared prepared = test::waitForTask(p.prepare(tool, args, client));
            return test::waitForTask(prepared.run(ToolContext{client, {}, {}})).result.text;
        } catch (const ToolError& e) {
            return e.description();
        }
    }
    QString call(const QString& tool, const QJsonObject& args = {}, const MCPClient& client = agentA)
    {
        return call(*plug, tool, args, client);
    }
    QString shortTime(const QDateTime& when) { return shortTimeText(when, berlin().zone, berlin().locale); }
    QString path() const { return folder.filePath("memory.json"); }
    // A file that can't be opened reads as "(none)", so a missing file can't be mistaken for an
    // empty one.
    QByteArray fileBytes() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
    }

    // Declaration order matters: makePlug, the initializer of plug, needs folder to exist already.
    // Destruction runs the other way round, so the plug is gone before its clock value and its
    // folder are.
    QTemporaryDir folder;
    // This moment shows up again as 2026-12-23T17:46:50Z in the saved notes and as
    // 20261223T174650Z in the names of files set aside.
    QDateTime now = QDateTime(QDate(2026, 12, 23), QTime(17, 46, 50), Qt::UTC);
    std::unique_ptr<MemoryPlug> plug = makePlug();
};

TEST_F(MemoryPlugTest, ScriptedCallsGiveTheirExactTexts)
{
    const QDateTime start = now;
    struct Step {
        int advanceSeconds;
        QString tool;
        QJsonObject args;
        MCPClient client;
        QString expected; // "%T0" is the short time of start + 30 min, "%T1" of the moment + 1 min
    };
    // The rows share one plug, so each depends on those before it. Keys are trimmed but values are
    // kept as given, and a number as value is stored as empty text. Asking again for a lock one
    // already holds renews it with the new purpose and length. The one-minute lock has run out
    // after the 60 second step, so Agent-B gets it without a release. Locks of 0 or -5 minutes are
    // granted but already expired, so they are neither listed nor held.
    const QList<Step> steps{
        {0, "memory_set", {{"key", "k"}, {"value", "first"}}, agentA, "Saved k."},
        {120, "memory_set", {{"key", " k "}, {"value", " v1 "}}, agentB, "Saved k."},
        {0, "memory_get", {{"key", "k"}}, agentA, " v1 \n\n(saved by Agent-B, just now)"},
        {600, "memory_get", {{"key", "k"}}, agentA, " v1 \n\n(saved by Agent-B, 10m ago)"},
        {0, "memory_set", {{"key", "n"}, {"value", 42}}, agentA, "Saved n."},
        {0, "memory_get", {{"key", "n"}}, agentA, "\n\n(saved by Agent-A, just now)"},
        {0, "memory_get", {{"key", "absent"}}, agentA, "No note named absent."},
        {0, "memory_set", {{"key", "deployment"}, {"value", "x"}}, agentA, "Saved deployment."},
        {0, "memory_set", {{"key", "deploy/last-release"}, {"value", "y"}}, agentB, "Saved deploy/last-release."},
        {0, "memory_list", {{"prefix", "deploy"}}, agentA,
         "deploy/last-release \u2014 Agent-B, just now\ndeployment \u2014 Agent-A, just now"},
        {0, "memory_list", {{"prefix", "zzz"}}, agentA, "No notes."},
        {0, "memory_delete", {{"key", "absent"}}, agentA, "Deleted absent."},
        {0, "lock_list", {}, agentA, "No locks held."},
        {0, "lock_acquire", {{"name", "deploy:prod"}, {"purpose", "shipping"}}, agentA,
         "You hold deploy:prod for 30 minutes. Release it with lock_release when done."},
        {0, "lock_acquire", {{"name", "deploy:prod"}}, agentB, "Busy: deploy:prod is held for \"shipping\" until %T0. Wait or ask the user."},
        {0, "lock_release", {{"name", "deploy:prod"}}, agentB, "deploy:prod is held by another app; only it (or the user) can release it."},
        {0, "lock_acquire", {{"name", "deploy:prod"}}, agentAUpper,
         "You hold deploy:prod for 30 minutes. Release it with lock_release when done."},
        {0, "lock_acquire", {{"name", "deploy:prod"}, {"purpose", "again"}, {"minutes", 1}}, agentA,
         "You hold deploy:prod for 1 minute. Release it with lock_release when done."},
        {0, "lock_acquire", {{"name", "deploy:prod"}}, agentB, "Busy: deploy:prod is held for \"again\" until %T1. Wait or ask the user."},
        {0, "lock_list", {}, agentB, "deploy:prod: again, until %T1"},
        {60, "lock_acquire", {{"name", "deploy:prod"}, {"purpose", ""}, {"minutes", 2000}}, agentB,
         "You hold deploy:prod for 2000 minutes. Release it with lock_release when done."},
        {0, "lock_list", {}, agentB, "deploy:prod: , until %T2000"},
        {0, "lock_release", {{"name", "deploy:prod"}}, agentB, "Released deploy:prod."},
        {0, "lock_release", {{"name", "deploy:prod"}}, agentB, "deploy:prod was not held."},
        {0, "lock_acquire", {{"name", "zero"}, {"minutes", 0}}, agentA, "You hold zero for 0 minutes. Release it with lock_release when done."},
        {0, "lock_acquire", {{"name", "minus"}, {"minutes", -5}}, agentA, "You hold minus for -5 minutes. Release it with lock_release when done."},
        {0, "lock_list", {}, agentA, "No locks held."},
        {0, "lock_release", {{"name", "zero"}}, agentA, "zero was not held."},
        {0, "memory_get", {}, agentA, "Missing argument \"key\"."},
        {0, "memory_set", {{"key", "  "}, {"value", "x"}}, agentA, "Missing argument \"key\"."},
        {0, "lock_acquire", {}, agentA, "Missing argument \"name\"."},
        {0, "x", {}, agentA, "Unknown tool x."},
        {0, "lock_acquire", {{"name", "far"}, {"minutes", 10000000}}, agentA, "\"minutes\" is out of range; use 1 to 1440."},
    };
    for (const Step& step : steps) {
        // The seconds pass before the step's call, not after it.
        now = now.addSecs(step.advanceSeconds);
        QString expected = step.expected;
        // The 2000 minutes count from the moment of this step, 17:59:50 UTC, and end on 25
        // December at 03:19:50 UTC.
        expected.replace("%T2000", shortTime(now.addSecs(2000 * 60)));
        // The first lock is taken after the 120 and 600 second steps, that is 12 minutes past
        // start, and lasts the default 30 minutes: 17:46:50 becomes 18:28:50 UTC. It is counted
        // from start because now moves on in later rows.
        expected.replace("%T0", shortTime(start.addSecs(12 * 60 + 30 * 60)));
        expected.replace("%T1", shortTime(now.addSecs(60)));
        EXPECT_EQ(call(step.tool, step.args, step.client), expected) << step.tool.toStdString() << " " << QJsonDocument(step.args).toJson(QJsonDocument::Compact).toStdString();
    }
}

TEST_F(MemoryPlugTest, AnExpiredLockIsTakenWithoutARelease)
{
    call("lock_acquire", {{"name", "l"}, {"purpose", "p"}, {"minutes", 5}}, agentA);
    // One second short of the five minutes, 299 of 300, the lock still keeps the other app out.
    now = now.addSecs(5 * 60 - 1);
    EXPECT_TRUE(call("lock_acquire", {{"name", "l"}}, agentB).startsWith("Busy: "));
    now = now.addSecs(1); // expiring exactly now counts as expired
    EXPECT_EQ(call("lock_acquire", {{"name", "l"}}, agentB), "You hold l for 30 minutes. Release it with lock_release when done.");
    // A lock taken without a purpose is listed under its holder's name, whereas an empty purpose
    // given on purpose stays empty, as the scripted calls show. The 1800 seconds are the default
    // 30 minutes.
    EXPECT_EQ(call("lock_list", {}, agentA), "l: Agent-B, until " + shortTime(now.addSecs(1800)));
}

TEST_F(MemoryPlugTest, TheFileIsTheSharedEncodingAndLoadsBack)
{
    call("memory_set", {{"key", "deploy/last-release"}, {"value", "v1.2"}}, agentA);
    // Compared byte for byte: compact JSON, members in alphabetical order, slashes escaped, and
    // dates in UTC with whole seconds. Any change of encoding shows up here.
    EXPECT_EQ(fileBytes(),
              QByteArray(R"({"locks":{},"notes":{"deploy\/last-release":{"by":"Agent-A","updatedAt":"2026-12-23T17:46:50Z","value":"v1.2"}}})"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &info), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions: read and write for
    // the owner, nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"memory.json"}) << "nothing set aside without a file";

    auto second = makePlug();
    // A new plug starts empty and is handed the bytes. The read below comes from another client,
    // which shows that notes are shared between apps.
    second->loadState(fileBytes());
    EXPECT_EQ(call(*second, "memory_get", {{"key", "deploy/last-release"}}, agentB), "v1.2\n\n(saved by Agent-A, just now)");

    // With the file gone, the write that follows must create it afresh, and again there is nothing
    // to set aside.
    ASSERT_TRUE(QFile::remove(path()));
    call("memory_delete", {{"key", "absent"}}, agentA);
    EXPECT_TRUE(QFile::exists(path())) << "deleting an absent note still writes the file";
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"memory.json"});
}

TEST_F(MemoryPlugTest, FilesThatDoNotDecodeLoadEmptyAndAreSetAsideBeforeTheFirstSave)
{
    const QByteArray good = R"({"locks":{},"notes":{"k":{"by":"A","updatedAt":"2026-12-23T17:46:50Z","value":"v"}}})";
    struct Case {
        const char* what;
        QByteArray bytes;
        bool loads;
    };
    // One bad note spoils the whole file: a fractional second or a missing by makes everything
    // load as empty. An unknown member is ignored and the notes still load.
    const QList<Case> cases{
        {"not JSON", "{nope", false},
        {"no locks member", R"({"notes":{}})", false},
        {"a fractional date", R"({"locks":{},"notes":{"k":{"by":"A","updatedAt":"2026-12-23T17:46:50.5Z","value":"v"}}})", false},
        {"a note without by", R"({"locks":{},"notes":{"k":{"updatedAt":"2026-12-23T17:46:50Z","value":"v"}}})", false},
        {"an unknown member", R"({"extra":1,"locks":{},"notes":{"k":{"by":"A","updatedAt":"2026-12-23T17:46:50Z","value":"v"}}})", true},
        {"the plain file", good, true},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, so that a copy set aside by one can't be found by the
        // next.
        QTemporaryDir dir;
        {
            // The inner block closes the file, which flushes its bytes to disk before the plug
            // touches the folder.
            QFile file(dir.filePath("memory.json"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.bytes);
        }
        MemoryPlug p(MemoryPlug::Options{dir.path(), [this] { return now; }, berlin()});
        p.loadState(c.bytes);
        EXPECT_EQ(p.state().notes.contains("k"), c.loads) << c.what;
        call(p, "memory_set", {{"key", "new"}, {"value", "n"}}, agentA);
        const QString aside = "memory.json.unreadable-20261223T174650Z";
        QFile setAside(dir.filePath(aside));
        if (c.loads) {
            EXPECT_FALSE(setAside.exists()) << c.what;
        } else {
            ASSERT_TRUE(setAside.open(QIODevice::ReadOnly)) << c.what;
            // The unreadable file must survive byte for byte, since the save has put a new
            // memory.json in its place.
            EXPECT_EQ(setAside.readAll(), c.bytes) << c.what;
        }
        EXPECT_TRUE(p.state().notes.contains("new"));
    }
}

// Without loadState the plug knows nothing of the file's content, so its first save must move the
// existing file away instead of overwriting it.
TEST_F(MemoryPlugTest, AFileTheHubCouldNotReadIsSetAsideToo)
{
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept");
    }
    call("memory_set", {{"key", "k"}, {"value", "v"}}, agentA); // loadState never called
    QFile aside(folder.filePath("memory.json.unreadable-20261223T174650Z"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), "kept");
}

TEST_F(MemoryPlugTest, ASetAnswersAfterItsWriteWhileTheMainThreadRuns)
{
    // From here on the write can't finish until the timer's fifth tick, after about 50 ms, lets
    // the writer go. The timer fires only if the main thread handles events while the call waits;
    // a call that blocked the thread would never return.
    plug->holdWriterForTesting(true);
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks == 5) {
            EXPECT_FALSE(QFile::exists(path())) << "held writer, nothing on disk";
            plug->holdWriterForTesting(false);
        }
    });
    timer.start();
    EXPECT_EQ(call("memory_set", {{"key", "k"}, {"value", "v"}}, agentA), "Saved k.");
    EXPECT_GE(ticks, 5) << "the main thread kept running while the write waited";
    // No further waiting is needed: once the answer has come, the file is already written.
    EXPECT_TRUE(fileBytes().contains("\"k\""));
}

TEST_F(MemoryPlugTest, ShutdownWaitsForTheLastWrite)
{
    plug->holdWriterForTesting(true);
    Prepared prepared = test::waitForTask(plug->prepare("memory_set", {{"key", "k"}, {"value", "v"}}, agentA));
    // The task is started but not awaited, so its write is still outstanding when shutdown begins.
    QCoro::Task<RunOutput> pending = prepared.run(ToolContext{agentA, {}, {}});
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFile::exists(path()));
    // Releases the writer while shutdown is being awaited. A shutdown that didn't wait for the
    // write would return before the file exists.
    QTimer::singleShot(20, [this] { plug->holdWriterForTesting(false); });
    test::waitForTask(plug->shutdown());
    EXPECT_TRUE(QFile::exists(path()));
    // The call that was under way still gets its normal answer after the shutdown.
    EXPECT_EQ(test::waitForTask(std::move(pending)).result.text, "Saved k.");
}

} // namespace
