/*
 * Checks that stops, crashes and restarts leave no process of a child's group behind. Processes
 * are found through tagged(), which looks for the test's tag and so still works when the client
 * that started them is gone. The ChildLifecycle tests drive one client directly, and one of them
 * kills a second copy of this test program that plays the app. The ProxyLifecycle tests go through
 * ProxyPlug, with servers saved in a store and group records kept in a file. Tests wait until the
 * expected number of tagged processes runs before they end anything, since an empty list would
 * otherwise prove nothing.
 */
#include "plugs/content/ChildProcessGroup.h"
#include "plugs/content/ProxyPlug.h"

#include "ChildFixture.h"
#include "platform/ProcessRunner.h"
#include "state/StoreFixture.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSaveFile>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include <unistd.h>

using namespace tmk;
using tmk::test::await;
using tmk::test::awaitVoid;

namespace {

class ChildLifecycle : public test::ChildFixture {
protected:
    // Waits by tag instead of asking a client, because the client may have died with the process
    // that held it.
    bool noneTagged(int ms = 10000)
    {
        return QTest::qWaitFor([&] { return tagged().isEmpty(); }, ms);
    }
};

TEST_F(ChildLifecycle, AStopEndsTheWholeGroup)
{
    const ProxyServer s = server("Child", {"--grandchild"});
    MCPChildClient client(s, s.env);
    ASSERT_EQ(awaitVoid(client.start()), QString());
    // A stop sent before the grandchild exists would test only the leader, so both processes must
    // be seen first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tagged().size() == 2; }, 10000)) << "the child and its grandchild";
    client.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !client.groupAlive(); }, 10000));
    // Read at once, without another wait: when groupAlive() turns false, the processes must
    // already be gone.
    EXPECT_EQ(tagged(), QList<qint64>());
}

TEST_F(ChildLifecycle, MembersThatIgnoreSigtermGetSigkill)
{
    const ProxyServer s = server("Child", {"--grandchild", "--ignore-term"});
    MCPChildClient client(s, s.env);
    ASSERT_EQ(awaitVoid(client.start()), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return tagged().size() == 2; }, 10000));
    client.stop();
    // Members that ignore SIGTERM can disappear within these 10 s only if the client goes on to
    // SIGKILL.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !client.groupAlive(); }, 10000));
    EXPECT_EQ(tagged(), QList<qint64>());
}

TEST_F(ChildLifecycle, AChildThatAbortsTakesItsGrandchildAlong)
{
    const ProxyServer s = server("Child", {"--grandchild", "--abort-after", "tools/call"});
    MCPChildClient client(s, s.env);
    ASSERT_EQ(awaitVoid(client.start()), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return tagged().size() == 2; }, 10000));
    // The call makes the leader abort, and stop() is never called. The grandchild does not die
    // with its parent by itself, so the client has to end the rest of the group when it sees the
    // leader go.
    const auto outcome = await(client.callTool("echo", {{"message", "x"}}));
    EXPECT_TRUE(outcome.error.startsWith("Child stopped. ")) << outcome.error.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !client.groupAlive(); }, 10000));
    EXPECT_EQ(tagged(), QList<qint64>());
}

// Not run by itself: the test below runs it in a process of its own that stands in for the app.
// It starts a child with a grandchild through the client, records the group, and waits on its
// input, which ends only when the test does.
TEST_F(ChildLifecycle, DISABLED_StandInForTheApp)
{
    const QString recordFile = qEnvironmentVariable("TMK_STAND_IN_RECORD");
    // Fails at once when the test is run by hand without these variables, instead of waiting on
    // the input.
    ASSERT_FALSE(recordFile.isEmpty());
    // Takes over the tag of the waiting test before any child starts, so that the processes
    // started here show up in that test's tagged().
    tag = qEnvironmentVariable("TMK_STAND_IN_TAG");
    const ProxyServer s = server("Child", {"--grandchild", "--linger"});
    MCPChildClient client(s, s.env);
    ASSERT_EQ(awaitVoid(client.start()), QString());
    ASSERT_TRUE(client.group() && client.group()->record());
    // QSaveFile writes to a temporary file and renames it on commit(). The other test polls for
    // the file's existence, so it never reads half a record.
    QSaveFile file(recordFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(client.group()->record()->toJson()).toJson());
    ASSERT_TRUE(file.commit());
    while (std::fgetc(stdin) != EOF) {
    }
}

