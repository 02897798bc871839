// Random path texts over a small tree of folders, files and links: whatever the guard admits lies
// inside the allowed folder, holds no link in any part and names no secret.
#include "plugs/content/LocalPathGuard.h"
#include "tools/ToolError.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Root of the made tree. LLVMFuzzerInitialize sets it and g_inputs once, and the inputs afterwards
// only read them.
QString g_home;
tmk::LocalPathGuard::Inputs g_inputs;

void makeFile(const QString& path)
{
    QDir().mkpath(path.left(path.lastIndexOf('/')));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("x");
}

void makeLink(const char* target, const QString& at)
{
    ::symlink(target, QFile::encodeName(at).constData());
}

// Checks each prefix of the path in turn, so "/a/b" tests "/a" and then "/a/b". A link in a middle
// part is found as well as one at the end. A part that does not exist is no link and passes.
bool linkFree(const QString& path)
{
    QString done;
    for (const QString& part : path.split('/', Qt::SkipEmptyParts)) {
        done += '/' + part;
        struct stat st {};
        // lstat looks at the link itself; stat would follow it and never report one.
        if (::lstat(QFile::encodeName(done).constData(), &st) == 0 && S_ISLNK(st.st_mode))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char pattern[] = "/tmp/tmk-fuzz-guard-XXXXXX";
    const char* root = mkdtemp(pattern);
    if (!root)
        std::abort();
    // Built before the atexit call, so the handler runs before this string is destroyed. Being
    // static, it can also be used in a lambda without captures.
    static const QString made = QString::fromLocal8Bit(root);
    std::atexit([] { QDir(made).removeRecursively(); });
    g_home = made + "/home";
    // The allowed folder and most inputs are written with "~", while the final check compares with
    // g_home, so both must mean the same folder.
    setenv("HOME", QFile::encodeName(g_home).constData(), 1);
    const QString docs = g_home + "/Documents";
    makeFile(docs + "/a.txt");
    makeFile(docs + "/sub/b.txt");
    makeFile(g_home + "/.ssh/config");
    // Shares the prefix "Documents" with the allowed folder, so a plain text prefix test would
    // take it as inside.
    makeFile(g_home + "/Documents2/x");
    makeFile(g_home + "/.local/share/Tandemark/state.json");
    makeLink("../.ssh", docs + "/keys");
    makeLink((g_home + "/Documents2").toLocal8Bit().constData(), docs + "/sibling");
    makeLink("sub", docs + "/inner");
    // These two links point at each other, so following them never ends.
    makeLink("loop2", docs + "/loop1");
    makeLink("loop1", docs + "/loop2");
    makeLink("../missing/far", docs + "/dangling");
    makeLink("../.local/share/Tandemark", docs + "/own");
    makeLink("/", docs + "/root");
    g_inputs.allowed = {"~/Documents"};
    g_inputs.ownPaths = {g_home + "/.local/share/Tandemark"};
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString path = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    // Most texts start inside the tree, so the walk meets its links.
    if (!path.startsWith('/') && !path.startsWith('~'))
        path = "~/Documents/" + path;
    QString resolved;
    try {
        // A ToolError is a refusal, which is a valid outcome for any text. Only a path that comes
        // back is checked.
        resolved = tmk::LocalPathGuard::resolve(path, g_inputs);
    } catch (const tmk::ToolError&) {
        return 0;
    }
    const QString docs = g_home + "/Documents";
    if (!tmk::LocalPathGuard::isInside(resolved, docs) || !linkFree(resolved) || tmk::LocalPathGuard::isSecret(resolved)
        || resolved.contains(QChar(0)))
        std::abort();
    return 0;
}
