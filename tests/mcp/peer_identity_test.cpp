/*
 * Checks how a process is turned into an identity text and which peers the running app answers.
 * Chain starts real processes, takes the pid that the innermost one prints, and the tests pass
 * that pid to PeerIdentity::describeProcess(). The expected text is the path of the first ancestor
 * that is not a shell, with the script added for an interpreter, or empty when no such ancestor is
 * found. The last test starts the app itself and compares a foreign program with the app's own
 * bridge mode.
 */
#include "mcp/PeerIdentity.h"

#include "support/AppProcess.h"
#include "support/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace tmk {
namespace {

using namespace std::chrono_literals;

const QString kDriver = QStringLiteral(TMK_BINARY_DIR "/tests/peer_driver");
// Sent both by the foreign driver and through the bridge, so the two differ in the sending program
// and not in the request.
const QByteArray kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

// A chain of real processes whose last shell prints the pid of a sleeping peer.
class Chain {
public:
    // program and arguments of the top process; the command must print the peer's pid.
    bool start(const QString& program, const QStringList& arguments, const QString& cwd = {})
    {
        test::ChildProcess::Options options;
        options.workingDirectory = cwd;
        if (!m_top.start(program, arguments, options))
            return false;
        // Waits for the newline, because a read may end in the middle of the pid's digits.
        if (!m_top.readUntil([](const QByteArray& out) { return out.contains('\n'); }, 10s))
            return false;
        // toLong() gives 0 for text that is not a number, which the check below turns into a
        // failed start.
        m_peer = pid_t(m_top.out.left(m_top.out.indexOf('\n')).trimmed().toLong());
        if (m_peer <= 0)
            return false;
        // "$!" comes right after the fork: wait until the peer has left the shell's image.
        const QString shell = QFileInfo(QStringLiteral("/bin/sh")).canonicalFilePath();
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (PeerIdentity::executableOf(m_peer) == shell && std::chrono::steady_clock::now() < deadline)
            ::usleep(2000);
        // Asked again because the loop also ends when the deadline passes with the peer still in
        // the shell's image.
        return PeerIdentity::executableOf(m_peer) != shell;
    }
    // The peer has to die first: the shells wait for it, so the top process would otherwise live
    // as long as the 60 s sleep. The check matters too, as kill() with -1 would signal every
    // process it may reach.
    ~Chain()
    {
        if (m_peer > 0)
            ::kill(m_peer, SIGKILL);
        m_top.wait(5s);
    }
    pid_t peer() const { return m_peer; }
    QByteArray err() const { return m_top.err; }

private:
    test::ChildProcess m_top;
    pid_t m_peer = -1;
};

// sh -c that nests `shells` shells, the innermost starting the peer; each ends with "; true"
// so that no shell execs its last command away.
QStringList nestedShells(int shells)
{
    // $0 holds this script's own text and $1 the number of shells still to go. With 3, the first
    // shell starts one with 2, that one starts one with 1, and the last one runs sleep and prints
    // its pid.
    const QString script = QStringLiteral(
        "if [ \"$1\" -gt 1 ]; then sh -c \"$0\" \"$0\" $(($1 - 1)); else sleep 60 & echo $!; wait; fi; true");
    // The script is given twice: once as the command for -c and once as $0, from which each shell
    // passes it on to the next.
    return {QStringLiteral("/bin/sh"), QStringLiteral("-c"), script, script, QString::number(shells)};
}

// The walk up is bounded: with 7 nested shells the driver above them is still named, with 9 the
// result is the empty text.
TEST(PeerIdentity, WalksUpPastShellsToTheApp)
{
    struct Case {
        const char* name;
        int shells;
        bool found; // the driver above the shells is the identity
    };
    const std::vector<Case> cases{
        {"app, sh, peer", 1, true},
        {"eight shells still reach the app", 7, true},
        {"nine shells give the empty text", 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chain chain;
        ASSERT_TRUE(chain.start(kDriver, QStringList{QStringLiteral("spawn")} + nestedShells(c.shells))) << chain.err().toStdString();
        EXPECT_EQ(PeerIdentity::describeProcess(chain.peer()), c.found ? QFileInfo(kDriver).canonicalFilePath() : QString());
    }
}

TEST(PeerIdentity, NamesWithBlanksAndParenthesesAreParsedAfterTheLastOne)
{
    // The peer's own name looks like the end of a stat name followed by a parent of 1.
    QTemporaryDir dir;
    // In /proc the name stands in parentheses, so the stat line reads like "123 (x) R 1 1 () S
    // 456". Cutting at the first ")" would give state R and parent 1, and the peer would pass for
    // an orphan. Cutting at the last one gives the real parent, 456.
    const QString oddSleep = dir.path() + QStringLiteral("/x) R 1 1 (");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), oddSleep));
    ::chmod(QFile::encodeName(oddSleep).constData(), 0755);
    const QString oddApp = dir.path() + QStringLiteral("/my app) (x");
    ASSERT_TRUE(QFile::copy(kDriver, oddApp));
    ::chmod(QFile::encodeName(oddApp).constData(), 0755);

    Chain chain;
    // The odd file name arrives as $0 and is quoted, so its blanks and parentheses never become
    // shell syntax.
    const QString script = QStringLiteral("\"$0\" 60 & echo $!; wait; true");
    ASSERT_TRUE(chain.start(oddApp, {QStringLiteral("spawn"), QStringLiteral("/bin/sh"), QStringLiteral("-c"), script, oddSleep}));
    EXPECT_EQ(PeerIdentity::describeProcess(chain.peer()), oddApp);
}

