#include "plugs/content/LocalPathGuard.h"

#include "platform/DisplayText.h"
#include "platform/PlatformPaths.h"
#include "state/Store.h"
#include "tools/ToolError.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSet>

#include <cerrno>
#include <climits>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>

namespace tmk {

namespace {

const QSet<QString>& secretNames()
{
    static const QSet<QString> names{
        QStringLiteral(".ssh"), QStringLiteral(".gnupg"), QStringLiteral(".aws"), QStringLiteral(".kube"),
        QStringLiteral(".docker"), QStringLiteral("Keychains"), QStringLiteral(".password-store"), QStringLiteral(".netrc"),
        QStringLiteral(".npmrc"), QStringLiteral(".pypirc"), QStringLiteral(".git-credentials"), QStringLiteral(".gitcookies"),
        QStringLiteral(".config/gh"), QStringLiteral(".azure"), QStringLiteral(".gcloud"), QStringLiteral(".terraform.d"),
        QStringLiteral(".vault-token"), QStringLiteral(".pgpass"), QStringLiteral(".my.cnf"), QStringLiteral(".zsh_history"),
        QStringLiteral(".bash_history"), QStringLiteral(".claude.json"), QStringLiteral(".codex"), QStringLiteral(".cursor"),
        QStringLiteral("Cookies"), QStringLiteral("LaunchAgents"), QStringLiteral("LaunchDaemons"),
        // The Linux places of the same things: the keyring files and programs started at login.
        QStringLiteral("keyrings"), QStringLiteral(".config/autostart"), QStringLiteral(".config/systemd"),
    };
    return names;
}

const QStringList& secretSuffixes()
{
    static const QStringList suffixes{
        QStringLiteral(".pem"), QStringLiteral(".key"), QStringLiteral(".p12"), QStringLiteral(".pfx"),
        QStringLiteral(".keychain"), QStringLiteral(".keychain-db"), QStringLiteral(".kdbx"),
        QStringLiteral(".mobileprovision"), QStringLiteral(".ovpn"), QStringLiteral(".tfstate"),
    };
    return suffixes;
}

QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QString() : path.left(slash);
}

} // namespace

QString LocalPathGuard::expandTilde(const QString& path)
{
    if (!path.startsWith(QLatin1Char('~')))
        return path;
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    const QString name = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    if (name.isEmpty())
        return QDir::homePath() + rest;
    const QByteArray user = name.toUtf8();
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwnam_r(user.constData(), &entry, buffer, sizeof buffer, &found) != 0 || !found || !found->pw_dir)
        return path;
    return QFile::decodeName(found->pw_dir) + rest;
}

namespace {

// What lstat and readlink said of one path during a check. The path, the allowed folders and
// the own folders share their first components, so one check asks about each only once.
struct Seen {
    enum Kind { Missing, Directory, Other, Link } kind = Missing;
    QString target;
};
using SeenPaths = QHash<QString, Seen>;

Seen look(const QString& candidate, SeenPaths& seen)
{
    if (const auto found = seen.constFind(candidate); found != seen.cend())
        return *found;
    const QByteArray native = QFile::encodeName(candidate);
    Seen result;
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        result.kind = Seen::Missing;
    } else if (!S_ISLNK(st.st_mode)) {
        result.kind = S_ISDIR(st.st_mode) ? Seen::Directory : Seen::Other;
    } else {
        char target[PATH_MAX];
        const ssize_t length = ::readlink(native.constData(), target, sizeof target);
        if (length <= 0) {
            result.kind = Seen::Missing;
        } else {
            result.kind = Seen::Link;
            result.target = QFile::decodeName(QByteArray(target, length));
        }
    }
    seen.insert(candidate, result);
    return result;
}

QString walk(const QString& absolutePath, SeenPaths& seen)
{
    std::deque<QString> rest;
    for (const QString& part : absolutePath.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        rest.push_back(part);
    QString done; // resolved so far, free of links; empty is the root
    bool missing = false; // once a part is missing, the ones below it are too
    int links = 0;
    while (!rest.empty()) {
        const QString part = rest.front();
        rest.pop_front();
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            done = parentOf(done);
            missing = false;
            continue;
        }
        const QString candidate = done + QLatin1Char('/') + part;
        if (missing) {
            done = candidate;
            continue;
        }
        const Seen entry = look(candidate, seen);
        if (entry.kind != Seen::Link) {
            done = candidate;
            // A part below a file cannot exist.
            missing = entry.kind == Seen::Missing || (entry.kind == Seen::Other && !rest.empty());
            continue;
        }
        if (++links > LocalPathGuard::maxLinks)
            throw ToolError::invalid(LocalPathGuard::tooManyLinksText(abbreviateHome(QDir::cleanPath(absolutePath))));
        const QStringList parts = entry.target.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (auto it = parts.rbegin(); it != parts.rend(); ++it)
            rest.push_front(*it);
        if (entry.target.startsWith(QLatin1Char('/')))
            done.clear();
    }
    return done.isEmpty() ? QStringLiteral("/") : done;
}

} // namespace

QString LocalPathGuard::resolveLinks(const QString& absolutePath)
{
    SeenPaths seen;
    return walk(absolutePath, seen);
}

