#include "plugs/content/FileChanges.h"

#include "platform/DisplayText.h"
#include "tools/ToolError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tmk::filechanges {

namespace {

QByteArray native(const QString& path) { return QFile::encodeName(path); }

QString reason(int error)
{
    QString text = QString::fromLocal8Bit(std::strerror(error));
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

QString shown(const QString& path) { return abbreviateHome(path); }

QString nameOf(const QString& path) { return QFileInfo(path).fileName(); }

[[noreturn]] void failWrite(const QString& path, int error)
{
    throw ToolError::failed(QStringLiteral("Could not write ") + shown(path) + QStringLiteral(": ") + reason(error) + QLatin1Char('.'));
}

[[noreturn]] void failMove(const QString& from, const QString& to, int error)
{
    throw ToolError::failed(QStringLiteral("Could not move ") + shown(from) + QStringLiteral(" to ") + shown(to)
                            + QStringLiteral(": ") + reason(error) + QLatin1Char('.'));
}

int renameNoReplace(const QString& from, const QString& to)
{
    const QByteArray a = native(from), b = native(to);
    return int(::syscall(SYS_renameat2, AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE));
}

bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// A copy of one item beside `to` under a temporary name, then linked into place without
// replacing anything. Folders are copied item by item.
void copyTree(const QString& from, const QString& to);

void copyFile(const QString& from, const QString& to, mode_t mode)
{
    const int in = ::open(native(from).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        failMove(from, to, errno);
    const int out = ::open(native(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        failMove(from, to, e);
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (n > 0 && !writeAll(out, buffer, n))) {
            const int e = errno;
            ::close(in);
            ::close(out);
            ::unlink(native(to).constData());
            failMove(from, to, e);
        }
        if (n == 0)
            break;
    }
    const bool synced = ::fsync(out) == 0;
    const int e = errno;
    ::close(in);
    ::close(out);
    if (!synced) {
        ::unlink(native(to).constData());
        failMove(from, to, e);
    }
}

void copyTree(const QString& from, const QString& to)
{
    struct stat st {};
    if (::lstat(native(from).constData(), &st) != 0)
        failMove(from, to, errno);
    if (S_ISREG(st.st_mode)) {
        copyFile(from, to, st.st_mode);
    } else if (S_ISDIR(st.st_mode)) {
        if (::mkdir(native(to).constData(), st.st_mode & 07777) != 0)
            failMove(from, to, errno);
        const QStringList names = QDir(from).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : names)
            copyTree(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name);
    } else if (S_ISLNK(st.st_mode)) {
        char target[4096];
        const ssize_t n = ::readlink(native(from).constData(), target, sizeof target - 1);
        if (n < 0)
            failMove(from, to, errno);
        target[n] = 0;
        if (::symlink(target, native(to).constData()) != 0)
            failMove(from, to, errno);
    } else {
        failMove(from, to, ENOTSUP);
    }
}

void removeTree(const QString& path)
{
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        const QStringList names = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : names)
            removeTree(path + QLatin1Char('/') + name);
        ::rmdir(native(path).constData());
    } else {
        ::unlink(native(path).constData());
    }
}

} // namespace

bool exists(const QString& path)
{
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0;
}

bool isFolder(const QString& path)
{
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QByteArray readRegular(const QString& path, qint64 limit, bool* truncated)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw ToolError::failed(QStringLiteral("Could not read ") + shown(path) + QStringLiteral(": ") + reason(errno) + QLatin1Char('.'));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw ToolError::refused(nameOf(path) + QStringLiteral(" is not a regular file."));
    }
    QByteArray bytes;
    if (st.st_size > 0)
        bytes.reserve(limit >= 0 ? std::min<qint64>(limit, st.st_size) : st.st_size);
    char buffer[65536];
    if (truncated)
        *truncated = false;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            throw ToolError::failed(QStringLiteral("Could not read ") + shown(path) + QStringLiteral(": ") + reason(e) + QLatin1Char('.'));
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
        if (limit >= 0 && bytes.size() > limit) {
            bytes.truncate(limit);
            if (truncated)
                *truncated = true;
            break;
        }
    }
    ::close(fd);
    return bytes;
}

void makeParents(const QString& path)
{
    const QString parent = QFileInfo(path).path();
    QString done;
    for (const QString& part : parent.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        done += QLatin1Char('/') + part;
        if (::mkdir(native(done).constData(), 0777) != 0 && errno != EEXIST)
            failWrite(path, errno);
    }
}