TEST(PeerIdentity, InterpretersAreNamedWithTheirScript)
{
    if (::access("/usr/bin/node", X_OK) != 0)
        GTEST_SKIP() << "node is missing";
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + QStringLiteral("/tools"));
    QFile script(dir.path() + QStringLiteral("/tools/app.js"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script starts the peer and prints its pid. Node stays alive while that child runs, so it
    // is still the parent when the test looks.
    script.write("const c = require('child_process').spawn('sleep', ['60']);\n"
                 "console.log(c.pid);\n");
    script.close();

    Chain chain;
    // Two things are tested at once: the option before the script must be skipped, and the
    // relative path must be resolved against the process's working folder and tidied, so
    // "./tools/../tools/app.js" becomes "/tools/app.js" below dir.
    ASSERT_TRUE(chain.start(QStringLiteral("/usr/bin/node"), {QStringLiteral("--no-warnings"), QStringLiteral("./tools/../tools/app.js")},
                            dir.path()))
        << chain.err().toStdString();
    EXPECT_EQ(PeerIdentity::describeProcess(chain.peer()),
              QFileInfo(QStringLiteral("/usr/bin/node")).canonicalFilePath() + QLatin1Char(' ') + dir.path()
                  + QStringLiteral("/tools/app.js"));
}

TEST(PeerIdentity, AnOrphanHasTheEmptyIdentity)
{
    // The shell leaves at once; its sleeping child goes to pid 1 unless a subreaper takes it.
    test::ChildProcess shell;
    // The sleep's output is redirected so that it does not hold the shell's pipes open after the
    // shell has left.
    ASSERT_TRUE(shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 60 >/dev/null 2>&1 & echo $!")}));
    shell.finish(10s);
    const pid_t orphan = pid_t(shell.out.trimmed().toLong());
    ASSERT_GT(orphan, 0);
    const std::optional<pid_t> parent = PeerIdentity::parentOf(orphan);
    // The expectation below needs pid 1 as the parent. The orphan is killed on both ways out,
    // since no Chain looks after it here.
    if (parent != 1) {
        ::kill(orphan, SIGKILL);
        GTEST_SKIP() << "a subreaper adopted the orphan";
    }
    EXPECT_EQ(PeerIdentity::describeProcess(orphan), QString());
    ::kill(orphan, SIGKILL);
}

TEST(PeerIdentity, OnlyThisExecutableIsAdmitted)
{
    test::AppProcess app;
    ASSERT_TRUE(app.start()) << app.logFile().toStdString();
    {
        SCOPED_TRACE("another program of the same user is closed with nothing written");
        test::ChildProcess driver;
        // Same user, same socket and a valid request, so the sending executable is what sets this
        // peer apart. Exit code 0 with no output means it ran properly but got no answer.
        ASSERT_TRUE(driver.start(kDriver, {QStringLiteral("send"), app.socketPath(), QString::fromUtf8(kPing)}));
        EXPECT_EQ(driver.finish(10s), 0) << driver.err.toStdString();
        EXPECT_TRUE(driver.out.isEmpty()) << driver.out.toStdString();
    }
    {
        SCOPED_TRACE("tandemark --mcp is admitted");
        const test::AppProcess::Run bridge = app.run({QStringLiteral("--mcp")}, kPing + "\n");
        EXPECT_EQ(bridge.code, 0);
        EXPECT_EQ(bridge.out, R"({"id":1,"jsonrpc":"2.0","result":{}})"
                              "\n");
    }
    EXPECT_EQ(app.stop(), 0);
}

} // namespace
} // namespace tmk
