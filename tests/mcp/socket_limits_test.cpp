// The socket server at its limits, in a child process whose process and descriptor limits are
// lowered with prlimit (never this test's own): 600 clients at once, then the server idles.
#include "mcp/SocketServer.h"

#include "support/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tmk::socketlimits {

using namespace std::chrono_literals;

const QString kDriver = QStringLiteral(TMK_BINARY_DIR "/tests/socket_load_driver");

struct Tally {
    int answered = -1;
    int busy = -1;
    int closed = -1;
};

Tally parse(const QByteArray& out)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("answered (\\d+) busy (\\d+) closed (\\d+)")).match(QString::fromUtf8(out));
    if (!m.hasMatch())
        return {};
    return {m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()};
}

// User and system time of a process, in clock ticks.
long long cpuTicks(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // After the name: state is field 3, utime 14 and stime 15 of the whole line.
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

// A uid with no account and no process, so a process limit counts only the server's threads.
uid_t throwawayUid()
{
    for (uid_t uid = 42000 + uid_t(::getpid() % 10000);; ++uid) {
        if (!::getpwuid(uid))
            return uid;
    }
}

TEST(SocketLimits, SixHundredClientsUnderLowLimitsAreAnsweredOrToldSoAndTheServerIdles)
{
    if (::access("/usr/bin/prlimit", X_OK) != 0)
        GTEST_SKIP() << "prlimit is missing";
    struct Case {
        const char* name;
        int processes; // threads count against it
        int descriptors;
        bool reachesTheCap; // enough descriptors to hold 512 connections
    };
    // The server keeps descriptors back for its worker threads, two for each.
    const int few = 64 + 2 * QThread::idealThreadCount();
    const std::vector<Case> cases{
        {"few processes", 64, 4096, true},
        {"few descriptors", 64, few, false},
    };
    // As root a process limit binds nobody, so the server and its clients run as a throwaway
    // uid; peers must be of the server's own uid.
    const bool root = ::geteuid() == 0;
    if (root && ::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "setpriv is missing";
    const uid_t uid = root ? throwawayUid() : ::geteuid();
    QStringList asUser;
    if (root)
        asUser = {QStringLiteral("/usr/bin/setpriv"), QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(uid),
                  QStringLiteral("--clear-groups")};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString data = root.filePath(QStringLiteral("data"));
        const QString run = root.filePath(QStringLiteral("run"));
        ASSERT_TRUE(QDir().mkpath(data));
        ASSERT_TRUE(QDir().mkpath(run));
        for (const QString& folder : {root.path(), data, run}) {
            ::chmod(QFile::encodeName(folder).constData(), 0700);
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), uid, uid), 0);
        }
        test::ChildProcess::Options options;
        options.environment = test::environmentWith(
            {QStringLiteral("XDG_DATA_HOME=") + data, QStringLiteral("XDG_RUNTIME_DIR=") + run, QStringLiteral("HOME=") + root.path()});
        options.workingDirectory = root.path();

        test::ChildProcess server;
        const QStringList limits{QStringLiteral("--nproc=%1").arg(c.processes), QStringLiteral("--nofile=%1").arg(c.descriptors),
                                 QStringLiteral("--")};
        ASSERT_TRUE(server.start(QStringLiteral("/usr/bin/prlimit"), limits + asUser + QStringList{kDriver, QStringLiteral("serve")}, options));
        ASSERT_TRUE(server.readUntil([](const QByteArray& out) { return out.contains("ready"); }, 30s)) << server.err.toStdString();

        auto runClients = [&](int count) {
            test::ChildProcess clients;
            const QStringList command = asUser + QStringList{kDriver, QStringLiteral("clients"), QString::number(count)};
            EXPECT_TRUE(clients.start(command.first(), command.mid(1), options));
            EXPECT_TRUE(clients.readToEnd(150s));
            EXPECT_EQ(clients.finish(10s), 0) << clients.err.toStdString();
            return parse(clients.out);
        };

        const Tally many = runClients(600);
        EXPECT_EQ(many.closed, 0) << "every client is answered or told the server is busy";
        EXPECT_EQ(many.answered + many.busy, 600);
        if (c.reachesTheCap) {
            EXPECT_EQ(many.answered, SocketServer::maxConnections);
        } else {
            EXPECT_GT(many.answered, 0);
            EXPECT_LT(many.answered, c.descriptors);
        }
        ASSERT_FALSE(server.wait(0ms).has_value()) << "the server ended: " << server.err.toStdString();

        // Idle once the clients are gone: a spinning loop would use a whole second of CPU.
        const long long before = cpuTicks(server.pid());
        std::this_thread::sleep_for(1s);
        const long long after = cpuTicks(server.pid());
        ASSERT_GE(before, 0);
        EXPECT_LE(after - before, ::sysconf(_SC_CLK_TCK) / 20) << "more than 5% CPU while idle";

        // It still serves.
        const Tally again = runClients(20);
        EXPECT_EQ(again.answered, 20);

        server.closeInput();
        EXPECT_EQ(server.finish(20s), 0) << server.err.toStdString();
    }
}

} // namespace tmk::socketlimits

