#pragma once

#include "activity/ActivityEvent.h"
#include "platform/RecordZone.h"
#include "safety/ApprovalCenter.h"
#include "safety/ApprovalRequest.h"
#include "safety/TrustedDevice.h"
#include "state/SyncRelay.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tmk {

class TrustedDevices;
class UserDefaults;

// This computer's side of the phone relay: one record zone shared with the companion app and the
// user's other computers, holding "Approval", "Event", "Device" and "State" records. Nothing is
// pushed here: a watch loop and, while requests wait, an answer poll fetch the zone's changes.
// An approval from a phone counts only when signed by a trusted key. Main thread only; sleeps
// hold the relay weakly, so a relay that is gone ends its loops.
class CloudRelay : public SyncRelay {
    Q_OBJECT
public:
    using TimerFactory = ApprovalCenter::TimerFactory;
    // (device name, pairing code) -> yes or no
    using DevicePrompt = std::function<QCoro::Task<bool>(QString name, QString code)>;

    struct Options {
        RecordZone* zone = nullptr;           // empty: the folder zone in <data folder>/Sync
        std::function<QDateTime()> now;       // empty: the system clock
        TimerFactory startTimer;              // empty: a QTimer
        UserDefaults* defaults = nullptr;     // empty: UserDefaults::shared()
        ApprovalCenter* center = nullptr;     // empty: ApprovalCenter::shared()
        TrustedDevices* devices = nullptr;    // empty: TrustedDevices::shared()
        std::function<void(const QByteArray&)> applySyncPayload; // empty: the shared Store's
    };

    static inline const QString notConnectedText = QStringLiteral("Not connected yet");
    static inline const QString syncingText = QStringLiteral("Syncing through the sync folder");
    static inline const QString setUpText = QStringLiteral("Set up the sync folder to sync with your other devices.");
    static inline const QString failurePrefix = QStringLiteral("Sync folder: ");
    static inline const QString unnamedDevice = QStringLiteral("iPhone or iPad");
    static inline const QString unknownAnswerer = QStringLiteral("your iPhone");
    static inline const QString notTrustedNotice = QStringLiteral(
        "This computer doesn't trust it yet. Trust it in Settings \u203A Approvals, or answer on the computer.");
    static QString badSignatureNotice(const QString& reason);
    static QString ignoredNotTrustedText(const QString& device);
    static QString ignoredText(const QString& device, const QString& reason);

    static inline const QString deviceIDKey = QStringLiteral("tmk.deviceID");
    static inline const QString declinedKey = QStringLiteral("tmk.pairing.declined");
    static constexpr int keptEvents = 150;
    static constexpr qsizetype maxPreviewBytes = 59'999;
    static constexpr std::chrono::milliseconds pollInterval{2000};
    static constexpr std::chrono::milliseconds eventBatchDelay{5000};
    static constexpr std::chrono::milliseconds stateDelay{1200};

    CloudRelay();
    explicit CloudRelay(Options options, QObject* parent = nullptr);
    ~CloudRelay() override;

    // The relay of the application, made on first use.
    static CloudRelay& shared();

    QString status() const override { return m_status; }
    std::optional<QDateTime> lastSync() const { return m_lastSync; }
    const QList<TrustedDevice>& untrustedDevices() const { return m_untrusted; }
    const QHash<QString, TrustedDevice>& announced() const { return m_announced; }
    QString deviceID() const { return m_deviceID; }
    bool zoneReady() const { return m_zoneReady; }
    bool hasToken() const { return m_token.has_value(); }
    bool isPolling() const { return m_polling; }
    const QHash<QString, ZoneRecord>& approvals() const { return m_approvals; }
    const QHash<QString, ZoneRecord>& events() const { return m_events; }
    const QSet<QString>& handled() const { return m_handled; }

    // Set by the app at launch, read at the moment of use.
    DevicePrompt confirmNewDevice;
    DevicePrompt offerNewDevice;
    std::function<void(const QString& device, const QString& message)> onIgnoredAnswer;

    QCoro::Task<Result<void, ZoneError>> ensureZone();
    // Fetches and applies every change since the last token; true when anything changed.
    QCoro::Task<bool> syncNow();
    // Sync, review devices, sleep; until the relay is gone. A zone change ends a sleep early.
    static QCoro::Task<> watch(QPointer<CloudRelay> relay, double intervalSeconds);
    QCoro::Task<> reviewDevices();

    // Settings snapshot: the latest bytes go up 1.2 s after the last hand-over.
    void pushState(const QByteArray& payload) override;
    void applyState(const ZoneRecord& record);

    QCoro::Task<> publish(ApprovalRequest request);
    void retire(const QUuid& id);
    void trust(const TrustedDevice& device);
    void pollAnswers();

    void enqueueEvent(const ActivityEvent& event);
    QCoro::Task<> uploadEvents(QList<ActivityEvent> batch);

    // Ends every wait and loop so no coroutine is left suspended; the application calls it as
    // it quits. Nothing waits or loops afterwards.
    void stop();
    bool isStopped() const { return m_stopped; }

    static ZoneRecord approvalRecord(const ApprovalRequest& request);
    static ZoneRecord eventRecord(const ActivityEvent& event);

Q_SIGNALS:
    void untrustedDevicesChanged();
    void lastSyncChanged();

private:
    struct Sleep;
    QCoro::Task<> sleep(std::chrono::milliseconds delay, bool wakeOnChange);
    void wakeSleepers();
    QDateTime now() const;
    void setStatus(const QString& text);
    void setLastSync();
    void failed(const ZoneError& error);
    // True when the zone is ready; otherwise the failure shows in the status.
    QCoro::Task<bool> readyOrFailed();
    QCoro::Task<> uploadState(int generation);
    static QCoro::Task<> pollLoop(QPointer<CloudRelay> relay);
    QCoro::Task<> handleAnswer(ZoneRecord record, QString id, QString word);
    void settle(const ApprovalRequest& request, const ApprovalAnswer& answer);
    void apply(const ZoneChanges& changes, bool& changed);
    QCoro::Task<> deleteRecord(QString name);

    Options m_options;
    std::unique_ptr<RecordZone> m_ownZone;
    RecordZone* m_zone = nullptr;
    ApprovalCenter* m_center = nullptr;
    TrustedDevices* m_devices = nullptr;
    UserDefaults* m_defaults = nullptr;

    QString m_status = notConnectedText;
    std::optional<QDateTime> m_lastSync;
    QList<TrustedDevice> m_untrusted;
    QHash<QString, TrustedDevice> m_announced;
    bool m_zoneReady = false;
    std::optional<QByteArray> m_token;
    QHash<QString, ZoneRecord> m_approvals;
    QHash<QString, ZoneRecord> m_events;
    QList<ActivityEvent> m_pendingUploads;
    bool m_uploadWaiting = false;
    bool m_polling = false;
    int m_stateGeneration = 0;
    std::optional<QByteArray> m_pendingState;
    std::optional<QDateTime> m_lastStateSeen;
    QString m_deviceID;
    QSet<QString> m_handled;
    bool m_offering = false;
    QList<std::function<void()>> m_wakers;
    QList<std::weak_ptr<Sleep>> m_sleeps; // every sleep not yet over, for stop()
    bool m_stopped = false;
};

} // namespace tmk
