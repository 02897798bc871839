#pragma once

#include "safety/ApprovalAnswer.h"
#include "safety/ApprovalRequest.h"
#include "state/OwnerCheck.h"
#include "state/TimeoutOutcome.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

namespace tmk {

// Where asked tool calls wait for the user. Every surface (panel, notifications, screens, the
// phone) answers here; each request is settled exactly once, by the first answer or by its
// time-out. Main thread only.
//
// The hub's shutdown needs only denyAll; the app adapts this class to the hub's Approvals.
class ApprovalCenter : public QObject {
    Q_OBJECT
public:
    // Starts a single-shot timer that calls `fire` once after `delay`; it is never cancelled.
    using TimerFactory = std::function<void(std::chrono::milliseconds delay, std::function<void()> fire)>;

    struct Options {
        std::function<QDateTime()> now;                                  // empty: the system clock
        TimerFactory startTimer;                                         // empty: a QTimer
        std::function<TimeoutOutcome()> timeoutOutcome;                  // empty: decline
        std::function<double()> approvalTimeout;                         // seconds; empty: 120
        std::function<QCoro::Task<OwnerCheck>(QString reason)> confirmOwner; // empty: Keychain::confirmOwner
    };

    static constexpr double minimumWaitSeconds = 5;
    static constexpr double defaultTimeoutSeconds = 120;
    static constexpr double maximumTimeoutSeconds = 3600;

    static inline const QString timeoutApprovedBy = QStringLiteral("No answer in time (approved by your setting)");
    static inline const QString timeoutDeniedText = QStringLiteral("No answer in time, so it was not run.");
    static inline const QString alreadyWaitingText = QStringLiteral("This approval request is already waiting.");
    static inline const QString notConfirmedPrefix = QStringLiteral("Could not confirm it was you: ");

    explicit ApprovalCenter(Options options = {}, QObject* parent = nullptr);
    ~ApprovalCenter() override;

    // The one instance of the application, reading the shared Store, made on first use.
    static ApprovalCenter& shared();

    // Requests waiting for an answer, oldest first.
    const QList<ApprovalRequest>& pending() const { return m_pending; }

    // Read at the moment of use; an empty one is skipped.
    std::function<void(const ApprovalRequest&)> presenter;
    std::function<void(const QUuid&)> dismisser;
    std::function<void(const ApprovalRequest&)> onPublish;
    std::function<void(const QUuid&)> onRetire;

    // Waits until the request is settled; never fails. An id that is still waiting is denied
    // at once and the first request keeps its place.
    QCoro::Task<ApprovalAnswer> request(ApprovalRequest request);
    // An answer from a surface on this computer; an approval of a requireAuth request counts
    // only once the owner has confirmed it.
    QCoro::Task<> answer(QUuid id, ApprovalAnswer answer);
    // Settles at once, without the owner check. Nothing happens for an id that is not waiting.
    void resolve(const QUuid& id, const ApprovalAnswer& answer);
    void denyAll(const QString& reason);
    // The answer a request gets when nobody answered in time, by the setting read now.
    ApprovalAnswer timeoutAnswer(const ApprovalRequest& request) const;

    // The deadline of a request made now: now plus the stored time-out, capped.
    QDateTime deadlineFromNow() const;
    // Seconds from now to a request's deadline for a stored time-out: 120 when it is not a
    // number or infinite, at most an hour. A request always waits at least 5 s on top of this.
    static double deadlineSeconds(double approvalTimeout);
    // How long a request waits before it times out: at least 5 s, at most an hour.
    static std::chrono::milliseconds waitUntil(const QDateTime& deadline, const QDateTime& now);

Q_SIGNALS:
    void pendingChanged();

private:
    struct Waiter;
    struct WaiterAwaitable;

    QDateTime now() const;

    Options m_options;
    QList<ApprovalRequest> m_pending;
    QHash<QUuid, std::shared_ptr<Waiter>> m_waiters;
};

} // namespace tmk
