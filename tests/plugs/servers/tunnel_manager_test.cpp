// Shared "ssh -N -L" forwards through a real daemon to a listener of the test.
#include "SshWorld.h"

#include "plugs/servers/TunnelManager.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>

#include <qcoro/qcorofuture.h>
#include <QTcpSocket>
#include <QThreadPool>

#include <atomic>
#include <csignal>

#include <gtest/gtest.h>

namespace {

using namespace tmk;

// Runs the main loop, where the manager does its work, until the future has finished.
void settle(QFuture<void> future)
{
    // Blocking on the future here would stop the very loop that has to finish it.
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Tells a running process from one that is gone or only waits to be reaped. The state letter is
// searched from the last ')' because the program name before it may hold blanks and brackets
// itself. In "1234 (ssh) S 1" the bracket is at 9 and the state at 11. 'Z' is a zombie and counts
// as dead; a stat file that cannot be opened does too.
bool alive(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() && text.at(close + 2) != 'Z';
}

// Holds one manager, two listeners as forward targets and a clock the tests can set. Each test
// ends with closeAll, after which no ssh process of the manager may be left, so a leaked tunnel
// fails the test that made it.
class TunnelManagerTest : public test::SshWorld {
protected:
    int daemons() const override { return 2; }
    void SetUp() override
    {
        test::SshWorld::SetUp();
        ASSERT_TRUE(target.listen(QHostAddress::LocalHost, 0));
        ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
        TunnelManager::Options options;
        options.deadlineSeconds = 15;
        options.clock = [this] { return now; };
        options.store = store.get();
        tunnels = std::make_unique<TunnelManager>(options);
    }
    void TearDown() override
    {
        // Empty when an ASSERT in SetUp returned before the manager was made.
        if (tunnels) {
            // Taken before closeAll, as the manager may not list the processes once they are
            // closed.
            const QList<qint64> pids = tunnels->processIds();
            settle(tunnels->closeAll());
            for (qint64 pid : pids)
                EXPECT_FALSE(alive(pid)) << pid;
            // The manager was given a plain pointer to the store, so it goes before the base class
            // tears down its world.
            tunnels.reset();
        }
        test::SshWorld::TearDown();
    }

    quint16 open(const Connection& hop, quint16 port)
    {
        return test::waitForTask(tunnels->open(endpoint(hop), hop, "127.0.0.1", port));
    }
    QString failure(const Connection& hop, quint16 port)
    {
        try {
            open(hop, port);
        } catch (const SSHError& e) {
            return e.description();
        }
        return "no error";
    }
    // Bytes go both ways between a client on the local port and the test's listener.
    void expectCarries(quint16 local, QTcpServer& server)
    {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, local);
        ASSERT_TRUE(client.waitForConnected(5000));
        client.write("ping");
        client.waitForBytesWritten(5000);
        // The readiness probes arrive as connections of their own: find the one that speaks.
        std::vector<std::unique_ptr<QTcpSocket>> accepted;
        QTcpSocket* far = nullptr;
        QElapsedTimer timer;
        timer.start();
        while (!far && timer.elapsed() < 10000) {
            // Both waits in this loop are short, so a silent probe cannot hold up the look at the
            // other connections; the timer bounds the whole search at 10 seconds.
            server.waitForNewConnection(20);
            while (QTcpSocket* next = server.nextPendingConnection())
                accepted.emplace_back(next);
            for (auto& socket : accepted) {
                socket->waitForReadyRead(10);
                // Four bytes are the whole "ping", so the read below gets it in one piece.
                if (socket->bytesAvailable() >= 4)
                    far = socket.get();
            }
        }
        ASSERT_NE(far, nullptr);
        EXPECT_EQ(far->readAll(), "ping");
        far->write("pong");
        far->flush();
        // TCP may deliver "pong" in parts, so it waits until all four bytes are there.
        while (client.bytesAvailable() < 4)
            ASSERT_TRUE(client.waitForReadyRead(10000));
        EXPECT_EQ(client.readAll(), "pong");
    }

    // The manager's clock reads this member at each call, so a test ages a forward by adding
    // seconds to it instead of waiting.
    QDateTime now = QDateTime::currentDateTimeUtc();
    QTcpServer target;
    QTcpServer other;
    std::unique_ptr<TunnelManager> tunnels;
};

TEST_F(TunnelManagerTest, ForwardsAreSharedPerHopAndTarget)
{
    const Connection hop = keyServer("hop");
    const quint16 first = open(hop, target.serverPort());
    expectCarries(first, target);
    now = now.addSecs(100);
    // The same hop and target port give back the same local port and no second process, even 100
    // seconds later.
    EXPECT_EQ(open(hop, target.serverPort()), first);
    EXPECT_EQ(tunnels->count(), 1);

    // Same hop, but another target port: that is a key of its own and gets its own forward.
    const quint16 second = open(hop, other.serverPort());
    EXPECT_NE(second, first);
    EXPECT_EQ(tunnels->count(), 2);
    expectCarries(second, other);
}

TEST_F(TunnelManagerTest, AForwardRunsThroughAJumpHost)
{
    Connection jump = keyServer("jump", 1);
    Connection hop = keyServer("hop", 0);
    via(hop, jump);
    const quint16 local = open(hop, target.serverPort());
    expectCarries(local, target);
    // Shows that the path really went over the jump; a direct login to the hop would leave this
    // count at 0.
    EXPECT_EQ(bed.daemon(1).acceptedLogins(), 1);
}

TEST_F(TunnelManagerTest, ConcurrentOpensForOneKeyJoinOneAttempt)
{
    const Connection hop = keyServer("hop");
    const SSHEndpoint e = endpoint(hop);
    // The lambda has a name because its coroutine reaches the captures through the closure object,
    // which must live until the task is done.
    auto both = [&]() -> QCoro::Task<std::pair<quint16, quint16>> {
        // A QCoro task starts running when it is called, not when it is awaited. Both opens are
        // therefore under way before the first co_await, and the second meets an attempt that has
        // not finished.
        QCoro::Task<quint16> a = tunnels->open(e, hop, "127.0.0.1", target.serverPort());
        QCoro::Task<quint16> b = tunnels->open(e, hop, "127.0.0.1", target.serverPort());
        const quint16 pa = co_await a;
        const quint16 pb = co_await b;
        co_return std::pair{pa, pb};
    };
    const auto [a, b] = test::waitForTask(both());
    EXPECT_EQ(a, b);
    EXPECT_EQ(tunnels->count(), 1);
}

TEST_F(TunnelManagerTest, ADeadForwardIsReplacedAndDroppedWhenIdleIsSwept)
{
    const Connection hop = keyServer("hop");
    const quint16 first = open(hop, target.serverPort());
    const qint64 pid = tunnels->processIds().value(0);
    ::kill(pid_t(pid), SIGKILL);
    while (alive(pid))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // One more turn of the loop, so that the news of the exit can reach the manager before the
    // next open.
    QCoreApplication::processEvents();
    const quint16 second = open(hop, target.serverPort());
    EXPECT_NE(second, first);
    EXPECT_EQ(tunnels->count(), 1);

    // The clock never moves in this test, so the forward has been idle for 0 of the 900 seconds
    // and stays. The second sweep below can drop it only because its process is dead.
    settle(tunnels->closeIdle(900));
    EXPECT_EQ(tunnels->count(), 1) << "recent and running";
    const qint64 livePid = tunnels->processIds().value(0);
    ::kill(pid_t(livePid), SIGKILL);
    while (alive(livePid))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
    settle(tunnels->closeIdle(900));
    EXPECT_EQ(tunnels->count(), 0) << "dead, however recent";
}

TEST_F(TunnelManagerTest, IdleForwardsCloseFromTheSweepsThread)
{
    const Connection hop = keyServer("hop");
    open(hop, target.serverPort());
    const qint64 pid = tunnels->processIds().value(0);
    // One second past the 900 given to closeIdle.
    now = now.addSecs(901);
    std::atomic<bool> done = false;
    // The pool thread blocks on the future while the main thread keeps its loop turning; if both
    // blocked, the sweep would never end. The job uses locals by reference, so the test must not
    // leave before done is set.
    QThreadPool::globalInstance()->start([&] {
        tunnels->closeIdle(900).waitForFinished();
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(alive(pid));
    EXPECT_EQ(tunnels->count(), 0);
}

TEST_F(TunnelManagerTest, FailuresSayWhichHopAndWhy)
{
    // With the usual config ssh could still log in with the key named there, and the refused key
    // would not matter.
    SSHEndpoint::configure({{}, {}, bed.configWithoutKeyPath()});
    const Connection refused = keyServer("locked-hop", 0, bed.refusedKeyText());
    const QString closed = failure(refused, target.serverPort());
    EXPECT_TRUE(closed.startsWith("The SSH tunnel through locked-hop closed: ")) << closed.toStdString();
    EXPECT_TRUE(closed.contains("Permission denied")) << closed.toStdString();
    // A failed attempt must leave no entry behind.
    EXPECT_EQ(tunnels->count(), 0);

    // A program that never listens: the deadline.
    const QString fake = folder.filePath("fake-ssh");
    QFile script(fake);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // With exec the sleep takes over the shell's process, so ending that process leaves no orphan.
    // 30 seconds outlast the deadline of 1 by far.
    script.write("#!/bin/sh\nexec sleep 30\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SSHEndpoint::configure({fake, {}, bed.configPath()});
    TunnelManager::Options options;
    options.deadlineSeconds = 1;
    options.store = store.get();
    TunnelManager quick(options);
    const Connection hop = server("slow-hop");
    try {
        test::waitForTask(quick.open(endpoint(hop), hop, "127.0.0.1", target.serverPort()));
        ADD_FAILURE() << "opened";
    } catch (const SSHError& e) {
        EXPECT_EQ(e.description(), "The SSH tunnel through slow-hop did not open within 1 seconds.");
    }
    // TearDown closes only the fixture's manager, so this one is closed here while it still
    // exists.
    settle(quick.closeAll());
}

// Another program can take the free port before ssh listens on it: the forward moves to another
// port, and only when every try meets a taken port is that the failure.
TEST_F(TunnelManagerTest, APortTakenBeforeSshListensIsReplaced)
{
    // Keeps listening for the whole test, so its port stays taken for each try.
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    const quint16 taken = squatter.serverPort();
    const Connection hop = keyServer("hop");
    struct Case {
        const char* name;
        int takenTries; // the first tries that are handed the taken port
        bool opens;
    };
    // "once" gets the taken port on try 1 and a free one on try 2; "twice" succeeds on try 3. 100
    // lies beyond the limit of three tries, so there the manager gives up with tries at 3.
    for (const Case& c : {Case{"once", 1, true}, Case{"twice", 2, true}, Case{"every time", 100, false}}) {
        SCOPED_TRACE(c.name);
        int tries = 0;
        TunnelManager::Options options;
        options.store = store.get();
        // Called once for each try, so the counter tells how many ports the manager asked for.
        options.localPort = [&] { return ++tries <= c.takenTries ? taken : TunnelManager::freeLocalPort(); };
        TunnelManager manager(options);
        try {
            const quint16 local = test::waitForTask(manager.open(endpoint(hop), hop, "127.0.0.1", target.serverPort()));
            EXPECT_TRUE(c.opens);
            EXPECT_NE(local, taken);
            EXPECT_EQ(tries, c.takenTries + 1);
            expectCarries(local, target);
        } catch (const SSHError& e) {
            EXPECT_FALSE(c.opens) << e.description().toStdString();
            EXPECT_TRUE(e.description().startsWith("The SSH tunnel through hop closed: ")) << e.description().toStdString();
            // The part after the prefix is ssh's own message, with the port it could not bind.
            EXPECT_TRUE(e.description().contains(QString("cannot listen to port: %1").arg(taken))) << e.description().toStdString();
            EXPECT_EQ(tries, 3);
        }
        settle(manager.closeAll());
    }
}

TEST_F(TunnelManagerTest, TheOpenerOfThePlugsTranslatesErrors)
{
    // No key is set, so the open ends before port 5432 matters and nothing has to listen there.
    // This overload takes the connections themselves and throws TunnelError, where the one used
    // above throws SSHError.
    Connection hop = server("broken-hop", 0, AuthMethod::VaultKey);
    Connection db = Connection::make("db", ConnectionKind::Postgres);
    try {
        test::waitForTask(tunnels->open(db, hop, QString("127.0.0.1"), quint16(5432)));
        ADD_FAILURE() << "opened";
    } catch (const TunnelError& e) {
        EXPECT_EQ(e.text(), "broken-hop uses a key from the Vault, but the key is missing. Open Tandemark and pick a key for it.");
    }
    const Connection good = keyServer("good-hop");
    const quint16 local = test::waitForTask(tunnels->open(db, good, QString("127.0.0.1"), target.serverPort()));
    expectCarries(local, target);
}

TEST(TunnelArguments, ControlWordsAreReplacedOnlyWhenThere)
{
    SSHEndpoint with;
    with.destination = "u@h";
    // A forward needs a connection of its own: through a shared master it would live in the
    // master's process, and ending this ssh would not close it. ControlMaster and ControlPath are
    // switched off in place, while the same words inside the ProxyCommand value stay, as they
    // belong to the ssh for the jump. There %%C is the escaped form that reaches the inner ssh as
    // %C.
    with.options = {"-o", "ControlMaster=auto", "-o", "ControlPath=/run/x/%C", "-o", "ControlPersist=600", "-p", "22",
                    "-o", "ProxyCommand=ssh -o ControlMaster=auto -o ControlPath=/run/x/%%C -W %h:%p j"};
    EXPECT_EQ(TunnelManager::forwardArguments(with, 4000, "db.internal", 5432),
              QStringList({"-o", "ControlMaster=no", "-o", "ControlPath=none", "-o", "ControlPersist=600", "-p", "22", "-o",
                           "ProxyCommand=ssh -o ControlMaster=auto -o ControlPath=/run/x/%%C -W %h:%p j", "-N", "-o",
                           "ExitOnForwardFailure=yes", "-L", "127.0.0.1:4000:db.internal:5432", "u@h"}));
    SSHEndpoint without;
    without.destination = "h";
    without.options = {"-p", "22"};
    // Without control words in the options none are added; only the forward's own arguments
    // follow, with the destination last.
    EXPECT_EQ(TunnelManager::forwardArguments(without, 4000, "h2", 1),
              QStringList({"-p", "22", "-N", "-o", "ExitOnForwardFailure=yes", "-L", "127.0.0.1:4000:h2:1", "h"}));
}

} // namespace