TEST_F(ChildLifecycle, AnAppKilledWithSigkillTakesItsChildAlong)
{
    const QString recordFile = dir.filePath("record.json");
    QProcess app;
    app.setProgram(QCoreApplication::applicationFilePath());
    app.setArguments({"--gtest_also_run_disabled_tests", "--gtest_filter=ChildLifecycle.DISABLED_StandInForTheApp"});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMK_STAND_IN_RECORD", recordFile);
    environment.insert("TMK_STAND_IN_TAG", tag);
    environment.insert("TMPDIR", dir.path()); // what a killed process leaves goes with this test
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start();
    ASSERT_TRUE(app.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(recordFile) || app.state() != QProcess::Running; }, 20000));
    QFile file(recordFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << app.readAll().toStdString();
    const std::optional<ChildProcessGroup::Record> record =
        ChildProcessGroup::Record::fromJson(QJsonDocument::fromJson(file.readAll()).object());
    ASSERT_TRUE(record);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tagged().size() == 2; }, 10000)) << "the child and its grandchild";
    const qint64 leader = record->groupID;
    // Makes sure the leader is listed now. Otherwise its absence after the kill would pass without
    // any process having ended.
    ASSERT_TRUE(tagged().contains(leader));

    ::kill(pid_t(app.processId()), SIGKILL);
    ASSERT_TRUE(app.waitForFinished(10000));
    // SIGKILL lets the app run no more code, so the child's end cannot come from stop() or a
    // destructor.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tagged().contains(leader); }, 10000))
        << "the child outlived the app that started it";
    // The grandchild stays in the group; the record the next start reads ends it.
    ChildProcessGroup::killLeftover(*record);
    EXPECT_TRUE(noneTagged());
}

// Joins two fixtures: the base class provides the store the plug reads its servers from, and the
// child member provides the driver program and the tag.
class ProxyLifecycle : public test::StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        open();
    }
    ProxyPlug::Options options() const
    {
        ProxyPlug::Options o;
        o.store = store.get();
        o.childrenFile = children.filePath("proxy-children.json");
        return o;
    }
    // Saves the server in the store. This has to happen before the plug's restart(), which
    // launches what the store lists.
    ProxyServer addServer(const QString& name, QStringList arguments)
    {
        ProxyServer s = child.server(name, std::move(arguments));
        store->updateProxyServers([&](QList<ProxyServer>& list) { list.append(s); });
        return s;
    }
    // A gtest fixture is abstract until it has a TestBody(), so the empty one allows its use as a
    // plain member. gtest does not call SetUp() or TearDown() on it; only its constructor and
    // destructor run.
    struct Child : test::ChildFixture {
        void TestBody() override {}
    } child;
    QTemporaryDir children;
};

TEST_F(ProxyLifecycle, RestartingOneServerEndsTheOldGroupFirst)
{
    const ProxyServer s = addServer("Child", {"--grandchild"});
    ProxyPlug plug(options());
    EXPECT_EQ(awaitVoid(plug.restart()), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return child.tagged().size() == 2; }, 10000));
    const QList<qint64> before = child.tagged();

    EXPECT_EQ(awaitVoid(plug.restartServer(s.id)), QString());
    // Read without a wait: when restartServer() finishes, the old processes must be gone and both
    // new ones running. An old process still alive would be in both lists.
    const QList<qint64> after = child.tagged();
    for (qint64 pid : before)
        EXPECT_FALSE(after.contains(pid)) << "an old process still ran when the new one had started";
    EXPECT_EQ(after.size(), 2);
    EXPECT_EQ(awaitVoid(plug.shutdown()), QString());
    EXPECT_EQ(child.tagged(), QList<qint64>());
}

TEST_F(ProxyLifecycle, ShutdownFinishesOnlyOnceEveryGroupHasEnded)
{
    addServer("One", {"--grandchild", "--ignore-term"});
    addServer("Two", {"--grandchild"});
    ProxyPlug plug(options());
    EXPECT_EQ(awaitVoid(plug.restart()), QString());
    // Two servers with a child and a grandchild each make four processes. The group that ignores
    // SIGTERM takes longer to end, and shutdown() must wait for it too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return child.tagged().size() == 4; }, 10000));
    EXPECT_EQ(awaitVoid(plug.shutdown()), QString());
    EXPECT_EQ(child.tagged(), QList<qint64>()) << "shutdown came back while members still ran";
}

