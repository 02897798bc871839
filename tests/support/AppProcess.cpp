/*
 * Runs the built application as a separate process in a temporary folder tree and talks to it only
 * from outside: through its socket, its port, its log and its lock file. The constructor prepares
 * the folders, defaults.json and a port; start() launches a child and polls until it answers, and
 * stop() ends whichever instance the lock file names. One-shot runs use the same environment but a
 * child of their own, so they can go on beside the started instance.
 */
#include "support/AppProcess.h"

#include "mcp/SocketClient.h"
#include "support/FreePort.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tmk::test {

namespace {

bool isGone(pid_t pid)
{
    // Signal 0 delivers nothing and only asks whether the pid can be signalled. A process of
    // another user fails this too and counts as gone.
    if (::kill(pid, 0) != 0)
        return true;
    // A zombie whose parent has not reaped it yet has ended too.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The program name stands in parentheses and may itself hold blanks or a ')', so the last one
    // is the end of it. In "123 (tandemark) Z 1" the state letter is two bytes further on.
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

// A connection only shows that somebody listens on the port, perhaps another test's process;
// start() therefore also looks for the application's own line in the log.
bool tcpAnswers(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    return socket.waitForConnected(200);
}

} // namespace

QByteArray AppProcess::logExcerpt(const QByteArray& log, qsizetype keep)
{
    if (log.size() <= 2 * keep)
        return log;
    // With keep at 20000, a log of 50000 bytes becomes its first 20000, a line saying 10000 were
    // left out, and its last 20000.
    return log.left(keep) + "\n[... " + QByteArray::number(log.size() - 2 * keep) + " bytes left out ...]\n"
        + log.right(keep);
}

AppProcess::AppProcess(Options options)
    : m_options(std::move(options))
    , m_root(QDir::tempPath() + QStringLiteral("/tmk-app-XXXXXX"))
{
    QDir().mkpath(home());
    QDir().mkpath(configFolder());
    QDir().mkpath(runtimeFolder());
    ::chmod(QFile::encodeName(runtimeFolder()).constData(), 0700);
    QFile defaults(configFolder() + QStringLiteral("/defaults.json"));
    if (defaults.open(QIODevice::WriteOnly))
        defaults.write(m_options.httpEnabled ? "{\"httpEnabled\":true}\n" : "{}\n");
    m_port = freePort();
}

AppProcess::~AppProcess()
{
    // Has to come before the members go: m_root removes the folder tree, and with it the lock file
    // that stop() reads the pid from.
    stop();
}

QString AppProcess::executable()
{
    return QStringLiteral(TMK_BINARY_DIR "/tandemark");
}

QString AppProcess::home() const { return root() + QStringLiteral("/home"); }
QString AppProcess::configFolder() const { return home() + QStringLiteral("/.config/Tandemark"); }
QString AppProcess::dataFolder() const { return home() + QStringLiteral("/.local/share/Tandemark"); }
QString AppProcess::runtimeFolder() const { return root() + QStringLiteral("/run"); }
QString AppProcess::socketPath() const { return dataFolder() + QStringLiteral("/mcp.sock"); }
QString AppProcess::lockFile() const { return dataFolder() + QStringLiteral("/tandemark.lock"); }
QString AppProcess::logFile() const { return root() + QStringLiteral("/app.log"); }

QStringList AppProcess::environment(const QStringList& extra) const
{
    // Holds the port of the moment: start() may move to another one, so a list taken before it can
    // name the wrong port.
    QStringList set{
        QStringLiteral("HOME=") + home(),
        QStringLiteral("XDG_DATA_HOME=") + home() + QStringLiteral("/.local/share"),
        QStringLiteral("XDG_CONFIG_HOME=") + home() + QStringLiteral("/.config"),
        QStringLiteral("XDG_CACHE_HOME=") + home() + QStringLiteral("/.cache"),
        QStringLiteral("XDG_RUNTIME_DIR=") + runtimeFolder(),
        QStringLiteral("TANDEMARK_HTTP_PORT=") + QString::number(m_port),
    };
    set += m_options.extraEnvironment;
    set += extra;
    return environmentWith(set, {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("QT_QPA_PLATFORM"),
                                 QStringLiteral("TANDEMARK_LAUNCHER")});
}

quint16 AppProcess::freePort()
{
    return freeLoopbackPort();
}

bool AppProcess::isTandemark(pid_t pid)
{
    // A lock file can outlive its process and the pid can pass to another program. Comparing
    // device and inode of the running executable tells them apart, whatever path it was started
    // by.
    struct stat ours {};
    struct stat theirs {};
    return ::stat(QFile::encodeName(executable()).constData(), &ours) == 0
        && ::stat(QStringLiteral("/proc/%1/exe").arg(pid).toLocal8Bit().constData(), &theirs) == 0
        && ours.st_dev == theirs.st_dev && ours.st_ino == theirs.st_ino;
}

pid_t AppProcess::childPid() const
{
    return m_child ? m_child->pid() : -1;
}

std::optional<pid_t> AppProcess::lockPid() const
{
    QFile file(lockFile());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const long pid = file.readAll().trimmed().toLong(&ok);
    // kill() reads 0 and negative numbers as process groups, and 1 is the init process, so none of
    // these may reach stop().
    if (!ok || pid <= 1)
        return std::nullopt;
    return pid_t(pid);
}

bool AppProcess::running() const
{
    const std::optional<pid_t> pid = lockPid();
    return pid && !isGone(*pid) && isTandemark(*pid);
}

bool AppProcess::waitUntilAnswering(std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool socketUp = false;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!socketUp) {
            const int fd = SocketClient::connectTo(socketPath());
            if (fd >= 0) {
                ::close(fd);
                // Remembered, so that later rounds only try the port and do not open the socket
                // again and again.
                socketUp = true;
            }
        }
        if (socketUp && (!m_options.httpEnabled || tcpAnswers(m_port)))
            return true;
        // A child that has ended will not answer any more, so the rest of the time-out is not
        // waited for. Without a child of our own only the deadline ends the loop.
        if (m_child && m_child->wait(std::chrono::milliseconds(0)))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

bool AppProcess::start(std::chrono::milliseconds timeout)
{
    // The probed port may be taken by another test before the application binds it: the
    // application then says so in its log, and it starts again on another port.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_child = std::make_unique<ChildProcess>();
        ChildProcess::Options options;
        options.environment = environment();
        options.outputFile = logFile();
        options.workingDirectory = root();
        if (!m_child->start(executable(), {}, options))
            return false;
        m_child->closeInput();
        if (!waitUntilAnswering(timeout))
            return false;
        if (!m_options.httpEnabled)
            return true;
        // The log gets a time-out of its own, so one attempt can take up to twice the value given.
        // Passing this deadline leads to another attempt, not to a failure.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            QFile log(logFile());
            const QByteArray text = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
            // The line end belongs to the search: without it port 4567 would also be found in
            // "port 45678".
            if (text.contains("listening on 127.0.0.1 port " + QByteArray::number(m_port) + '\n'))
                return true;
            if (text.contains("HTTP endpoint did not start"))
                break;
            if (m_child->wait(std::chrono::milliseconds(0)))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        stop();
        // Otherwise the next attempt could read the old failure line and give up on a port that
        // works.
        QFile::remove(logFile());
        m_port = freePort();
    }
    return false;
}