void writeAtomically(const QString& path, const QByteArray& bytes)
{
    struct stat old {};
    const bool replacing = ::lstat(native(path).constData(), &old) == 0 && S_ISREG(old.st_mode);
    const QString temporary = QFileInfo(path).path() + QStringLiteral("/.") + nameOf(path) + QLatin1Char('.')
        + QUuid::createUuid().toString(QUuid::Id128).left(12) + QStringLiteral(".tmp");
    const QByteArray tmp = native(temporary);
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        failWrite(path, errno);
    bool ok = !replacing || ::fchmod(fd, old.st_mode & 07777) == 0;
    ok = ok && writeAll(fd, bytes.constData(), bytes.size()) && ::fsync(fd) == 0;
    int e = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (ok && ::rename(tmp.constData(), native(path).constData()) != 0) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        ::unlink(tmp.constData());
        failWrite(path, e);
    }
}

void moveItem(const QString& from, const QString& to)
{
    if (renameNoReplace(from, to) == 0)
        return;
    if (errno == EEXIST)
        throw ToolError::refused(shown(to) + QStringLiteral(" already exists."));
    if (errno != EXDEV)
        failMove(from, to, errno);
    // Another file system: the copy is made whole under a temporary name, put in place without
    // replacing anything, and only then is the source removed.
    const QString temporary = QFileInfo(to).path() + QStringLiteral("/.") + nameOf(to) + QLatin1Char('.')
        + QUuid::createUuid().toString(QUuid::Id128).left(12) + QStringLiteral(".part");
    try {
        copyTree(from, temporary);
    } catch (const ToolError& error) {
        removeTree(temporary);
        // The reason of the part that failed, under the names the caller gave.
        const QString text = error.text();
        const qsizetype colon = text.lastIndexOf(QStringLiteral(": "));
        throw ToolError::failed(QStringLiteral("Could not move ") + shown(from) + QStringLiteral(" to ") + shown(to)
                                + (colon < 0 ? QStringLiteral(".") : text.mid(colon)));
    }
    if (renameNoReplace(temporary, to) != 0) {
        const int e = errno;
        removeTree(temporary);
        if (e == EEXIST)
            throw ToolError::refused(shown(to) + QStringLiteral(" already exists."));
        failMove(from, to, e);
    }
    removeTree(from);
}

QString trashFilesFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files");
}

QString trashInfoFor(const QString& trashedPath)
{
    const QString files = trashFilesFolder();
    if (QFileInfo(trashedPath).path() != files)
        return {};
    return QFileInfo(files).path() + QStringLiteral("/info/") + nameOf(trashedPath) + QStringLiteral(".trashinfo");
}

QString trashItem(const QString& path)
{
    const auto failTrash = [&](int error) -> void {
        throw ToolError::failed(QStringLiteral("Could not move ") + shown(path) + QStringLiteral(" to the Trash: ") + reason(error) + QLatin1Char('.'));
    };
    const QString files = trashFilesFolder();
    const QString info = QFileInfo(files).path() + QStringLiteral("/info");
    for (const QString& folder : {files, info}) {
        if (!QDir().mkpath(folder))
            failTrash(EACCES);
    }
    const QString name = nameOf(path);
    const QFileInfo parts(name);
    const QString suffix = parts.completeSuffix().isEmpty() || name.startsWith(QLatin1Char('.')) ? QString() : QLatin1Char('.') + parts.completeSuffix();
    const QString base = suffix.isEmpty() ? name : name.left(name.size() - suffix.size());
    const QByteArray body = "[Trash Info]\nPath=" + QUrl::toPercentEncoding(path, "/") + "\nDeletionDate="
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toUtf8() + "\n";
    for (int n = 1; n < 10000; ++n) {
        const QString trashedName = n == 1 ? name : base + QLatin1Char(' ') + QString::number(n) + suffix;
        const QString infoPath = info + QLatin1Char('/') + trashedName + QStringLiteral(".trashinfo");
        // The info file claims the name first, so two trashings never pick the same one.
        const int fd = ::open(native(infoPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            failTrash(errno);
        }
        const bool written = writeAll(fd, body.constData(), body.size()) && ::fsync(fd) == 0;
        ::close(fd);
        const QString target = files + QLatin1Char('/') + trashedName;
        if (!written || renameNoReplace(path, target) != 0) {
            const int e = errno;
            ::unlink(native(infoPath).constData());
            if (written && e == EEXIST)
                continue;
            failTrash(e);
        }
        return target;
    }
    failTrash(EEXIST);
    return {};
}

void removeCreatedFile(const QString& path)
{
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode))
        throw ToolError::refused(shown(path) + QStringLiteral(" is now a folder, so it was left as it is."));
    if (::unlink(native(path).constData()) != 0)
        throw ToolError::failed(QStringLiteral("Could not remove ") + shown(path) + QStringLiteral(": ") + reason(errno) + QLatin1Char('.'));
}

} // namespace tmk::filechanges
