/*
 * Starts real child processes through ProcessRunner::run and checks what comes back: exit codes,
 * text, time-outs, caps, input and environment. runNow blocks on the coroutine under the shared
 * cap, and shell puts a /bin/sh script on top of it; the raw byte test calls run itself because it
 * needs its own cap and one more argument. Tables of cases drive many tests, with SCOPED_TRACE
 * naming the row that failed. Tests that change this process's environment do so through
 * ScopedEnv, since children and searchPath read it.
 */
#include "platform/ProcessRunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <csignal>
#include <optional>
#include <ostream>
#include <sys/types.h>

using tmk::ProcessRunner;

// Readable failures: gtest finds this through QString's namespace.
static void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Limit per stream in UTF-8 bytes, not in QString characters. Only the test with 5,000,000 bytes
// of output goes past it.
constexpr qint64 cap = 2'000'000;

// An input of nullopt and an empty QByteArray are different arguments, and StandardInput tries
// both. The 20 second default is far more than the short scripts need, so reaching it means a
// hang.
ProcessRunner::Result runNow(const QString& program, const QStringList& arguments, const QMap<QString, QString>& environment = {},
    std::optional<QByteArray> input = std::nullopt, double timeout = 20.0, ProcessRunner::OutputCallback onOutput = {})
{
    // waitFor spins an event loop until the coroutine is done, so an onOutput that captures a
    // test's locals by reference is called while they still exist.
    return QCoro::waitFor(ProcessRunner::run(program, arguments, environment, std::move(input), timeout, cap, std::move(onOutput)));
}

ProcessRunner::Result shell(const QString& script, const QMap<QString, QString>& environment = {}, double timeout = 20.0)
{
    return runNow(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, environment, std::nullopt, timeout);
}

qint64 utf8Size(const QString& text) { return text.toUtf8().size(); }

// Ends a grandchild a test left behind on purpose; its pid arrives on the child's stderr.
void killLeftBehind(const QString& pidText)
{
    // toLongLong gives 0 for text that is not a number, and kill with pid 0 would signal the
    // test's own process group. Negative pids address groups too, and 1 is init, hence the demand
    // for more than 1 before the SIGKILL.
    bool ok = false;
    const qint64 pid = pidText.trimmed().toLongLong(&ok);
    ASSERT_TRUE(ok && pid > 1) << pidText.toStdString();
    ::kill(pid_t(pid), SIGKILL);
}

// Sets or removes one variable of this process for the life of a scope.
class ScopedEnv {
public:
    // Only the pointer to the name is kept, so the name must outlive the object; the callers pass
    // literals. A value of nullopt removes the variable, which is not the same as setting it to an
    // empty one.
    ScopedEnv(const char* name, std::optional<QByteArray> value) : m_name(name)
    {
        // m_saved stays empty if the variable was not set, which lets the destructor remove it
        // again instead of leaving an empty value behind.
        if (qEnvironmentVariableIsSet(name))
            m_saved = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_saved)
            qputenv(m_name, *m_saved);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<QByteArray> m_saved;
};

} // namespace

