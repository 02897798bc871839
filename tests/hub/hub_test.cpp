/*
 * Runs one hub at a time over a real Store, with the other neighbours faked, and judges it mainly
 * by what the fakes write into one shared CallLog. Because the fakes log to the same place, the
 * order of calls across plugs, pools, tunnels and timer can be compared as a plain list of texts.
 * A test takes options(), builds a hub from them directly or through makeHub(), then drives it
 * with the event loop, the fake timer or a coroutine. Held futures and a held plug shutdown stop
 * the hub halfway, so a test can see what has not happened yet. The constructor queues a proxy
 * restart, so tests with a fake proxy mostly wait for that log text before they look further or
 * end.
 */
#include "support/HubFakes.h"

#include "hub/Hub.h"
#include "hub/HubOverview.h"
#include "tools/ProxyControl.h"
#include "state/Store.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using tmk::ClientSettings;
using tmk::MCPClient;
using tmk::MCPServerHost;
using tmk::MCPToolResult;
using tmk::Plug;
using tmk::ProxyControl;
using tmk::Store;
using tmk::ToolSpec;
using tmk::test::CallLog;

namespace {

// The expected hub order, compared as a whole list, so a plug that is added, dropped or moved
// fails the tests. The proxy sits at index 11, which ExtraPlugsComeAfterTheTwelve relies on.
const QStringList builtInOrder{"data", "servers", "cache", "search", "storage", "web",
                               "files", "network", "devops", "jobs", "memory", "proxy"};

// A real Store in a temporary data folder, and recording fakes for every other neighbour.
class Hub : public ::testing::Test {
protected:
    // Reads folder.path(), so folder has to be declared before store: members are initialised in
    // declaration order, whatever the order written here.
    Hub()
        : store(Store::Options{folder.path(), {}, nullptr, [] { return std::optional<bool>(false); }, {}, nullptr})
    {
    }

    // The options carry pointers to the fixture's own members, so a hub built from them must not
    // be used after the fixture is gone. Each call gives a fresh set that a test may alter before
    // it builds its hub.
    tmk::Hub::Options options()
    {
        tmk::Hub::Options o;
        o.store = &store;
        o.plugFactory = plugs.factory();
        o.approvals = &approvals;
        o.sqlPool = &sql;
        o.redisPool = &redis;
        o.tunnels = &tunnels;
        o.startTimer = timer.starter();
        return o;
    }

    // Lets the queued restart run, so the hub is quiet before the test looks.
    std::unique_ptr<tmk::Hub> makeHub()
    {
        // The wait below uses EXPECT, not ASSERT, because a fatal gtest assertion needs a function
        // returning void.
        auto hub = std::make_unique<tmk::Hub>(options());
        EXPECT_TRUE(log.waitFor(QStringLiteral("proxy.restart")));
        return hub;
    }

    // Gives the log from the first occurrence of the text to the end, or an empty list if it was
    // never logged. An absent marker therefore fails a list comparison instead of matching the
    // whole log.
    QStringList textsFrom(const QString& first) const
    {
        const QStringList all = log.texts();
        const qsizetype at = all.indexOf(first);
        return at < 0 ? QStringList() : all.mid(at);
    }

    // Declared first so that it is destroyed last: the directory is still there while the store is
    // torn down.
    QTemporaryDir folder;
    Store store;
    // Handed to the constructor of each fake below, so it has to be declared before them and
    // outlives them on teardown.
    CallLog log;
    tmk::test::FakePlugFactory plugs{log};
    tmk::test::FakeApprovals approvals{log};
    tmk::test::FakeSessionPool sql{log, QStringLiteral("sql")};
    tmk::test::FakeSessionPool redis{log, QStringLiteral("redis")};
    tmk::test::FakeTunnels tunnels{log};
    tmk::test::FakeTimer timer{log};
};

// Parameters, unlike a lambda's captures, live in the coroutine's own frame.
QCoro::Task<> shutDown(tmk::Hub& hub, bool& done)
{
    // done is the caller's variable, taken by reference, and turns true only when the whole
    // shutdown has ended. The caller must keep both it and the hub alive until then.
    co_await hub.shutdown();
    done = true;
}

QStringList ids(const QList<Plug*>& plugs)
{
    QStringList ids;
    for (Plug* plug : plugs)
        ids.append(plug->id());
    return ids;
}

} // namespace

