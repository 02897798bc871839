#include "platform/DesktopSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace tmk {
namespace {

// A folder of stand-in settings programs: each writes its name and arguments to a file.
class DesktopSettingsPrograms : public ::testing::Test {
protected:
    void add(const QString& name)
    {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\necho \"%1 $*\" > '%2'\n").arg(name, output()).toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString output() const { return folder.filePath(QStringLiteral("started.txt")); }
    QString started() const
    {
        QFile file(output());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    }

    QTemporaryDir folder;
};

TEST_F(DesktopSettingsPrograms, PicksGnomeThenKdeThenNothing)
{
    const QStringList folders{folder.path()};
    EXPECT_EQ(SystemDesktopSettings::notificationsCommand(folders), std::nullopt);

    add(QStringLiteral("systemsettings"));
    using Command = SystemDesktopSettings::Command;
    EXPECT_EQ(SystemDesktopSettings::notificationsCommand(folders),
              (Command{folder.filePath(QStringLiteral("systemsettings")), {QStringLiteral("kcm_notifications")}}));

    add(QStringLiteral("gnome-control-center"));
    EXPECT_EQ(SystemDesktopSettings::notificationsCommand(folders),
              (Command{folder.filePath(QStringLiteral("gnome-control-center")), {QStringLiteral("notifications")}}));
}

TEST_F(DesktopSettingsPrograms, OpensTheNotificationsPage)
{
    add(QStringLiteral("gnome-control-center"));
    SystemDesktopSettings settings({folder.path()});
    settings.openNotifications();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !started().isEmpty(); }, 10000));
    EXPECT_EQ(started(), QStringLiteral("gnome-control-center notifications"));
}

} // namespace
} // namespace tmk