namespace tmk::socketlimits {

// Every descriptor taken while clients wait to be accepted: accepting pauses instead of spinning,
// says so once, and the waiting clients are answered once descriptors are free again.
TEST(SocketLimits, OutOfDescriptorsAcceptingPausesLogsOnceAndResumes)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString data = root.filePath(QStringLiteral("data"));
    const QString run = root.filePath(QStringLiteral("run"));
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_TRUE(QDir().mkpath(run));
    ::chmod(QFile::encodeName(run).constData(), 0700);
    test::ChildProcess::Options options;
    options.environment = test::environmentWith({QStringLiteral("XDG_DATA_HOME=") + data, QStringLiteral("XDG_RUNTIME_DIR=") + run,
                                                 QStringLiteral("QT_LOGGING_RULES=tmk.socket.warning=true")});
    test::ChildProcess server;
    ASSERT_TRUE(server.start(QStringLiteral("/usr/bin/prlimit"),
                             {QStringLiteral("--nofile=256"), QStringLiteral("--"), kDriver, QStringLiteral("serve")}, options));
    ASSERT_TRUE(server.readUntil([](const QByteArray& out) { return out.contains("ready"); }, 30s)) << server.err.toStdString();
    server.write("h");
    ASSERT_TRUE(server.readUntil([](const QByteArray& out) { return out.contains("hogged"); }, 10s));

    test::ChildProcess clients;
    ASSERT_TRUE(clients.start(kDriver, {QStringLiteral("clients"), QStringLiteral("5")}, options));
    const auto paused = [&] { return server.err.contains("accepting paused"); };
    ASSERT_TRUE(server.readUntil([&](const QByteArray&) { return paused(); }, 20s)) << server.err.toStdString();
    const long long before = cpuTicks(server.pid());
    // Several pauses pass, without spinning.
    server.readUntil({}, 1s);
    const long long after = cpuTicks(server.pid());
    EXPECT_LE(after - before, ::sysconf(_SC_CLK_TCK) / 20) << "more than 5% CPU while out of descriptors";

    server.write("r");
    ASSERT_TRUE(clients.readToEnd(30s));
    EXPECT_EQ(clients.finish(10s), 0);
    const Tally tally = parse(clients.out);
    EXPECT_EQ(tally.answered, 5) << clients.out.toStdString() << server.err.toStdString();
    server.readUntil({}, 0ms);
    EXPECT_EQ(server.err.count("accepting paused"), 1) << "one line for the whole episode: " << server.err.toStdString();

    server.closeInput();
    EXPECT_EQ(server.finish(20s), 0) << server.err.toStdString();
}

} // namespace tmk::socketlimits