bool LocalPathGuard::isInside(const QString& path, const QString& folder)
{
    if (folder == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == folder || (path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/'));
}

namespace {

// The secret names holding "/", found anywhere in the joined components.
const QStringList& secretSubstrings()
{
    static const QStringList names = [] {
        QStringList found;
        for (const QString& name : secretNames()) {
            if (name.contains(QLatin1Char('/')))
                found.append(name);
        }
        return found;
    }();
    return names;
}

qsizetype longestSecretSubstring()
{
    static const qsizetype longest = [] {
        qsizetype n = 0;
        for (const QString& name : secretSubstrings())
            n = std::max(n, name.size());
        return n;
    }();
    return longest;
}

bool hasSecretSuffix(const QString& text)
{
    const QString lower = text.toLower();
    for (const QString& suffix : secretSuffixes()) {
        if (lower.endsWith(suffix))
            return true;
    }
    return false;
}

bool isEnvOrKeyName(const QString& last)
{
    return last.startsWith(QLatin1String(".env")) || last.startsWith(QLatin1String("id_"));
}


bool holdsSecretParts(const QStringList& parts)
{
    for (const QString& part : parts) {
        if (secretNames().contains(part)) // a name with "/" never equals a component
            return true;
    }
    const QString joined = parts.join(QLatin1Char('/'));
    for (const QString& name : secretSubstrings()) {
        if (joined.contains(name))
            return true;
    }
    return false;
}

} // namespace

bool LocalPathGuard::holdsSecretName(const QString& path)
{
    return holdsSecretParts(path.split(QLatin1Char('/'), Qt::SkipEmptyParts));
}

bool LocalPathGuard::isSecret(const QString& resolvedPath)
{
    const QStringList parts = resolvedPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (holdsSecretParts(parts))
        return true;
    // The suffixes hold no "/": only the text after the last one can end with them.
    if (hasSecretSuffix(resolvedPath.mid(resolvedPath.lastIndexOf(QLatin1Char('/')) + 1)))
        return true;
    return !parts.isEmpty() && isEnvOrKeyName(parts.last());
}

bool LocalPathGuard::isSecretEntry(const QString& folder, const QString& name)
{
    if (secretNames().contains(name))
        return true;
    // A name with "/" not in the folder's text can only begin in its last characters.
    const QString seam = folder.right(longestSecretSubstring()) + QLatin1Char('/') + name;
    for (const QString& secret : secretSubstrings()) {
        if (seam.contains(secret))
            return true;
    }
    return hasSecretSuffix(name) || isEnvOrKeyName(name);
}

QString LocalPathGuard::outsideText(const QString& resolved, const QStringList& allowed)
{
    QStringList shown;
    for (const QString& entry : allowed)
        shown.append(abbreviateHome(entry));
    return abbreviateHome(resolved) + QStringLiteral(" is outside the folders the user allows (")
        + (shown.isEmpty() ? QStringLiteral("none") : shown.join(QStringLiteral(", ")))
        + QStringLiteral("). Ask the user to add the folder in Tandemark > Settings > Files.");
}

QString LocalPathGuard::tooManyLinksText(const QString& path)
{
    return path + QStringLiteral(" leads through too many symbolic links.");
}

namespace {

// The data and config folders follow from the environment alone, but PlatformPaths makes every
// component of them on each call, which cost a check more than its own walk: they are asked
// again only when HOME or an XDG variable changed, or when one could not be made.
QStringList dataAndConfigFolders()
{
    QByteArray key;
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        key += qgetenv(name) + '\0';
    static QMutex mutex;
    static QByteArray knownKey;
    static QStringList known;
    QMutexLocker lock(&mutex);
    if (!known.isEmpty() && key == knownKey)
        return known;
    QStringList folders;
    bool all = true;
    for (const auto& folder : {PlatformPaths::dataFolder(), PlatformPaths::configFolder()}) {
        if (folder.ok())
            folders.append(folder.value());
        else
            all = false;
    }
    if (all) {
        knownKey = key;
        known = folders;
    }
    return folders;
}

} // namespace

LocalPathGuard::Inputs LocalPathGuard::inputs(const Store& store)
{
    Inputs inputs;
    inputs.allowed = store.allowedFolders();
    if (!store.dataFolder().isEmpty())
        inputs.ownPaths.append(store.dataFolder());
    inputs.ownPaths.append(dataAndConfigFolders());
    // Asked each time: where the sockets live depends on the runtime folder being private now.
    if (const Result<QString> runtime = PlatformPaths::runtimeFolder(); runtime.ok())
        inputs.ownPaths.append(runtime.value());
    inputs.ownPaths.removeDuplicates();
    return inputs;
}

QString LocalPathGuard::check(const QString& path, const Store& store) const
{
    return resolve(path, inputs(store));
}

QString LocalPathGuard::resolve(const QString& path, const Inputs& inputs)
{
    // The system would open the path cut at the NUL, after the name tests passed on the rest.
    if (path.contains(QChar(0)))
        throw ToolError::invalid(nulText());
    const QString expanded = expandTilde(path);
    if (!expanded.startsWith(QLatin1Char('/')))
        throw ToolError::invalid(fullPathText());
    SeenPaths seen;
    const QString resolved = walk(expanded, seen);

    bool inside = false;
    for (const QString& entry : inputs.allowed) {
        const QString folder = expandTilde(entry);
        // An empty or relative entry would be taken against the working folder: it admits nothing.
        if (!folder.startsWith(QLatin1Char('/')) || folder.contains(QChar(0)))
            continue;
        try {
            if (isInside(resolved, walk(folder, seen))) {
                inside = true;
                break;
            }
        } catch (const ToolError&) {
            continue;
        }
    }
    if (!inside)
        throw ToolError::refused(outsideText(resolved, inputs.allowed));

    for (const QString& own : inputs.ownPaths) {
        try {
            if (isInside(resolved, walk(own, seen)))
                throw ToolError::refused(ownFilesText());
        } catch (const ToolError& error) {
            if (error.text() == ownFilesText())
                throw;
        }
    }
    if (isSecret(resolved))
        throw ToolError::refused(secretText());
    return resolved;
}

} // namespace tmk
