/*
 * Finds the settings program of the running system and starts it at its notifications page, behind
 * a shared object that is created on first use and can be replaced.
 */
#include "platform/DesktopSettings.h"

#include <QProcess>
#include <QStandardPaths>

namespace tmk {

namespace {

std::shared_ptr<DesktopSettings>& installed()
{
    static std::shared_ptr<DesktopSettings> settings;
    return settings;
}

} // namespace

DesktopSettings& DesktopSettings::shared()
{
    if (!installed())
        installed() = std::make_shared<SystemDesktopSettings>();
    return *installed();
}

void DesktopSettings::setShared(std::shared_ptr<DesktopSettings> settings)
{
    installed() = std::move(settings);
}

SystemDesktopSettings::SystemDesktopSettings(QStringList folders) : m_folders(std::move(folders)) {}

// The order of the table decides when both programs are installed: gnome-control-center wins. The
// returned command carries the full path that was found, so starting it needs no second search.
std::optional<SystemDesktopSettings::Command> SystemDesktopSettings::notificationsCommand(const QStringList& folders)
{
    const Command known[] = {
        {QStringLiteral("gnome-control-center"), {QStringLiteral("notifications")}},
        {QStringLiteral("systemsettings"), {QStringLiteral("kcm_notifications")}},
    };
    for (const Command& command : known) {
        const QString found = QStandardPaths::findExecutable(command.program, folders);
        if (!found.isEmpty())
            return Command{found, command.arguments};
    }
    return std::nullopt;
}

void SystemDesktopSettings::openNotifications()
{
    // With neither program found nothing is started. A detached process keeps running after this
    // application quits.
    if (const std::optional<Command> command = notificationsCommand(m_folders))
        QProcess::startDetached(command->program, command->arguments);
}

} // namespace tmk