TEST(ProcessRunner, ExitCodesAndOutputs)
{
    struct Case {
        const char* name;
        QString program;
        QStringList arguments;
        int exitCode;
        QString out;
        QString err;
    };
    // The err column shows that the streams are kept apart, and the 7 that the child's code comes
    // through unchanged. The last row prints multi-byte UTF-8, which must decode to the same
    // QString.
    const std::vector<Case> cases {
        {"echo", "/bin/echo", {"hi"}, 0, "hi\n", ""},
        {"both streams and a code", "/bin/sh", {"-c", "echo out; echo err >&2; exit 7"}, 7, "out\n", "err\n"},
        {"non-ASCII", "/bin/sh", {"-c", "printf 'Grüße €\\n'"}, 0, QString::fromUtf8("Grüße €\n"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = runNow(c.program, c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.stdout, c.out);
        EXPECT_EQ(result.stderr, c.err);
        EXPECT_FALSE(result.timedOut);
    }
}

TEST(ProcessRunner, FailedStartGivesMinusOneAndTheSystemsMessage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString notExecutable = dir.filePath(QStringLiteral("script.sh"));
    {
        // The inner block closes the file, so its bytes are on disk and no write handle is open
        // when the run tries to start it.
        QFile file(notExecutable);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\necho should not run\n");
    }
    // No execute bit for anyone, so the start fails even when the tests run as root.
    QFile::setPermissions(notExecutable, QFile::ReadOwner | QFile::WriteOwner);

    // Three ways to fail: no such file in an existing folder, a file that may not be executed, and
    // a path whose folders do not exist.
    for (const QString& program : {dir.filePath(QStringLiteral("missing")), notExecutable, QStringLiteral("/nonexistent/bin/tool")}) {
        SCOPED_TRACE(program.toStdString());
        int calls = 0;
        // Input is given as well, so the run also has bytes waiting for a child that never starts.
        // The callback must stay silent: the system's message arrives in stderr of the result, not
        // as output.
        const auto result = runNow(program, {QStringLiteral("x")}, {}, QByteArray("input"), 20.0, [&](const QString&) { ++calls; });
        // An exiting child can only report 0 to 255, so -1 cannot be mistaken for a code of its
        // own, such as the 127 a shell uses.
        EXPECT_EQ(result.exitCode, -1);
        EXPECT_TRUE(result.stdout.isEmpty());
        EXPECT_FALSE(result.stderr.isEmpty());
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(calls, 0);
    }
}

TEST(ProcessRunner, TimeOutTerminatesThenKills)
{
    struct Case {
        const char* name;
        QString program;
        QStringList arguments;
        // The child's own code if it exits, else the bare signal number: 15 for SIGTERM, not the
        // 143 a shell would report.
        int exitCode;
        // The runs below use a time-out of 1.0, so 0.9 allows a tenth of a second for timer slack,
        // and 2.9 is the time-out plus two seconds of grace less the same tenth.
        double atLeastSeconds; // the time-out, and the grace before SIGKILL where it comes
        QString out;           // what the child noted, in order
    };
    // With exec the sleep takes over the shell's pid, so the signals reach it directly and no
    // second process is left holding the pipe. The looping scripts sleep only 0.1 seconds at a
    // time because a shell runs its trap after the current foreground command ends.
    const std::vector<Case> cases {
        {"SIGTERM ends sleep", "/bin/sh", {"-c", "echo started; exec /bin/sleep 30"}, SIGTERM, 0.9, "started\n"},
        // SIG_IGN survives exec, so the sleep itself ignores SIGTERM and needs the SIGKILL.
        {"SIGKILL after ignored SIGTERM", "/bin/sh", {"-c", "trap '' TERM; exec /bin/sleep 30"}, SIGKILL, 2.9, ""},
        // The child notes the SIGTERM and carries on, so the SIGKILL comes after it.
        {"SIGKILL after a SIGTERM the child outlives", "/bin/sh",
         {"-c", "trap 'echo term' TERM; echo started; while :; do /bin/sleep 0.1; done"}, SIGKILL, 2.9, "started\nterm\n"},
        // The child exits by itself once asked to; the time-out still counts as fired.
        {"child exits on its own after SIGTERM", "/bin/sh",
         {"-c", "trap 'echo term; exit 3' TERM; echo started; while :; do /bin/sleep 0.1; done"}, 3, 0.9, "started\nterm\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer clock;
        clock.start();
        const auto result = runNow(c.program, c.arguments, {}, std::nullopt, 1.0);
        const double seconds = clock.elapsed() / 1000.0;
        EXPECT_TRUE(result.timedOut);
        EXPECT_EQ(result.exitCode, c.exitCode);
        // Lower bounds only: a slow machine makes the run longer, never shorter.
        EXPECT_GE(seconds, c.atLeastSeconds);
        EXPECT_EQ(result.stdout, c.out);
    }
}

TEST(ProcessRunner, OutputIsCappedPerStreamInWholePieces)
{
    const qint64 total = 5'000'000;
    // An empty redirect leaves the output on stdout, the other sends it to stderr. Below,
    // *redirect tests the first character to tell the two passes apart.
    for (const char* redirect : {"", " >&2"}) {
        SCOPED_TRACE(redirect);
        QStringList pieces;
        // Every byte becomes an ASCII 'a', so bytes and characters count the same and no character
        // can be split between pieces.
        const QString script = QStringLiteral("head -c %1 /dev/zero | tr '\\0' a%2").arg(total).arg(QLatin1String(redirect));
        const auto result = runNow(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, {}, std::nullopt, 60.0,
            [&](const QString& piece) { pieces << piece; });
        ASSERT_EQ(result.exitCode, 0);
        const QString& kept = *redirect ? result.stderr : result.stdout;
        const QString& other = *redirect ? result.stdout : result.stderr;
        EXPECT_TRUE(other.isEmpty());

        // The callback gets all the output, also the pieces the result drops, so the sum is the
        // full 5,000,000 and not the cap.
        qint64 seen = 0;
        for (const QString& piece : pieces)
            seen += utf8Size(piece);
        EXPECT_EQ(seen, total);

        // What is kept is exactly the first pieces, up to the first one that reaches the cap.
        QString expected;
        // The size is tested before a piece is added, so the piece that crosses the cap is kept
        // whole. With pieces of 65,536 bytes, 30 of them make 1,966,080, the 31st brings
        // 2,031,616, and the 32nd is left out.
        for (const QString& piece : pieces) {
            if (utf8Size(expected) >= cap)
                break;
            expected += piece;
        }
        EXPECT_GE(utf8Size(kept), cap);
        // Whole pieces may overshoot the cap, but by less than 1 MiB.
        EXPECT_LT(utf8Size(kept), cap + 1'048'576);
        // Compared inside EXPECT_TRUE so that a failure does not print two strings of two million
        // characters.
        EXPECT_TRUE(kept == expected);
        EXPECT_TRUE(*redirect ? result.stderrDropped : result.stdoutDropped);
        EXPECT_FALSE(*redirect ? result.stdoutDropped : result.stderrDropped);
    }
}

TEST(ProcessRunner, RawStandardOutputIsCountedAsBytes)
{
    struct Case {
        const char* name;
        QString script;
        // Hides the file's cap within the rows. Raw bytes are cut exactly here, unlike text, which
        // is kept in whole pieces.
        qint64 cap;
        QByteArray bytes;
        bool dropped;
    };
    // The octal 377 is the byte 0xff, which is not valid UTF-8 and would not survive decoding to
    // text. The literal is split after \xff because the following c would otherwise be read as
    // another hex digit. Reaching the cap exactly drops nothing; the fifth byte does.
    const std::vector<Case> cases = {
        {"below the cap", QStringLiteral("printf 'ab\\377c'"), 10, QByteArray("ab\xff" "c"), false},
        {"exactly the cap", QStringLiteral("printf 'abcd'"), 4, QByteArray("abcd"), false},
        {"past the cap", QStringLiteral("printf 'abcdef'"), 4, QByteArray("abcd"), true},
        {"nothing", QStringLiteral("true"), 4, QByteArray(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The final true asks for stdoutBytes.
        const auto result = QCoro::waitFor(ProcessRunner::run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), c.script}, {},
            std::nullopt, 20.0, c.cap, {}, true));
        EXPECT_EQ(result.stdoutBytes, c.bytes);
        EXPECT_EQ(result.stdoutDropped, c.dropped);
        EXPECT_FALSE(result.stderrDropped);
    }
    // Without the opt-in no bytes are kept.
    EXPECT_TRUE(shell(QStringLiteral("echo hi")).stdoutBytes.isEmpty());
}

TEST(ProcessRunner, StandardInput)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> input;
        QString out;
    };
    const std::vector<Case> cases {
        // With no input the child reads end of file at once instead of waiting for the time-out.
        {"none", std::nullopt, ""},
        {"empty", QByteArray(), ""},
        {"bytes", QByteArray("line one\nzwei \xc3\xbc"), QString::fromUtf8("line one\nzwei \xc3\xbc")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // cat copies its input until end of file, so it only exits in time if the run closes the
        // pipe after the last byte.
        const auto result = runNow(QStringLiteral("/bin/cat"), {}, {}, c.input, 10.0);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.stdout, c.out);
    }
}

