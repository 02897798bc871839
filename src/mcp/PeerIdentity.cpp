/*
 * Decides from the socket's credentials and /proc whether the process at the other end of a
 * connection is admitted, and names the app it works for. checkPeer gets the peer's pid from the
 * kernel, compares executables and, on a match, walks up the ancestors for a name. No process data
 * is kept between calls, and a pid can pass to a new process at any moment. For that reason the
 * pidfd is taken before the first /proc read about the peer and compared after those reads. A
 * helper that cannot read its entry returns an empty value or false.
 */
#include "mcp/PeerIdentity.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QRegularExpression>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace tmk {

namespace {

constexpr int kMaxSteps = 8;

bool inSkipSet(const QString& name)
{
    static const QStringList skip{QStringLiteral("sh"),  QStringLiteral("bash"),  QStringLiteral("zsh"),
                                  QStringLiteral("dash"), QStringLiteral("fish"), QStringLiteral("env"),
                                  QStringLiteral("login"), QStringLiteral("nohup"), QStringLiteral("timeout")};
    return skip.contains(name);
}

bool isInterpreter(const QString& name)
{
    static const QStringList plain{QStringLiteral("node"), QStringLiteral("nodejs"), QStringLiteral("python3"),
                                   QStringLiteral("bun"), QStringLiteral("deno"), QStringLiteral("java")};
    // The exe link names the resolved file, so a script started with python3 often shows up as
    // python3.12. The anchors keep out longer names such as python3.12-config.
    static const QRegularExpression versionedPython(QStringLiteral("^python3\\.[0-9]+$"));
    return plain.contains(name) || versionedPython.match(name).hasMatch();
}

QString lastComponent(const QString& path)
{
    // Without a slash lastIndexOf gives -1, so the whole string is returned; an empty path stays
    // empty.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QByteArray procPath(pid_t pid, const char* entry)
{
    return QByteArray("/proc/") + QByteArray::number(pid) + '/' + entry;
}

QString readLink(const QByteArray& path)
{
    char buffer[PATH_MAX + 1];
    const ssize_t n = ::readlink(path.constData(), buffer, PATH_MAX);
    if (n <= 0)
        return {};
    // readlink adds no terminating NUL, so the length has to come from n.
    return QFile::decodeName(QByteArray(buffer, n));
}

std::optional<QByteArray> readSmallFile(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray content;
    char buffer[4096];
    ssize_t n;
    // Files in /proc report a size of 0, so this reads until the end instead of asking for the
    // size first. Appending stops once 1 MiB is held.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && content.size() < (1 << 20))
        content.append(buffer, n);
    ::close(fd);
    if (n < 0)
        return std::nullopt;
    return content;
}

// The pid a pidfd refers to now, from /proc/self/fdinfo; -1 once that process has ended.
std::optional<long> pidOfPidfd(int pidfd)
{
    const std::optional<QByteArray> info = readSmallFile(QByteArray("/proc/self/fdinfo/") + QByteArray::number(pidfd));
    if (!info)
        return std::nullopt;
    for (const QByteArray& line : info->split('\n')) {
        if (line.startsWith("Pid:")) {
            bool ok = false;
            const long pid = line.mid(4).trimmed().toLong(&ok);
            if (ok)
                return pid;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<pid_t> PeerIdentity::parentOf(pid_t pid)
{
    const std::optional<QByteArray> stat = readSmallFile(procPath(pid, "stat"));
    if (!stat)
        return std::nullopt;
    // The name in parentheses may hold anything, ")" and blanks included.
    const qsizetype close = stat->lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // For "42 (a) b) S 7 42" the text after the last parenthesis splits into "S", "7" and "42":
    // field 0 is the state, field 1 the parent's pid, here 7.
    const QList<QByteArray> fields = stat->mid(close + 1).simplified().split(' ');
    if (fields.size() < 2)
        return std::nullopt;
    bool ok = false;
    const long parent = fields.at(1).toLong(&ok);
    if (!ok)
        return std::nullopt;
    return static_cast<pid_t>(parent);
}

QString PeerIdentity::executableOf(pid_t pid)
{
    QString path = readLink(procPath(pid, "exe"));
    if (path.endsWith(QLatin1String(" (deleted)")))
        path.chop(10);
    return path;
}

bool PeerIdentity::verifySameSigner(int /*fd*/, pid_t pid)
{
    struct stat self {};
    struct stat peer {};
    if (::stat("/proc/self/exe", &self) != 0 || ::stat(procPath(pid, "exe").constData(), &peer) != 0)
        return false;
    // Inode numbers are unique within one device only, so both values must match. Two copies of
    // the same program differ here, and so do processes started before and after the file was
    // replaced.
    return self.st_dev == peer.st_dev && self.st_ino == peer.st_ino;
}

QString PeerIdentity::identityOf(pid_t pid, const QString& path)
{
    if (!isInterpreter(lastComponent(path)))
        return path;
    const std::optional<QByteArray> cmdline = readSmallFile(procPath(pid, "cmdline"));
    if (!cmdline)
        return path;
    QList<QByteArray> arguments = cmdline->split('\0');
    // The kernel ends each argument with a NUL, so the split leaves an empty last entry that is no
    // argument.
    if (!arguments.isEmpty() && arguments.constLast().isEmpty())
        arguments.removeLast();
    // Argument 0 is the interpreter itself. For "node --inspect app.js" run in /home/u,
    // "--inspect" is skipped and the result is "/usr/bin/node /home/u/app.js".
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QByteArray& argument = arguments.at(i);
        if (argument.isEmpty() || argument.startsWith('-'))
            continue;
        QString script = QFile::decodeName(argument);
        // A relative script is resolved against the working directory the process has now, not
        // ours.
        if (!script.startsWith(QLatin1Char('/'))) {
            const QString cwd = readLink(procPath(pid, "cwd"));
            if (cwd.isEmpty())
                return path;
            script = cwd + QLatin1Char('/') + script;
        }
        return path + QLatin1Char(' ') + QDir::cleanPath(script);
    }
    return path;
}

QString PeerIdentity::describeProcess(pid_t pid)
{
    std::optional<pid_t> current = parentOf(pid);
    if (!current || *current < 2)
        return {};
    for (int step = 0; step < kMaxSteps; ++step) {
        const QString path = executableOf(*current);
        // An unreadable executable gives an empty name, which is not in the skip set. The walk
        // then ends there with an empty identity instead of naming a more distant ancestor.
        if (!inSkipSet(lastComponent(path)))
            return identityOf(*current, path);
        current = parentOf(*current);
        if (!current || *current < 2)
            return {};
    }
    return {};
}

PeerIdentity::Admission PeerIdentity::checkPeer(int fd)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    // The kernel reports pid 0 for a peer that is not visible in our pid namespace; there is no
    // /proc entry to examine, so it is refused.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials
        || credentials.pid <= 0)
        return {};
    const pid_t pid = credentials.pid;

    // Where the kernel offers a pidfd of the peer, it confirms after /proc was read that the pid
    // still names the peer and not a newer process that took its number.
    int pidfd = -1;
    socklen_t pidfdSize = sizeof pidfd;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &pidfdSize) != 0)
        pidfd = -1;

    Admission admission;
    if (verifySameSigner(fd, pid)) {
        admission.admitted = true;
        admission.identity = describeProcess(pid);
    }
    if (pidfd >= 0) {
        const std::optional<long> now = pidOfPidfd(pidfd);
        ::close(pidfd);
        // An ended peer reads as -1 and never equals the positive pid, so it is refused like a
        // reused number. The whole admission is dropped, since its identity may describe another
        // process.
        if (!now || *now != static_cast<long>(pid))
            return {};
    }
    return admission;
}

} // namespace tmk
