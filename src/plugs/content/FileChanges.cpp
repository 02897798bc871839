/*
 * Reads, writes, moves, trashes and removes items through system calls and Qt, and turns failures
 * into a ToolError whose text is a finished sentence. Replacing a file and moving between file
 * systems share one pattern: the new item is made whole under a hidden temporary name in the
 * target's folder, then a rename puts it in place, so an earlier failure leaves the target as it
 * was. moveItem tries a plain rename first and falls back to copyTree only across file systems,
 * with removeTree clearing a failed copy or, at the end, the source. No state is shared; errno
 * carries the cause, so it is saved before cleanup.
 */
#include "plugs/content/FileChanges.h"

#include "platform/DisplayText.h"
#include "tools/ToolError.h"
#include "tools/UndoTexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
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

// The first letter is lowered because the text follows a colon inside a sentence: in an English
// locale EACCES gives "permission denied".
QString reason(int error)
{
    QString text = QString::fromLocal8Bit(std::strerror(error));
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

QString shown(const QString& path) { return abbreviateHome(path); }

QString nameOf(const QString& path) { return QFileInfo(path).fileName(); }

// Being noreturn, this and failMove let callers go on after a failed call without a return of
// their own.
[[noreturn]] void failWrite(const QString& path, int error)
{
    throw ToolError::failed(QStringLiteral("Could not write ") + shown(path) + QStringLiteral(": ") + reason(error) + QLatin1Char('.'));
}

[[noreturn]] void failMove(const QString& from, const QString& to, int error)
{
    throw ToolError::failed(QStringLiteral("Could not move ") + shown(from) + QStringLiteral(" to ") + shown(to)
                            + QStringLiteral(": ") + reason(error) + QLatin1Char('.'));
}

// Returns 0, or -1 with the cause in errno, which moveItem reads at once: EEXIST when something
// stands at `to`, EXDEV when the two paths lie on different file systems. The kernel checks and
// renames in one step, so an item appearing at `to` in between cannot be overwritten.
int renameNoReplace(const QString& from, const QString& to)
{
    const QByteArray a = native(from), b = native(to);
    return int(::syscall(SYS_renameat2, AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE));
}

// One write may take only part of the data: of 100 bytes it may accept 60, then the loop goes on
// with the last 40. A call interrupted by a signal is repeated; on false, errno holds the cause.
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

// Copies the bytes and permission bits (less the umask) of one regular file. O_EXCL makes an
// existing `to` an error, and once `to` has been created, a failure unlinks it before throwing.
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
            // The cleanup calls below may change errno, so the cause is taken first.
            const int e = errno;
            ::close(in);
            ::close(out);
            ::unlink(native(to).constData());
            failMove(from, to, e);
        }
        if (n == 0)
            break;
    }
    // Synced here because moveItem deletes the source afterwards: an error in storing the data
    // must show up while the original still exists.
    const bool synced = ::fsync(out) == 0;
    const int e = errno;
    ::close(in);
    ::close(out);
    if (!synced) {
        ::unlink(native(to).constData());
        failMove(from, to, e);
    }
}

// Dispatches on lstat, so a link is seen as itself and not as what it points to. Stops at the
// first failure by throwing and leaves what was already copied; moveItem removes that.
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
        // Hidden and System bring in dot files, dangling links and special files. An entry missing
        // from this list would be left out of the copy without an error and then be lost when
        // moveItem removes the source.
        const QStringList names = QDir(from).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : names)
            copyTree(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name);
    } else if (S_ISLNK(st.st_mode)) {
        char target[4096];
        // readlink adds no terminating null, so one byte of the buffer is kept free for it. The
        // link is recreated with the same target text, relative or not.
        const ssize_t n = ::readlink(native(from).constData(), target, sizeof target - 1);
        if (n < 0)
            failMove(from, to, errno);
        target[n] = 0;
        if (::symlink(target, native(to).constData()) != 0)
            failMove(from, to, errno);
    } else {
        // FIFOs, sockets and devices are not copied; one of them anywhere in a folder fails the
        // whole move across file systems.
        failMove(from, to, ENOTSUP);
    }
}

// Deletes depth first, since rmdir takes only empty folders. A link to a folder is unlinked itself
// and its target's content stays. Failures are not reported, so callers cannot learn from it
// whether something remains.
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

// lstat looks at the entry itself, so a dangling link counts as existing.
bool exists(const QString& path)
{
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0;
}

// A link to a folder gives false, because the link is not followed.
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
    // The type is checked on the open descriptor, not on the path, so it holds for exactly the
    // file that is read below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw ToolError::refused(nameOf(path) + QStringLiteral(" is not a regular file."));
    }
    QByteArray bytes;
    // The size only sets the first allocation. Reading goes on to the real end, so a file that
    // reports size 0, as many in /proc do, is still read.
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
        // More than `limit` bytes must have arrived before the result counts as cut. With a limit
        // of 100000 and full reads, a 150000-byte file reaches 131072 after two and is cut to
        // 100000; a file of exactly 100000 bytes ends normally and `truncated` stays false.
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

