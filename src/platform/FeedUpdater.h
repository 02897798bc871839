#pragma once

#include "platform/UpdateController.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <memory>

class QNetworkAccessManager;

namespace tmk {

class UserDefaults;

// The update check over HTTPS: GETs the feed and "<feed>.sig", verifies the Ed25519 signature
// over the exact feed bytes with the key built into the program before reading anything, and
// offers the newest release that is newer than this one, on an allowed channel, with an https
// page. Nothing is downloaded or run: installing is the package manager's job, so automatic
// installation is never allowed. With automatic checks on, one quiet check runs a day.
// Main thread.
class FeedUpdater : public QObject, public UpdateController {
    Q_OBJECT
public:
    static constexpr qint64 maxFeedBytes = 1000000;
    static inline const QString automaticChecksKey = QStringLiteral("updater.automaticChecks");
    static inline const QString lastCheckKey = QStringLiteral("updater.lastCheck");
    static inline const QString badSignatureText = QStringLiteral("the update information isn't signed correctly");
    static inline const QString tooLargeText = QStringLiteral("the update information is too large");
    static inline const QString unreachableText = QStringLiteral("the update server could not be reached");
    static inline const QString unreadableText = QStringLiteral("the update information could not be read");

    struct Options {
        QUrl feed;                          // https
        QByteArray publicKey;               // the raw 32-byte Ed25519 key
        QString currentVersion;             // the running version, dotted numbers
        UserDefaults* defaults = nullptr;   // null: the shared defaults
        QList<QSslCertificate> caCertificates; // empty: the system's
        std::function<QDateTime()> now;     // empty: the system clock
    };

    FeedUpdater(Options options, Delegate delegate, QObject* parent = nullptr);
    ~FeedUpdater() override;

    // The build's updater: only when the build sets an https feed and a valid key; else none.
    static std::unique_ptr<FeedUpdater> fromBuild(const QString& currentVersion, Delegate delegate);
    // The key of a build setting: Base64 of exactly 32 bytes, else none.
    static std::optional<QByteArray> decodePublicKey(const QString& base64);

    // One cycle: fetch, verify, choose. Sets the last check date and tells the delegate,
    // whatever the outcome.
    QCoro::Task<UpdateCheckResult> check();

    // Starts the daily quiet check.
    void start();

    void checkForUpdates() override;
    bool canCheckForUpdates() const override { return !m_checking; }
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool on) override;
    bool allowsAutomaticUpdates() const override { return false; }
    bool automaticallyDownloadsUpdates() const override { return false; }
    void setAutomaticallyDownloadsUpdates(bool) override {}
    std::optional<QDateTime> lastUpdateCheckDate() const override;

    // Pure parts, for the tests.
    static bool verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature);
    // -1, 0 or 1; none when either is not dotted numbers.
    static std::optional<int> compareVersions(const QString& a, const QString& b);
    // The newest release the feed offers this version on these channels, or a failure.
    static UpdateCheckResult choose(const QByteArray& feed, const QString& currentVersion, const QSet<QString>& allowed);

private:
    struct Fetched {
        QByteArray body;
        std::optional<QString> failure;
    };
    QCoro::Task<Fetched> fetch(QUrl url);
    QCoro::Task<> run(bool userInitiated);
    void quietCheckIfDue();
    UserDefaults& defaults() const;
    QDateTime now() const;

    Options m_options;
    Delegate m_delegate;
    QNetworkAccessManager* m_network;
    QTimer m_daily;
    bool m_checking = false;
};

} // namespace tmk