TEST(ProcessRunner, ChildClosingInputDuringALargeWrite)
{
    // Far more than a pipe holds, so the write is still under way when the child closes its end.
    const QByteArray big(5'000'000, 'x');
    // The shell holds the read end as well as head, so the pipe only breaks at exec 0<&-. From
    // then on writing fails, which must neither end this process by SIGPIPE nor spoil the child's
    // result.
    const auto result = runNow(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("head -c 10 >/dev/null; exec 0<&-; echo done")}, {},
        big, 20.0);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.stdout, QStringLiteral("done\n"));

    // Still alive, and still running children.
    EXPECT_EQ(runNow(QStringLiteral("/bin/echo"), {QStringLiteral("after")}).stdout, QStringLiteral("after\n"));
}

TEST(ProcessRunner, SearchPathFollowsHome)
{
    const QString home = QDir::homePath();
    EXPECT_EQ(ProcessRunner::searchPath(),
        QStringLiteral("/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin:/snap/bin:") + home + QStringLiteral("/.local/bin:") + home
            + QStringLiteral("/bin"));

    // The trailing slash must not show up as a double one in the two entries built from HOME.
    ScopedEnv otherHome("HOME", QByteArray("/srv/someone/"));
    EXPECT_TRUE(ProcessRunner::searchPath().endsWith(QStringLiteral(":/srv/someone/.local/bin:/srv/someone/bin")));
}