std::optional<int> AppProcess::stop(std::chrono::milliseconds timeout)
{
    std::optional<int> code;
    const std::optional<pid_t> pid = lockPid();
    // Only a tandemark process of this instance's folders is signalled.
    if (pid && !isGone(*pid) && isTandemark(*pid)) {
        ::kill(*pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // Our own child stays a zombie until it is waited for, and that wait also yields the exit
        // code. Any other process can only be watched until it is gone.
        if (m_child && m_child->pid() == *pid) {
            code = m_child->wait(timeout);
        } else {
            while (!isGone(*pid) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!isGone(*pid))
            ::kill(*pid, SIGKILL);
    }
    if (m_child) {
        // Reached with a child that was just killed after the time-out, or one the lock file does
        // not name.
        if (!code)
            code = m_child->wait(std::chrono::seconds(5));
        m_child.reset();
    }
    // An application that did not end cleanly says why in its log: show it with the failure,
    // its head (where a sanitizer report starts) and its tail.
    if (code && *code != 0) {
        QFile log(logFile());
        if (log.open(QIODevice::ReadOnly))
            std::fprintf(stderr, "application exit status %d; its log:\n%s\n", *code, logExcerpt(log.readAll()).constData());
    }
    return code;
}

AppProcess::Run AppProcess::run(const QStringList& arguments, const QByteArray& input, const QStringList& extraEnvironment,
                                std::chrono::milliseconds timeout) const
{
    ChildProcess child;
    ChildProcess::Options options;
    options.environment = environment(extraEnvironment);
    options.workingDirectory = root();
    Run run;
    // The code stays empty here as well, so a program that did not start looks like a time-out
    // with no output.
    if (!child.start(executable(), arguments, options))
        return run;
    child.write(input);
    child.closeInput();
    run.code = child.finish(timeout);
    run.out = child.out;
    run.err = child.err;
    return run;
}

bool AppProcess::chooseFullToolList() const
{
    QDir().mkpath(dataFolder());
    QFile file(dataFolder() + QStringLiteral("/state.json"));
    const QByteArray state = R"({"clients":[],"connections":[],"gatewayMode":"full","rules":[],"vault":[]})";
    // Opening for writing empties the file first, so a state saved by an earlier run is replaced.
    return file.open(QIODevice::WriteOnly) && file.write(state) == state.size();
}

} // namespace tmk::test
