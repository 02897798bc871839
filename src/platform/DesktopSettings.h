#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tmk {

// Opens pages of the desktop's own settings. Nothing comes back; failures go unnoticed. Main thread.
class DesktopSettings {
public:
    virtual ~DesktopSettings() = default;

    // The notification settings.
    virtual void openNotifications() = 0;

    // The desktop's unless one was set.
    static DesktopSettings& shared();
    // Tests hand in a fake; null goes back to the desktop's.
    static void setShared(std::shared_ptr<DesktopSettings> settings);
};

// GNOME's or KDE's settings program, whichever is found first, started detached.
class SystemDesktopSettings : public DesktopSettings {
public:
    struct Command {
        QString program; // absolute path
        QStringList arguments;
        bool operator==(const Command&) const = default;
    };

    // Empty folders: PATH.
    explicit SystemDesktopSettings(QStringList folders = {});

    // gnome-control-center notifications, else systemsettings kcm_notifications; none when
    // neither is in the folders.
    static std::optional<Command> notificationsCommand(const QStringList& folders = {});

    void openNotifications() override;

private:
    QStringList m_folders;
};

} // namespace tmk