// A group a crashed run left: its leader is gone and a grandchild ignoring SIGTERM remains.
TEST_F(ProxyLifecycle, ANewStartEndsTheGroupsACrashLeft)
{
    // Started directly and not through a plug, so the plug created below can know of this group
    // only from the records file.
    QProcess leader;
    leader.setProgram(test::ChildFixture::driver());
    leader.setArguments({"--grandchild", "--ignore-term"});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMK_TEST_TAG", child.tag);
    leader.setProcessEnvironment(environment);
    // Runs in the new process before the program is loaded. setsid() makes it the leader of its
    // own group, so its process id is also the group id.
    leader.setChildProcessModifier([] { ::setsid(); });
    leader.start();
    ASSERT_TRUE(leader.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return child.tagged().size() == 2; }, 10000));
    const qint64 group = leader.processId();
    // Must be read before the kill, because the entry in /proc goes away with the process.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(group));
    ASSERT_TRUE(stat.open(QIODevice::ReadOnly));
    const QByteArray text = stat.readAll();
    // The program name stands in parentheses and may itself contain spaces or a ")", so the fields
    // are counted from the last ")". Skipping ") " leads to field 3, and index 19 from there is
    // field 22 (3 + 19), the start time.
    const qint64 startTime = text.mid(text.lastIndexOf(')') + 2).split(' ').at(19).toLongLong();
    ::kill(pid_t(group), SIGKILL);
    ASSERT_TRUE(leader.waitForFinished(10000));
    ASSERT_EQ(child.tagged().size(), 1) << "the grandchild is left, in the leader's group";

    // A second record names a live process of another group with the wrong start time: it is
    // not ours, so it is never signalled.
    QProcess stranger;
    stranger.setChildProcessModifier([] { ::setsid(); });
    stranger.start("/bin/sleep", {"30"});
    ASSERT_TRUE(stranger.waitForStarted(10000));

    QJsonArray records;
    // The process id and the boot id are right and only the start time, 1, is wrong, so that one
    // field has to protect the process.
    records.append(ChildProcessGroup::Record{stranger.processId(), 1, ChildProcessGroup::bootID()}.toJson());
    records.append(ChildProcessGroup::Record{group, startTime, ChildProcessGroup::bootID()}.toJson());
    QSaveFile file(options().childrenFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(records).toJson());
    ASSERT_TRUE(file.commit());

    // Creating the plug is enough to end the leftover group; restart() is never called.
    ProxyPlug plug(options());
    EXPECT_TRUE(QTest::qWaitFor([&] { return child.tagged().isEmpty(); }, 10000));
    EXPECT_EQ(stranger.state(), QProcess::Running) << "a group that is not provably ours was signalled";
    stranger.kill();
    stranger.waitForFinished(10000);
}

} // namespace

namespace {

// npx runs the reference server as npx -> sh -> node; a stop reaches all of them.
TEST_F(ProxyLifecycle, AServerStartedThroughNpxLeavesNothingBehind)
{
    const QString sdk = QStringLiteral(TMK_SOURCE_DIR "/tests/e2e/sdk");
    const QString bin = sdk + "/node_modules/.bin";
    ASSERT_TRUE(QFile::exists(bin + "/mcp-server-everything")) << "scripts/deps installs the reference server";
    ProxyServer s = child.server("Everything", {});
    s.command = "npx";
    // npx finds local programs under its prefix, not in PATH.
    s.args = QStringList{"--prefix", sdk, "--no-install", "mcp-server-everything", "stdio"};
    s.env.insert("PATH", bin + ":" + ProcessRunner::searchPath());
    store->updateProxyServers([&](QList<ProxyServer>& list) { list.append(s); });

    ProxyPlug plug(options());
    EXPECT_EQ(awaitVoid(plug.restart()), QString());
    EXPECT_FALSE(plug.tools().isEmpty()) << plug.errors().value(s.id).toStdString();
    // Only a lower bound, as the length of the chain is not what is tested. It proves that the tag
    // reaches these processes, without which the empty list at the end would mean nothing.
    EXPECT_GE(child.tagged().size(), 1);
    EXPECT_EQ(awaitVoid(plug.shutdown()), QString());
    EXPECT_EQ(child.tagged(), QList<qint64>()) << "a process of the npx chain outlived the stop";
}

} // namespace