TEST_F(Hub, MadeOnlyOnFirstUse)
{
    int made = 0;
    tmk::Hub::configureShared([&] {
        ++made;
        return options();
    });
    // Getting the host must not build the hub. The first request through it, listTools below, is
    // what calls the configured function, and made goes from 0 to 1.
    MCPServerHost& host = tmk::Hub::sharedHost();
    EXPECT_EQ(tmk::Hub::sharedIfMade(), nullptr);
    EXPECT_EQ(made, 0);
    EXPECT_TRUE(log.entries().isEmpty()) << "nothing is built before the first use";

    // No fake plug was given tools in this test, so the list holds the hub's own three and nothing
    // else.
    const QJsonArray tools = QCoro::waitFor(host.listTools(MCPClient{}));
    EXPECT_EQ(tools.size(), 3) << "the hub's own tools";
    ASSERT_NE(tmk::Hub::sharedIfMade(), nullptr);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(&tmk::Hub::shared(), tmk::Hub::sharedIfMade());
    // A second request has to reuse the same hub: made stays 1 and the log still holds twelve
    // "make " texts, not twenty-four.
    QCoro::waitFor(host.listResources(MCPClient{}));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(log.texts().filter(QStringLiteral("make ")).size(), 12);
    // The shared hub is never released; let its queued restart finish before the fakes go.
    EXPECT_TRUE(log.waitFor(QStringLiteral("proxy.restart")));
}

TEST_F(Hub, BuildsThePlugsInTheFixedOrderProxyLast)
{
    tmk::Hub hub(options());
    QStringList made;
    // The factory logs one "make " text for each plug it builds. Cutting the five leading
    // characters leaves the id, so "make data" becomes "data".
    for (const QString& text : log.texts()) {
        if (text.startsWith(QLatin1String("make ")))
            made.append(text.mid(5));
    }
    EXPECT_EQ(made, builtInOrder);
    EXPECT_EQ(tmk::Hub::plugIds(), builtInOrder);
    EXPECT_EQ(ids(hub.plugs()), builtInOrder);
    // The proxy control is the last plug itself, not a copy beside it.
    EXPECT_EQ(dynamic_cast<ProxyControl*>(hub.plugs().last()), &hub.proxy());
    EXPECT_EQ(&hub.store(), &store);
    EXPECT_TRUE(log.waitFor(QStringLiteral("proxy.restart")));
}

TEST_F(Hub, ExtraPlugsComeAfterTheTwelve)
{
    // The built-in jobs plug and the extra plug below both offer job_list, which sets up the name
    // clash looked at further down.
    plugs.tools[QStringLiteral("jobs")] = {tmk::test::tool(QStringLiteral("job_list"), QStringLiteral("jobs"))};
    tmk::Hub::Options o = options();
    Store* given = nullptr;
    // Keeps the address of the store it receives, to show that extra plugs are built over the
    // hub's own store and not over another one.
    o.extraPlugs = [&given](Store& s) {
        given = &s;
        std::vector<std::unique_ptr<Plug>> extras;
        // Moved in with push_back because a unique_ptr can't be copied out of an initializer list.
        extras.push_back(std::make_unique<tmk::test::FakePlug>(
            QStringLiteral("fake"), QList<ToolSpec>{tmk::test::tool(QStringLiteral("fake_read"), QStringLiteral("fake")),
                                                    tmk::test::tool(QStringLiteral("job_list"), QStringLiteral("fake"))}));
        return extras;
    };
    tmk::Hub hub(std::move(o));
    EXPECT_EQ(given, &store);
    EXPECT_EQ(ids(hub.plugs()), builtInOrder + QStringList{QStringLiteral("fake")});
    EXPECT_EQ(dynamic_cast<ProxyControl*>(hub.plugs().at(11)), &hub.proxy()) << "the proxy stays the twelfth";
    EXPECT_EQ(hub.lookupTool(QStringLiteral("fake_read"))->id(), QStringLiteral("fake"));
    EXPECT_EQ(hub.lookupTool(QStringLiteral("job_list"))->id(), QStringLiteral("jobs")) << "a built-in name is never shadowed";
    const QJsonArray tools = QCoro::waitFor(hub.listTools(MCPClient{}));
    // A double name stays in the list though lookup ignores it. After the hub's three tools come
    // the built-in job_list, then fake_read and the extra job_list; dropping the later double
    // would leave fake_read last.
    EXPECT_EQ(tools.last().toObject().value(QStringLiteral("name")), QStringLiteral("job_list"));
    EXPECT_TRUE(log.waitFor(QStringLiteral("proxy.restart")));
}