// Expects an absolute path, as each step is built from the root: for /a/b/c.txt it makes /a, then
// /a/b. A folder that already exists gives EEXIST and is passed over. An error names the full path
// the caller gave, not the folder that failed.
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
    // The temporary file lies in the target's folder because rename cannot cross file systems. For
    // /d/a.txt it is /d/.a.txt. plus 12 hex digits and .tmp.
    const QString temporary = QFileInfo(path).path() + QStringLiteral("/.") + nameOf(path) + QLatin1Char('.')
        + QUuid::createUuid().toString(QUuid::Id128).left(12) + QStringLiteral(".tmp");
    const QByteArray tmp = native(temporary);
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        failWrite(path, errno);
    // The umask applies to the mode given to open but not to fchmod, so a replaced file keeps its
    // exact permission bits.
    bool ok = !replacing || ::fchmod(fd, old.st_mode & 07777) == 0;
    // The data is synced before the rename, so that the final name is not given to content still
    // waiting to be stored.
    ok = ok && writeAll(fd, bytes.constData(), bytes.size()) && ::fsync(fd) == 0;
    int e = errno;
    // A failing close counts only when all went well so far; otherwise the first error is the one
    // to report.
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
        // The copy's error names the temporary path. Only its tail is kept, such as ": no space
        // left on device.", with colon and full stop. The last ": " is searched for because a file
        // name may contain one too.
        const qsizetype colon = text.lastIndexOf(QStringLiteral(": "));
        throw ToolError::failed(QStringLiteral("Could not move ") + shown(from) + QStringLiteral(" to ") + shown(to)
                                + (colon < 0 ? QStringLiteral(".") : text.mid(colon)));
    }
    // The copy can take long, so `to` may have been filled meanwhile; this rename then fails with
    // EEXIST and the copy is dropped while the source stays untouched.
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

// For /x/Trash/files/a.txt the record is /x/Trash/info/a.txt.trashinfo. Its path is returned only
// if the file opens and begins with the 12 characters of the [Trash Info] header; an item not
// directly inside a folder named files has none.
QString trashInfoFor(const QString& trashedPath)
{
    // Every Trash, the home one and those at the top of other mounts, keeps an item in files/
    // and its record beside that folder in info/.
    const QFileInfo item(trashedPath);
    const QDir files = item.dir();
    if (files.dirName() != QLatin1String("files"))
        return {};
    const QString info = QFileInfo(files.path()).path() + QStringLiteral("/info/") + item.fileName() + QStringLiteral(".trashinfo");
    QFile file(info);
    if (!file.open(QIODevice::ReadOnly) || !file.read(12).startsWith("[Trash Info]"))
        return {};
    return info;
}

QString trashItem(const QString& path)
{
    const auto failTrash = [&](const QString& reason) -> void {
        throw ToolError::failed(QStringLiteral("Could not move ") + shown(path) + QStringLiteral(" to the Trash: ") + reason + QLatin1Char('.'));
    };
    // Qt 6.4 reports success and moves the item under the working folder when the data folder
    // that holds the home Trash is missing: the Trash is made first, the user's alone when new.
    const QString files = trashFilesFolder();
    const QString trash = QFileInfo(files).path();
    // Must be asked before mkpath creates the folder: the mode 0700 is set only on a new Trash,
    // and an existing one keeps its permissions.
    const bool made = !exists(trash);
    for (const QString& folder : {files, trash + QStringLiteral("/info")}) {
        // mkpath gives only true or false, so a fixed cause is reported.
        if (!QDir().mkpath(folder))
            failTrash(reason(EACCES));
    }
    if (made)
        ::chmod(native(trash).constData(), 0700);
    QFile item(path);
    if (!item.moveToTrash()) {
        QString why = item.errorString();
        // failTrash adds its own full stop, so those at the end of Qt's text are removed.
        while (why.endsWith(QLatin1Char('.')))
            why.chop(1);
        if (!why.isEmpty())
            why[0] = why[0].toLower();
        failTrash(why);
    }
    // After a successful moveToTrash, QFile's fileName is the item's new place in the Trash, no
    // longer `path`.
    return QFileInfo(item.fileName()).absoluteFilePath();
}

// An item that is already gone counts as done, so a repeated call does no harm. A link is unlinked
// itself, not its target.
void removeCreatedFile(const QString& path)
{
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode))
        throw ToolError::refused(undotexts::folderNow(shown(path)));
    if (::unlink(native(path).constData()) != 0)
        throw ToolError::failed(QStringLiteral("Could not remove ") + shown(path) + QStringLiteral(": ") + reason(errno) + QLatin1Char('.'));
}

} // namespace tmk::filechanges
