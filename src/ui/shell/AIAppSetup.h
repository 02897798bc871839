#pragma once

#include <QFileInfo>
#include <QList>
#include <QString>

#include <optional>

namespace tmk {

// One AI app that Tandemark can be added to: the fields the screens read. The writers of its
// configuration file live behind AIAppSetup.
struct AIClientTarget {
    QString id;
    QString name;
    QString symbol;      // symbol name of the app
    QString detectPath;  // a file or folder whose presence means the app is installed
    QString profileName; // empty for the built-in apps; set for a profile of another app

    bool operator==(const AIClientTarget&) const = default;
};

// Whether the target's app is on this computer: a plain existence test of its detect path.
inline bool isPresent(const AIClientTarget& target)
{
    return !target.detectPath.isEmpty() && QFileInfo::exists(target.detectPath);
}

// Setting AI apps up for Tandemark: their targets, Tandemark's entry in their configuration
// files, and the `tmk` launcher. Every call is quick file work on the main thread; a failure
// comes back as the sentence the user reads. Main thread.
class AIAppSetup {
public:
    virtual ~AIAppSetup() = default;

    // The known targets in display order, built afresh on each call.
    virtual QList<AIClientTarget> targets() const = 0;
    // Whether the target's configuration already holds Tandemark's entry; never fails.
    virtual bool isInstalled(const AIClientTarget& target) const = 0;
    // Adds or replaces Tandemark's entry, which starts `commandPath` with "--mcp"; none on
    // success, else the failure's description.
    virtual std::optional<QString> install(const AIClientTarget& target, const QString& commandPath) = 0;

    // The `tmk` launcher in ~/.local/bin.
    virtual bool launcherInstalled() const = 0;
    virtual std::optional<QString> installLauncher(const QString& commandPath) = 0;
    // Deletes the launcher; a failure is ignored.
    virtual void removeLauncher() = 0;
};

// The setup before the configuration writers exist: no targets, no launcher, nothing written.
class EmptyAIAppSetup final : public AIAppSetup {
public:
    static inline const QString unavailableText = QStringLiteral("Setting up AI apps is not available in this build.");

    QList<AIClientTarget> targets() const override { return {}; }
    bool isInstalled(const AIClientTarget&) const override { return false; }
    std::optional<QString> install(const AIClientTarget&, const QString&) override { return unavailableText; }
    bool launcherInstalled() const override { return false; }
    std::optional<QString> installLauncher(const QString&) override { return unavailableText; }
    void removeLauncher() override {}

    // One for the composition root to hand out.
    static EmptyAIAppSetup& shared()
    {
        static EmptyAIAppSetup setup;
        return setup;
    }
};

} // namespace tmk
