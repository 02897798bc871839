#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace tmk {

// One release the feed names.
struct UpdateRelease {
    QString version;
    QString build;
    QString channel; // empty: every channel
    QUrl page;       // the https page to download it from
    QString notes;
    bool operator==(const UpdateRelease&) const = default;
};

// What one update cycle found: a release to offer, a failure's reason, or neither (up to date).
struct UpdateCheckResult {
    std::optional<UpdateRelease> offer;
    std::optional<QString> failure; // "the update information isn't signed correctly"
};

// The update framework as the updater uses it: a user-initiated check with its own dialog,
// the automatic-check and automatic-download settings, and the date of the last check. It asks
// its delegate which channels are allowed and tells it when a cycle ends. Main thread.
class UpdateController {
public:
    struct Delegate {
        std::function<QSet<QString>()> allowedChannels;
        std::function<void()> cycleFinished;
        // Shows what a cycle found: always for a user-initiated check, only an offer otherwise.
        std::function<void(const UpdateCheckResult&, bool userInitiated)> present;
    };

    virtual ~UpdateController() = default;

    virtual void checkForUpdates() = 0;
    virtual bool canCheckForUpdates() const = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual bool allowsAutomaticUpdates() const = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool on) = 0;
    virtual std::optional<QDateTime> lastUpdateCheckDate() const = 0;
};

} // namespace tmk