TEST_F(Hub, StandsInStubsForPlugsTheFactoryDoesNotMake)
{
    tmk::Hub::Options o = options();
    // With no factory the twelve ids must still be there in order, and proxy() must be the one
    // shared none() object, compared by address. No fake proxy exists to log a restart, so this
    // test does not wait for one.
    o.plugFactory = nullptr;
    tmk::Hub hub(std::move(o));
    EXPECT_EQ(ids(hub.plugs()), builtInOrder);
    EXPECT_EQ(&hub.proxy(), &ProxyControl::none());
    EXPECT_EQ(QCoro::waitFor(hub.listTools(MCPClient{})).size(), 3) << "the hub's own tools";
}

TEST_F(Hub, MemoryStateIsReadOnceAndNeverWritten)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> file; // none: no memory.json
        // The exact memory texts expected in the log when the fakes are used. A missing file means
        // no load call at all, while an empty file means one call with no bytes, hence the text
        // that ends in a space. Broken JSON reaches the plug unparsed.
        QStringList loads;
    };
    const std::vector<Case> cases{
        {"missing", std::nullopt, {}},
        {"garbage", QByteArray("{\"notes\": [1, 2"), {QStringLiteral("memory.loadState {\"notes\": [1, 2")}},
        {"empty", QByteArray(), {QStringLiteral("memory.loadState ")}},
        {"a state", QByteArray(R"({"locks":{},"notes":{"deploy":{"text":"after 5"}}})"),
         {QStringLiteral(R"(memory.loadState {"locks":{},"notes":{"deploy":{"text":"after 5"}}})")}},
    };
    const QString path = store.dataFolder() + QStringLiteral("/memory.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the file of the case before, so a case without one really starts without one.
        QFile::remove(path);
        QDateTime modified;
        if (c.file) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.file);
            file.close();
            // Back-dated, so a rewrite with the same bytes would still show.
            modified = QDateTime::currentDateTimeUtc().addSecs(-3600);
            // Opened again after the close above, so that no buffered write can move the time
            // afterwards. ReadWrite keeps the bytes, whereas WriteOnly alone would truncate the
            // file.
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
            file.close();
        }

        for (bool withFakes : {true, false}) {
            // The log is not cleared between rounds, so only entries from this position on belong
            // to this hub.
            const qsizetype before = log.entries().size();
            tmk::Hub::Options o = options();
            if (!withFakes)
                o.plugFactory = nullptr; // the stub memory plug ignores the bytes
            tmk::Hub hub(std::move(o));
            // Gives queued work a turn while the hub is alive, so that a write put off to the
            // event loop would show in the file checks below.
            QCoreApplication::processEvents();
            if (withFakes) {
                EXPECT_EQ(log.texts().mid(before).filter(QStringLiteral("memory.")), c.loads);
            }
        }

        QFileInfo after(path);
        // For the missing case this also proves that no memory.json was created.
        EXPECT_EQ(after.exists(), c.file.has_value());
        if (c.file) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), *c.file);
            // Compared in whole seconds because a file system may keep times more coarsely than
            // QDateTime. The hour of back-dating is far larger than that rounding.
            EXPECT_EQ(after.lastModified().toSecsSinceEpoch(), modified.toSecsSinceEpoch());
        }
    }
}

TEST_F(Hub, ProxyRestartRunsAfterCreationHasReturned)
{
    {
        tmk::Hub hub(options());
        log.add(QStringLiteral("created"));
        // The event loop has not run since the constructor returned, so a restart in the log here
        // would have run inside the constructor.
        EXPECT_FALSE(log.contains(QStringLiteral("proxy.restart")));
        ASSERT_TRUE(log.waitFor(QStringLiteral("proxy.restart")));
        // Comparing the whole tail also shows that the queued restart ran once and that nothing
        // else was logged with it.
        EXPECT_EQ(textsFrom(QStringLiteral("created")),
                  (QStringList{QStringLiteral("created"), QStringLiteral("proxy.restart")}));

        // The settings of the other servers start it again after an edit.
        QCoro::waitFor(hub.restartProxyOnMainActor());
        EXPECT_EQ(log.texts().count(QStringLiteral("proxy.restart")), 2);
    }
    // Creation itself: plugs, memory, timer, and nothing of the restart.
    const QStringList creation = log.texts().mid(0, log.texts().indexOf(QStringLiteral("created")));
    // The timer is started last, with 300000 milliseconds, which is 300 seconds.
    EXPECT_EQ(creation.last(), QStringLiteral("timer.start 300000"));
    EXPECT_EQ(creation.filter(QStringLiteral("make ")).size(), 12);
    EXPECT_FALSE(creation.contains(QStringLiteral("proxy.restart")));
}

