#pragma once

#include "platform/UpdateController.h"

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace tmk {

class UserDefaults;

// Connects the application to its update check: keeps the user's channel ("updateChannel"),
// remembers when updates were last checked, offers the check that "Check for Updates…" and the
// "Updates" section run, and knows the running version and build. Without an update controller
// (a build with no feed and key) it still keeps the channel and the check's date, and the
// check commands are disabled. Main thread.
class Updater : public QObject {
    Q_OBJECT
public:
    enum class Channel { Stable, Beta };
    using ControllerFactory = std::function<std::unique_ptr<UpdateController>(UpdateController::Delegate)>;

    struct Options {
        UserDefaults* defaults = nullptr;       // null: the shared defaults
        ControllerFactory makeController;       // empty: the build's (none without a feed and key)
        std::optional<QString> appVersion;      // none: the program's; empty reads "1.0"
        std::optional<QString> buildNumber;     // none: the program's; empty reads "1"
        std::function<QDateTime()> now;         // empty: the system clock
        std::function<QWidget*()> dialogParent; // of the check's dialogs
    };

    static inline const QString channelKey = QStringLiteral("updateChannel");

    explicit Updater(Options options, QObject* parent = nullptr);
    ~Updater() override;
    static Updater& shared();

    static QString rawValue(Channel channel);
    // Exactly "beta" is beta; anything else, also none, is stable.
    static Channel channelFrom(const std::optional<QString>& raw);

    QString appVersion() const;
    QString buildNumber() const;
    // "0.1.0 (build 1)".
    QString versionText() const;
    // "Not checked yet", else the abbreviated date with the short time.
    QString lastCheckedText(const QTimeZone& zone = QTimeZone::systemTimeZone(), const QLocale& locale = QLocale()) const;

    bool hasController() const { return m_controller != nullptr; }
    UpdateController* controller() const { return m_controller.get(); }
    std::optional<QDateTime> lastChecked() const { return m_lastChecked; }
    Channel channel() const { return m_channel; }
    void setChannel(Channel channel);

    bool canCheck() const;
    bool automaticChecks() const;
    void setAutomaticChecks(bool on);
    // Whether the download switch exists at all.
    bool offersAutomaticDownloads() const;
    bool automaticDownloads() const;
    void setAutomaticDownloads(bool on);

    // Starts a user-initiated check when there is a controller; sets lastChecked to now either way.
    void checkNow();
    // The framework's question, read from the defaults at this moment.
    QSet<QString> allowedChannels() const;
    // After each cycle: the framework's last check date, else now.
    void updateCheckFinished();

    // The dialog a cycle ends with, opened with open() and returned for the tests.
    QWidget* present(const UpdateCheckResult& result, bool userInitiated);

    static QString availableText(const QString& version);
    static inline const QString upToDateText = QStringLiteral("You're up to date.");
    static QString failedText(const QString& reason);

Q_SIGNALS:
    void changed();

private:
    UserDefaults& defaults() const;
    QDateTime now() const;

    Options m_options;
    std::unique_ptr<UpdateController> m_controller;
    std::optional<QDateTime> m_lastChecked;
    Channel m_channel = Channel::Stable;
};

} // namespace tmk
