/*
 * Runs a program through fork and execve and exchanges bytes with it over pipes, under time limits
 * for reading and waiting. start() sets up the descriptors and launches the child, write() and
 * closeInput() feed its stdin, and readUntil() and wait() both drive pollOnce(), which appends
 * what has arrived to out and err. A descriptor of -1 marks a closed stream, so later calls skip
 * it. The exit status is collected once, kept in m_status and marked by m_reaped.
 */
#include "support/ChildProcess.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tmk::test {

namespace {

std::vector<QByteArray> encodeAll(const QStringList& texts)
{
    std::vector<QByteArray> out;
    for (const QString& text : texts)
        out.push_back(QFile::encodeName(text));
    return out;
}

// The pointers lead into the byte arrays of `texts`, so that vector must stay alive and unchanged
// while they are used. The closing null is the end mark execve needs.
std::vector<char*> pointers(std::vector<QByteArray>& texts)
{
    std::vector<char*> out;
    for (QByteArray& text : texts)
        out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

// Inherited entries named in either list are dropped before `set` is appended, so with PATH=/a
// inherited and PATH=/b set, only PATH=/b remains. A name in both lists ends up set.
QStringList environmentWith(const QStringList& set, const QStringList& unset)
{
    QStringList names;
    for (const QString& entry : set)
        names.append(entry.section(QLatin1Char('='), 0, 0));
    QStringList out;
    for (char** e = environ; *e; ++e) {
        const QString entry = QString::fromLocal8Bit(*e);
        const QString name = entry.section(QLatin1Char('='), 0, 0);
        if (!names.contains(name) && !unset.contains(name))
            out.append(entry);
    }
    out.append(set);
    return out;
}

ChildProcess::~ChildProcess()
{
    closeFd(m_inFd);
    closeFd(m_outFd);
    closeFd(m_errFd);
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &m_status, 0);
    }
}

bool ChildProcess::start(const QString& program, const QStringList& arguments, const Options& options)
{
    int in[2], outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    // Close-on-exec keeps the parent's pipe ends out of the new program; a stray copy of stdin's
    // write end there would hide the end of input. dup2 clears the flag on descriptors 0 to 2.
    if (::pipe2(in, O_CLOEXEC) != 0)
        return false;
    const bool toFile = !options.outputFile.isEmpty();
    int fileFd = -1;
    if (toFile) {
        fileFd = ::open(QFile::encodeName(options.outputFile).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fileFd < 0)
            return false;
    } else if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        return false;
    }
    // Every string is built before the fork, so the child allocates nothing between fork and
    // execve.
    std::vector<QByteArray> argv = encodeAll(QStringList{program} + arguments);
    std::vector<QByteArray> envp = encodeAll(options.environment.isEmpty() ? environmentWith({}) : options.environment);
    std::vector<char*> argvPointers = pointers(argv);
    std::vector<char*> envPointers = pointers(envp);
    const QByteArray cwd = QFile::encodeName(options.workingDirectory);

    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        if (options.newSession)
            ::setsid();
        if (options.endWithParent)
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(toFile ? fileFd : outPipe[1], STDOUT_FILENO);
        ::dup2(toFile ? fileFd : errPipe[1], STDERR_FILENO);
        // The parent's start() returns true regardless of what happens here, so a bad folder or
        // program shows up later as exit code 126 or 127 from wait().
        if (!cwd.isEmpty() && ::chdir(cwd.constData()) != 0)
            ::_exit(126);
        ::signal(SIGPIPE, SIG_DFL);
        ::execve(argvPointers[0], argvPointers.data(), envPointers.data());
        ::_exit(127);
    }
    m_pid = pid;
    ::close(in[0]);
    m_inFd = in[1];
    // The parent gives up its copies of the child's ends: while a write end stayed open here,
    // reading would never report the end of output.
    if (toFile) {
        ::close(fileFd);
    } else {
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        m_outFd = outPipe[0];
        m_errFd = errPipe[0];
    }
    return true;
}

bool ChildProcess::write(QByteArrayView bytes)
{
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    // A pipe may accept fewer bytes than offered, so the loop moves on by the accepted count. It
    // blocks while the pipe is full and reads no output meanwhile.
    while (left > 0 && m_inFd >= 0) {
        const ssize_t n = ::write(m_inFd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= n;
    }
    return left == 0;
}

void ChildProcess::closeInput()
{
    closeFd(m_inFd);
}

void ChildProcess::pollOnce(int timeoutMs)
{
    pollfd fds[2];
    int count = 0;
    // Closed streams leave no gap in fds, so owners maps each slot back to its member, which
    // closeFd can then set to -1.
    int* owners[2];
    if (m_outFd >= 0) {
        fds[count] = {m_outFd, POLLIN, 0};
        owners[count++] = &m_outFd;
    }
    if (m_errFd >= 0) {
        fds[count] = {m_errFd, POLLIN, 0};
        owners[count++] = &m_errFd;
    }
    // With both streams closed there is nothing to poll; the short sleep keeps wait() from
    // spinning.
    if (count == 0) {
        ::usleep(useconds_t(qMin(timeoutMs, 20)) * 1000);
        return;
    }
    if (::poll(fds, nfds_t(count), timeoutMs) <= 0)
        return;
    char buffer[65536];
    for (int i = 0; i < count; ++i) {
        // A hang-up is reported although only POLLIN was asked for, and the read of 0 bytes that
        // follows closes the stream.
        if (!fds[i].revents)
            continue;
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0)
            (owners[i] == &m_outFd ? out : err).append(buffer, n);
        else if (n == 0 || errno != EINTR)
            closeFd(*owners[i]);
    }
}

bool ChildProcess::readUntil(const std::function<bool(const QByteArray&)>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Tested before the deadline, so output that is already there counts even with a time-out
        // of zero.
        if (done && done(out))
            return true;
        if (!done && m_outFd < 0)
            return true;
        if (done && m_outFd < 0 && m_errFd < 0)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollOnce(int(qMin<qint64>(left.count(), 100)));
    }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Output is drained between the checks, since a child blocked on a full pipe would never exit.
    while (!m_reaped) {
        const pid_t done = ::waitpid(m_pid, &m_status, WNOHANG);
        if (done == m_pid) {
            m_reaped = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        pollOnce(10);
    }
    if (WIFEXITED(m_status))
        return WEXITSTATUS(m_status);
    // A child killed by SIGKILL, signal 9, gives 137.
    return 128 + WTERMSIG(m_status);
}

std::optional<int> ChildProcess::finish(std::chrono::milliseconds timeout)
{
    const auto start = std::chrono::steady_clock::now();
    readToEnd(timeout);
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Reading and waiting share one budget: if reading took 2 s of 5 s, 3 s are left for the exit.
    std::optional<int> code = wait(timeout > spent ? timeout - spent : std::chrono::milliseconds(0));
    // stderr can still hold bytes after the exit. The loop is bounded, at about a second beyond
    // the time-out, because a grandchild may keep the stream open.
    for (int i = 0; i < 100 && m_errFd >= 0 && code; ++i)
        pollOnce(10);
    return code;
}

void ChildProcess::signal(int number)
{
    // Once the child is reaped its pid may belong to another process, so nothing is sent.
    if (m_pid > 0 && !m_reaped)
        ::kill(m_pid, number);
}

} // namespace tmk::test