TEST_F(Hub, HousekeepingEvery300SecondsOffTheMainThreadInTurn)
{
    auto hub = makeHub();
    EXPECT_EQ(timer.starts(), 1);
    EXPECT_EQ(timer.interval(), std::chrono::milliseconds(300000));
    // Nothing is swept at creation: the first firing is one interval later.
    EXPECT_TRUE(log.texts().filter(QStringLiteral("closeIdle")).isEmpty());

    const QStringList sweep{QStringLiteral("sql.closeIdle 600"), QStringLiteral("redis.closeIdle 600"),
                            QStringLiteral("tunnels.closeIdle 900")};
    for (int firing = 1; firing <= 2; ++firing) {
        SCOPED_TRACE(firing);
        const qsizetype before = log.entries().size();
        // Set before the timer fires, so the first two closes can't finish on their own. The
        // tunnels need no hold, since no later step waits for them.
        sql.futures.hold = true;
        redis.futures.hold = true;
        timer.fire();
        // Each close waits for the one before it: the next one is logged only after the test
        // has logged that it lets the one before finish.
        ASSERT_TRUE(log.waitFor(sweep[0]));
        log.add(QStringLiteral("released sql"));
        sql.futures.releaseAll();
        ASSERT_TRUE(log.waitFor(sweep[1]));
        log.add(QStringLiteral("released redis"));
        redis.futures.releaseAll();
        ASSERT_TRUE(log.waitFor(sweep[2]));

        const QList<CallLog::Entry> entries = log.entries().mid(before);
        // If the closes ran side by side, "redis.closeIdle 600" would stand before "released sql"
        // and this comparison would fail.
        EXPECT_EQ(log.texts().mid(before), (QStringList{sweep[0], QStringLiteral("released sql"), sweep[1],
                                                        QStringLiteral("released redis"), sweep[2]}));
        for (const CallLog::Entry& entry : entries) {
            // The released markers are logged by the test itself on the main thread, so they are
            // left out of the thread check.
            if (!entry.text.startsWith(QStringLiteral("released")))
                EXPECT_FALSE(entry.onMainThread) << entry.text.toStdString();
        }
        // Wipe the log so the next firing's texts are found afresh.
        log.clear();
    }
}

TEST_F(Hub, ShutdownInOrderEachCloseAwaited)
{
    auto hub = makeHub();
    const qsizetype before = log.entries().size();
    sql.futures.hold = true;

    bool done = false;
    // The coroutine starts at once and returns here at its first wait. Keeping the task in a
    // variable lets the test go on while the shutdown is still under way.
    QCoro::Task<> shutdown = shutDown(*hub, done);
    // The SQL close is held: nothing after it may run until the test lets it finish.
    ASSERT_TRUE(log.waitFor(QStringLiteral("sql.closeAll")));
    EXPECT_FALSE(done);
    log.add(QStringLiteral("released sql"));
    sql.futures.releaseAll();
    // Spins the event loop for up to ten seconds, so the awaiting coroutine can be resumed. A
    // plain blocking wait on this thread would keep it from finishing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    const QList<CallLog::Entry> entries = log.entries().mid(before);
    const QStringList expected{QStringLiteral("approvals.denyAll Tandemark quit."), QStringLiteral("proxy.stopAll"),
                               QStringLiteral("proxy.shutdown"), QStringLiteral("sql.closeAll"),
                               QStringLiteral("released sql"), QStringLiteral("redis.closeAll"),
                               QStringLiteral("tunnels.closeAll"), QStringLiteral("tunnels.removeSSHKeyFolder")};
    // Fatal on purpose: the loop below indexes both lists with the same i.
    ASSERT_EQ(entries.size(), expected.size());
    for (qsizetype i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].text, expected[i]);
    EXPECT_TRUE(entries.last().onMainThread);
}

TEST_F(Hub, PoolsCloseOnlyAfterEveryPlugHasEnded)
{
    auto hub = makeHub();
    // Borrowed from the hub, which still owns the plug. The cast gives access to the fake's hold
    // switch.
    auto* proxy = dynamic_cast<tmk::test::FakeProxyPlug*>(hub->plugs().last());
    ASSERT_NE(proxy, nullptr);
    proxy->holdShutdown = true;
    const qsizetype before = log.entries().size();

    bool done = false;
    QCoro::Task<> shutdown = shutDown(*hub, done);
    // The fake logs this text when its shutdown begins, not when it ends, so the text appears
    // although the plug is being held.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.texts().mid(before).contains(QStringLiteral("proxy.shutdown")); }, 10000));
    // Held: a later step would come right after the plug's shutdown; nothing closes meanwhile.
    QCoreApplication::processEvents();
    EXPECT_FALSE(log.texts().mid(before).contains(QStringLiteral("sql.closeAll")));
    EXPECT_FALSE(done);

    proxy->releaseShutdown();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    const QStringList after = log.texts().mid(before);
    // indexOf gives -1 for an absent text. A missing sql.closeAll would therefore fail here, and
    // proxy.shutdown is known to be present from the wait above.
    EXPECT_LT(after.indexOf(QStringLiteral("proxy.shutdown")), after.indexOf(QStringLiteral("sql.closeAll")));
}

