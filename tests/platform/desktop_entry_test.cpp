#include "platform/AppInfo.h"
#include "platform/DesktopEntry.h"
#include "platform/ProcessRunner.h"
#include "support/QtPrint.h"
#include "support/TaskWait.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tmk {
namespace {

// The Exec key read back as a desktop would: the string escapes, then the quoting, then "%%".
QStringList readExec(QString value)
{
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar next = value[++i];
            unescaped += next == u's' ? QChar(u' ') : next == u'n' ? QChar(u'\n') : next == u't' ? QChar(u'\t') : next;
        } else {
            unescaped += value[i];
        }
    }
    QStringList arguments;
    QString current;
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (quoted && c == u'\\' && i + 1 < unescaped.size()) {
            current += unescaped[++i];
        } else if (c == u'"') {
            quoted = !quoted;
            any = true;
        } else if (c == u' ' && !quoted) {
            if (any || !current.isEmpty())
                arguments << current;
            current.clear();
            any = false;
        } else if (c == u'%' && i + 1 < unescaped.size() && unescaped[i + 1] == u'%') {
            current += u'%';
            ++i;
        } else {
            current += c;
        }
    }
    if (any || !current.isEmpty())
        arguments << current;
    return arguments;
}

QString execLine(const QString& entry)
{
    for (const QString& line : entry.split(u'\n'))
        if (line.startsWith("Exec="))
            return line.mid(5);
    return {};
}

QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class DesktopEntry : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_DATA_HOME", folder.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", folder.filePath("config").toUtf8());
        QDir().mkpath(folder.filePath("config"));
    }
    QString run(const QString& program, const QStringList& arguments)
    {
        const QString path = QStandardPaths::findExecutable(program);
        if (path.isEmpty())
            return QStringLiteral("<missing>");
        auto result = test::waitForTask(ProcessRunner::run(path, arguments));
        return result.stdout.trimmed() + (result.exitCode == 0 ? QString() : QString(" [exit %1] %2").arg(result.exitCode).arg(result.stderr));
    }
    QTemporaryDir folder;
};

TEST_F(DesktopEntry, PathsAreQuotedAndReadBackUnchanged)
{
    for (const QString& path : {QStringLiteral("/usr/bin/tandemark"), QStringLiteral("/opt/My Apps/100%/tandemark"),
                                QStringLiteral("/opt/a\"b`c$d\\e/tandemark"), QStringLiteral("/opt/x;y&z/tandemark")}) {
        const QString exec = execLine(desktopEntry::entryText(path));
        EXPECT_EQ(readExec(exec), QStringList({path, "%U"})) << exec.toStdString();
    }
    EXPECT_EQ(desktopEntry::execArgument("/opt/My Apps/100%/tandemark"), "\"/opt/My Apps/100%%/tandemark\"");
    EXPECT_EQ(desktopEntry::execArgument("/usr/bin/tandemark"), "/usr/bin/tandemark");
}

TEST_F(DesktopEntry, WrittenEntryIsValidAndAnEmptyPathWritesNothing)
{
    EXPECT_FALSE(desktopEntry::write(QString()));
    EXPECT_FALSE(QFile::exists(desktopEntry::entryPath()));
    ASSERT_TRUE(desktopEntry::write("/opt/My Apps/100%/tandemark"));
    EXPECT_EQ(desktopEntry::entryPath(), folder.filePath("data/applications/com.bluefinch.tandemark.desktop"));
    EXPECT_TRUE(QFile::exists(desktopEntry::iconPath()));
    const QString entry = readFile(desktopEntry::entryPath());
    EXPECT_TRUE(entry.contains("MimeType=x-scheme-handler/tandemark;\n"));
    EXPECT_TRUE(entry.contains("Icon=com.bluefinch.tandemark\n"));
    const QString validate = QStandardPaths::findExecutable("desktop-file-validate");
    if (validate.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed (scripts/deps installs it)";
    EXPECT_EQ(run("desktop-file-validate", {desktopEntry::entryPath()}), "");
}

TEST_F(DesktopEntry, ClaimsTheSchemeOnlyWhenNobodyHandlesIt)
{
    if (QStandardPaths::findExecutable("xdg-mime").isEmpty())
        GTEST_SKIP() << "xdg-mime is not installed";
    ASSERT_TRUE(desktopEntry::write("/usr/bin/tandemark"));
    test::waitForTask(desktopEntry::claimScheme());
    EXPECT_EQ(run("xdg-mime", {"query", "default", "x-scheme-handler/tandemark"}), "com.bluefinch.tandemark.desktop");

    // Another program's handler is kept.
    QFile other(folder.filePath("data/applications/other-handler.desktop"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/true %u\nMimeType=x-scheme-handler/tandemark;\n");
    other.close();
    EXPECT_EQ(run("xdg-mime", {"default", "other-handler.desktop", "x-scheme-handler/tandemark"}), "");
    test::waitForTask(desktopEntry::claimScheme());
    EXPECT_EQ(run("xdg-mime", {"query", "default", "x-scheme-handler/tandemark"}), "other-handler.desktop");
}

TEST(CommandPath, DropsTheDeletedSuffixOnly)
{
    EXPECT_EQ(commandPathFromLink("/opt/t/tandemark (deleted)"), "/opt/t/tandemark");
    EXPECT_EQ(commandPathFromLink("/opt/t/tandemark"), "/opt/t/tandemark");
    EXPECT_EQ(commandPathFromLink("/opt/t (deleted)/tandemark"), "/opt/t (deleted)/tandemark");
    EXPECT_EQ(commandPath(), executablePath());
}

} // namespace
} // namespace tmk
