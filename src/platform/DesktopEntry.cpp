/*
 * Builds the desktop entry and its icon as text, stores both under the user's data folder and
 * registers the entry for the link scheme. write() rebuilds both contents on each call and touches
 * a file only when its bytes differ. claimScheme() names the entry by file name alone and doesn't
 * check that it exists, so the entry has to be written first. File names, the Icon= value and the
 * claim all come from the same id and must stay in step.
 */
#include "platform/DesktopEntry.h"

#include "platform/ProcessRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace tmk::desktopEntry {

namespace {

QString dataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

// The tile and plug of the tray, as the launcher's icon.
const char* const iconText = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#5c59f7"/><stop offset="1" stop-color="#8c5cf5"/></linearGradient></defs>
<rect x="4" y="4" width="56" height="56" rx="15" fill="url(#g)"/>
<rect x="20" y="24" width="24" height="18" rx="5" fill="#fff"/>
<rect x="25" y="13" width="4" height="12" rx="2" fill="#fff"/>
<rect x="35" y="13" width="4" height="12" rx="2" fill="#fff"/>
<rect x="30" y="41" width="4" height="11" rx="2" fill="#fff"/>
</svg>
)svg";

// True when the file already holds the content or has just been replaced with it. A file that
// can't be opened counts as different. QSaveFile writes beside the target and renames on commit,
// so a reader sees the old file or the new one, not half of one.
bool writeIfDifferent(const QString& path, const QByteArray& content)
{
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == content)
        return true;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The result isn't needed here: QSaveFile remembers a failed write, and commit() then returns
    // false and leaves the old file in place.
    file.write(content);
    return file.commit();
}

} // namespace

QString entryPath()
{
    return dataHome() + QStringLiteral("/applications/") + id + QStringLiteral(".desktop");
}

QString iconPath()
{
    return dataHome() + QStringLiteral("/icons/hicolor/scalable/apps/") + id + QStringLiteral(".svg");
}

QByteArray iconSvg()
{
    return QByteArray(iconText);
}

// Quoting comes first and the doubling of backslashes last, so the backslashes added here are
// doubled too: `a$b` becomes `"a\$b"` and then `"a\\$b"`. A path such as `/opt/my app` only gains
// the quotes.
QString execArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument is quoted as well, otherwise it would vanish from the command line.
    bool quote = argument.isEmpty();
    for (const QChar c : argument)
        quote = quote || reserved.contains(c);
    QString out;
    if (quote)
        out += u'"';
    for (const QChar c : argument) {
        if (quote && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
            out += u'\\';
        // Doubled with or without quotes, because a single `%` starts a field code in Exec.
        if (c == u'%')
            out += u'%';
        out += c;
    }
    if (quote)
        out += u'"';
    // The string escape of the file comes on top of the quoting.
    out.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    return out;
}

// Both values go in with one arg() call, so a `%2` inside the command path isn't taken for a
// placeholder. `%U` has no digit, so arg() leaves it for the launcher, which puts the links there.
QString entryText(const QString& commandPath)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Tandemark\n"
                          "Comment=Lets AI apps work on your servers and databases, with your approval\n"
                          "Exec=%1 %U\n"
                          "Icon=%2\n"
                          "Terminal=false\n"
                          "Categories=Development;\n"
                          "MimeType=x-scheme-handler/tandemark;\n"
                          "StartupNotify=true\n")
        .arg(execArgument(commandPath), id);
}

bool write(const QString& commandPath)
{
    if (commandPath.isEmpty())
        return false;
    // The icon's result is dropped: the return value speaks for the entry alone, which is written
    // even if the icon fails.
    writeIfDifferent(iconPath(), iconSvg());
    return writeIfDifferent(entryPath(), entryText(commandPath).toUtf8());
}

QCoro::Task<> claimScheme()
{
    // Never looked up in PATH by the runner: found here, or skipped.
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty())
        co_return;
    const QStringList query{QStringLiteral("query"), QStringLiteral("default"), scheme};
    const QMap<QString, QString> environment;
    const std::optional<QByteArray> noInput;
    const ProcessRunner::Result current = co_await ProcessRunner::run(xdgMime, query, environment, noInput, 10.0);
    const QString handler = current.stdout.trimmed();
    if (current.exitCode == 0 && !handler.isEmpty())
        co_return; // ours already, or another program's, which is kept
    const QStringList claim{QStringLiteral("default"), id + QStringLiteral(".desktop"), scheme};
    const ProcessRunner::Result claimed = co_await ProcessRunner::run(xdgMime, claim, environment, noInput, 10.0);
    Q_UNUSED(claimed);
}

} // namespace tmk::desktopEntry