TEST_F(Hub, ListsAndLooksUpInHubOrder)
{
    // Set before makeHub(), since the plugs are made while the hub is constructed. The name
    // db_query is given to both data and proxy to test which one wins.
    plugs.tools[QStringLiteral("data")] = {tmk::test::tool(QStringLiteral("db_query"), QStringLiteral("data")),
                                           tmk::test::tool(QStringLiteral("db_tables"), QStringLiteral("data"))};
    plugs.tools[QStringLiteral("memory")] = {tmk::test::tool(QStringLiteral("memory_read"), QStringLiteral("memory"))};
    plugs.tools[QStringLiteral("proxy")] = {tmk::test::tool(QStringLiteral("db_query"), QStringLiteral("proxy")),
                                            tmk::test::tool(QStringLiteral("child_tool"), QStringLiteral("proxy"))};
    auto hub = makeHub();

    EXPECT_EQ(tmk::Hub::appVersion(), QStringLiteral("0.1.0"));

    // The hub's own tools, then the plugs' tools in hub order, each in its sent form.
    QJsonArray expected;
    // Comes to 3 + 2 + 1 + 2 = 8 entries, with db_query in it twice: the list keeps doubles and
    // only lookup picks one. Plugs without tools add nothing.
    for (const ToolSpec& spec : tmk::HubOverview::ownTools())
        expected.append(spec.json());
    for (const char* plug : {"data", "memory", "proxy"}) {
        for (const ToolSpec& spec : plugs.tools.value(QString::fromLatin1(plug)))
            expected.append(spec.json());
    }
    EXPECT_EQ(QCoro::waitFor(hub->listTools(MCPClient{})), expected);

    // The first plug offering a name wins; the proxy can never shadow a built-in tool.
    struct Lookup {
        const char* name;
        const char* plug; // nullptr: none
    };
    // DB_QUERY finds nothing, so names are matched with case, and an empty name finds nothing
    // either.
    for (const Lookup& l : std::vector<Lookup>{{"db_query", "data"}, {"child_tool", "proxy"},
                                               {"memory_read", "memory"}, {"DB_QUERY", nullptr}, {"", nullptr}}) {
        SCOPED_TRACE(l.name);
        Plug* found = hub->lookupTool(QString::fromLatin1(l.name));
        // A null result is turned into an empty id, so a failed lookup is reported as a mismatch
        // and not dereferenced.
        EXPECT_EQ(found ? found->id() : QString(), l.plug ? QString::fromLatin1(l.plug) : QString());
    }

    // A name no plug offers gets the lookup refusal.
    for (const QString& name : {QStringLiteral("no_such_tool"), QString(), QStringLiteral("DB_QUERY"),
                                QStringLiteral("say \"%1\""), QString(100000, QLatin1Char('n'))}) {
        // Cut to 40 characters, so a failure with the very long name stays readable.
        SCOPED_TRACE(name.left(40).toStdString());
        const MCPToolResult result = QCoro::waitFor(hub->callTool(name, QJsonObject{{"a", 1}}, MCPClient{}));
        EXPECT_EQ(result, MCPToolResult::error(QStringLiteral("Tandemark has no tool named \"") + name
                                               + QStringLiteral("\". Call find_tools or tandemark_overview.")));
    }

    // The fixture's store has no connections, so the list is an empty array, while reading an
    // unknown connection gives no value at all.
    EXPECT_EQ(QCoro::waitFor(hub->listResources(MCPClient{})), QJsonArray());
    EXPECT_EQ(QCoro::waitFor(hub->readResource(QStringLiteral("tandemark://connection/prod"), MCPClient{})),
              std::nullopt);
}

TEST_F(Hub, RecordsClientsInTheStore)
{
    auto hub = makeHub();
    const MCPClient client{QStringLiteral("Claude Code"), QStringLiteral("2.1"), QStringLiteral("/usr/bin/node /opt/claude/cli.js"),
                           MCPClient::Transport::Stdio};
    hub->recordClient(client);
    // Looked up under the client's own key, the same key a later visit by this client would use.
    const std::optional<ClientSettings> settings = store.client(client.key());
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->name, client.displayName());
    // The record is saved, not only held.
    EXPECT_TRUE(QFileInfo::exists(store.dataFolder() + QStringLiteral("/state.json")));
}
