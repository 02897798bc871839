/*
 * Finds the XDG folders from the environment and makes those the app owns when they are absent.
 * The data and configuration folders go from xdgBase() through appFolder() to makeFolder(), which
 * builds the path part by part. The runtime folder ends in privateFolder(), which also checks
 * kind, owner and mode, and it falls back to the data folder. Nothing is cached, so a changed
 * variable or a deleted folder is met on the next call.
 */
#include "platform/PlatformPaths.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tmk {

namespace {

constexpr mode_t kPrivate = 0700;

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// An absolute HOME wins, then the password entry of the effective user, the same user
// isPrivateFolder() compares owners with; QDir is the last resort.
QString homeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && *home == '/')
        return QFile::decodeName(home);
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_dir)
        return QFile::decodeName(entry->pw_dir);
    return QDir::homePath();
}

// The XDG variable when it holds an absolute path (the XDG rules say to ignore a relative one),
// else the fallback under the home folder.
QString xdgBase(const char* variable, const char* underHome)
{
    const char* value = std::getenv(variable);
    if (value && *value == '/')
        return QDir::cleanPath(QFile::decodeName(value));
    return QDir::cleanPath(homeFolder() + QLatin1Char('/') + QLatin1String(underHome));
}

Result<QString> appFolder(const QString& base, const QString& name)
{
    const QString path = base + QLatin1Char('/') + name;
    if (Result<void> made = PlatformPaths::makeFolder(path); !made)
        return made.error();
    return path;
}

// A folder that holds sockets and key files: a real directory (not a link), ours, closed to others.
bool isPrivateFolder(const QByteArray& path, bool tightenIfOurs)
{
    struct stat info {};
    // lstat looks at a link itself, so a link to a fitting folder fails S_ISDIR.
    if (lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        return false;
    // 077 covers the bits of group and others: 0700 gives 0 and passes, 0755 gives 055 and needs
    // the chmod.
    if ((info.st_mode & 077) == 0)
        return true;
    return tightenIfOurs && chmod(path.constData(), kPrivate) == 0;
}

Result<QString> privateFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // Makes one level, so the parent must exist. EEXIST goes on to the check below, which decides
    // whether what stands there will do.
    if (mkdir(native.constData(), kPrivate) != 0 && errno != EEXIST)
        return fail(QStringLiteral("Could not make the folder %1: %2").arg(path, errnoText(errno)));
    if (!isPrivateFolder(native, true))
        return fail(QStringLiteral("The folder %1 is not a private folder of this user.").arg(path));
    return path;
}

} // namespace

Result<void> PlatformPaths::makeFolder(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    if (!clean.startsWith(QLatin1Char('/')))
        return fail(QStringLiteral("The folder %1 is not an absolute path.").arg(path));
    // For /a/b the parts are /a, then /a/b. Starting at 1 steps over the root slash; for / alone
    // the size test leaves nothing to make.
    qsizetype from = 1;
    while (true) {
        const qsizetype slash = clean.indexOf(QLatin1Char('/'), from);
        const QString part = slash < 0 ? clean : clean.left(slash);
        if (part.size() > 1) {
            const QByteArray native = QFile::encodeName(part);
            if (mkdir(native.constData(), kPrivate) != 0) {
                // Kept before stat() can overwrite errno. EEXIST also comes for a plain file, so
                // stat() must confirm a folder; it follows links, so a link to a folder is
                // accepted.
                const int error = errno;
                struct stat info {};
                if (error != EEXIST || stat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
                    return fail(QStringLiteral("Could not make the folder %1: %2").arg(part, errnoText(error)));
            }
        }
        if (slash < 0)
            break;
        from = slash + 1;
    }
    return {};
}

Result<QString> PlatformPaths::dataFolder()
{
    return appFolder(xdgBase("XDG_DATA_HOME", ".local/share"), QStringLiteral("Tandemark"));
}

Result<QString> PlatformPaths::configFolder()
{
    return appFolder(xdgBase("XDG_CONFIG_HOME", ".config"), QStringLiteral("Tandemark"));
}

QString PlatformPaths::userConfigHome()
{
    return xdgBase("XDG_CONFIG_HOME", ".config");
}

Result<QString> PlatformPaths::runtimeFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') {
        // cleanPath drops a trailing slash, with which lstat would follow a link.
        const QString base = QDir::cleanPath(QFile::decodeName(runtime));
        // Someone else's runtime folder, or one others may enter, is no place for our sockets.
        if (isPrivateFolder(QFile::encodeName(base), false)) {
            if (Result<QString> folder = privateFolder(base + QStringLiteral("/tandemark")))
                return folder;
        }
    }
    // Also reached when the private folder under the runtime folder could not be made: that error
    // is not returned.
    Result<QString> data = dataFolder();
    if (!data)
        return data;
    return privateFolder(*data + QStringLiteral("/Run"));
}

} // namespace tmk