TEST(ProcessRunner, Environment)
{
    struct Case {
        const char* name;
        // LANG of the test process during the run; nullopt removes it, so the child's default
        // shows.
        std::optional<QByteArray> ownLang;
        QMap<QString, QString> environment;
        const char* variable;
        QString expected;
    };
    // The rows fix the order of precedence: the caller's map first, then what this process has,
    // then the default. PATH is the exception, as the search path replaces the inherited one.
    const std::vector<Case> cases {
        {"PATH is the search path", QByteArray("C"), {}, "PATH", ProcessRunner::searchPath()},
        {"caller's PATH wins", QByteArray("C"), {{"PATH", "/opt/tools"}}, "PATH", "/opt/tools"},
        {"LANG defaults", std::nullopt, {}, "LANG", "C.UTF-8"},
        {"LANG is inherited", QByteArray("POSIX"), {}, "LANG", "POSIX"},
        {"caller's LANG wins", QByteArray("POSIX"), {{"LANG", "C"}}, "LANG", "C"},
        {"caller's own variable", std::nullopt, {{"TMK_PROBE", "a b"}}, "TMK_PROBE", "a b"},
        {"inherited variable", std::nullopt, {}, "HOME", QDir::homePath()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv lang("LANG", c.ownLang);
        // printf is built into the shell, so it works even with a PATH of /opt/tools. It adds no
        // newline, so the output is exactly the value.
        const auto result = shell(QStringLiteral("printf %s \"$%1\"").arg(QLatin1String(c.variable)), c.environment);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.stdout, c.expected);
    }
}

TEST(ProcessRunner, Combined)
{
    struct Case {
        QString out;
        QString err;
        QString combined;
    };
    // A newline is added only between two non-empty parts, and only if the first does not already
    // end in one.
    const std::vector<Case> cases {
        {"a", "b", "a\nb"},
        {"a\n", "b", "a\nb"},
        {"", "b", "b"},
        {"a", "", "a"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.out + "|" + c.err).toStdString());
        ProcessRunner::Result result;
        result.stdout = c.out;
        result.stderr = c.err;
        EXPECT_EQ(result.combined(), c.combined);
    }
}

TEST(ProcessRunner, CharactersSplitAcrossReadsComeBackWhole)
{
    struct Case {
        const char* name;
        QString script;
        QString out;
        QString err;
    };
    // The euro sign is the bytes 342 202 254 in octal; the pause after the second makes them
    // arrive in separate reads. A character still incomplete at the end of the output becomes one
    // U+FFFD.
    const std::vector<Case> cases {
        {"stdout", "printf '\\342\\202'; sleep 0.2; printf '\\254\\n'", QString::fromUtf8("€\n"), ""},
        {"stderr", "printf '\\360\\237' >&2; sleep 0.2; printf '\\230\\200' >&2", "", QString::fromUtf8("\xF0\x9F\x98\x80")},
        {"cut by the end", "printf 'x\\342\\202'", QString::fromUtf8("x\xEF\xBF\xBD"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString seen;
        const auto result = runNow(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), c.script}, {}, std::nullopt, 20.0,
            [&](const QString& piece) { seen += piece; });
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.stdout, c.out);
        EXPECT_EQ(result.stderr, c.err);
        // Each row writes to one stream only, so joining the two texts gives what the callback
        // must have seen, the final U+FFFD included.
        EXPECT_EQ(seen, c.out + c.err);
    }
}

// A run that waited for the pipe to close would return after the 30 seconds of sleep, still inside
// the 60 second time-out but with the grandchild gone. That is why the test asks whether it is
// alive rather than measuring time.
TEST(ProcessRunner, GrandchildHoldingThePipeIsNotWaitedFor)
{
    // The background sleep keeps stdout open; its pid comes back on stderr so the test can end it.
    const auto result = shell(QStringLiteral("/bin/sleep 30 & echo $! >&2; echo hi"), {}, 60.0);
    // The run came back while the grandchild still held the pipe.
    const pid_t grandchild = pid_t(result.stderr.trimmed().toLongLong());
    ASSERT_GT(grandchild, 1) << result.stderr.toStdString();
    // Signal 0 delivers nothing and only reports whether the process exists.
    EXPECT_EQ(::kill(grandchild, 0), 0) << "the grandchild had ended before the run came back";
    killLeftBehind(result.stderr);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.stdout, QStringLiteral("hi\n"));
    EXPECT_FALSE(result.timedOut);
}
