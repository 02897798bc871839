#include "safety/ApprovalCenter.h"

#include "platform/Threads.h"
#include "state/Keychain.h"
#include "state/Store.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <optional>
#include <utility>

namespace tmk {

// The one-shot promise of a waiting caller. Only resolve completes it; an answer that comes
// before the caller suspended (a hook answering at once) is picked up without suspending.
struct ApprovalCenter::Waiter {
    std::optional<ApprovalAnswer> answer;
    std::coroutine_handle<> caller;
};

// Holds a plain pointer (the caller's frame keeps the waiter alive): g++ 12 can destroy a
// co_await operand twice, which a shared_ptr would not survive.
struct ApprovalCenter::WaiterAwaitable {
    Waiter* waiter;

    bool await_ready() const noexcept { return waiter->answer.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) const noexcept { waiter->caller = handle; }
    ApprovalAnswer await_resume() const { return *waiter->answer; }
};

ApprovalCenter::ApprovalCenter(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    if (!m_options.now)
        m_options.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (!m_options.startTimer) {
        m_options.startTimer = [](std::chrono::milliseconds delay, std::function<void()> fire) {
            // A coarse timer may fire up to 5 % early; a deadline must not.
            QTimer::singleShot(delay, Qt::PreciseTimer, std::move(fire));
        };
    }
    if (!m_options.timeoutOutcome)
        m_options.timeoutOutcome = [] { return TimeoutOutcome::Decline; };
    if (!m_options.approvalTimeout)
        m_options.approvalTimeout = [] { return defaultTimeoutSeconds; };
    if (!m_options.confirmOwner)
        m_options.confirmOwner = [](QString reason) { return Keychain::confirmOwner(std::move(reason)); };
}

ApprovalCenter::~ApprovalCenter() = default;

ApprovalCenter& ApprovalCenter::shared()
{
    static ApprovalCenter* instance = new ApprovalCenter(Options{
        .now = {},
        .startTimer = {},
        .timeoutOutcome = [] { return Store::shared().safetyDefaults().timeoutOutcome; },
        .approvalTimeout = [] { return Store::shared().approvalTimeout(); },
        .confirmOwner = {},
    });
    return *instance;
}

QDateTime ApprovalCenter::now() const
{
    return m_options.now();
}

double ApprovalCenter::deadlineSeconds(double approvalTimeout)
{
    if (!std::isfinite(approvalTimeout))
        return defaultTimeoutSeconds;
    return std::min(approvalTimeout, maximumTimeoutSeconds);
}

std::chrono::milliseconds ApprovalCenter::waitUntil(const QDateTime& deadline, const QDateTime& now)
{
    // A deadline beyond an hour only comes from a bug; it must not overflow the timer either.
    constexpr qint64 least = qint64(minimumWaitSeconds * 1000);
    constexpr qint64 most = qint64(maximumTimeoutSeconds * 1000);
    const qint64 ms = deadline.isValid() && now.isValid() ? now.msecsTo(deadline) : 0;
    return std::chrono::milliseconds(std::clamp(ms, least, most));
}

QDateTime ApprovalCenter::deadlineFromNow() const
{
    const double seconds = deadlineSeconds(m_options.approvalTimeout());
    return now().addMSecs(qint64(std::llround(seconds * 1000)));
}

ApprovalAnswer ApprovalCenter::timeoutAnswer(const ApprovalRequest& request) const
{
    if (m_options.timeoutOutcome() == TimeoutOutcome::Approve && request.risk != Risk::Destructive
        && !request.requireAuth)
        return ApprovalAnswer::approve(timeoutApprovedBy);
    return ApprovalAnswer::deny(timeoutDeniedText);
}

QCoro::Task<ApprovalAnswer> ApprovalCenter::request(ApprovalRequest request)
{
    co_await resumeOnMainThread();
    if (m_waiters.contains(request.id))
        co_return ApprovalAnswer::deny(alreadyWaitingText);

    auto waiter = std::make_shared<Waiter>();
    m_waiters.insert(request.id, waiter);
    m_pending.append(request);
    Q_EMIT pendingChanged();

    // Copies: a hook may replace itself while it runs.
    if (auto hook = presenter)
        hook(request);
    if (auto hook = onPublish)
        hook(request);

    const std::chrono::milliseconds delay = waitUntil(request.deadline, now());
    std::weak_ptr<Waiter> timedWaiter = waiter;
    m_options.startTimer(delay, [center = QPointer<ApprovalCenter>(this), copy = request, timedWaiter] {
        if (!center)
            return;
        // Settled already: resolve would do nothing. The check also keeps a later request that
        // reuses this id from being timed out by this timer.
        const std::shared_ptr<Waiter> current = center->m_waiters.value(copy.id);
        if (!current || current != timedWaiter.lock())
            return;
        center->resolve(copy.id, center->timeoutAnswer(copy));
    });

    const ApprovalAnswer answer = co_await WaiterAwaitable{waiter.get()};
    co_return answer;
}

QCoro::Task<> ApprovalCenter::answer(QUuid id, ApprovalAnswer answer)
{
    co_await resumeOnMainThread();
    const auto found = std::find_if(m_pending.cbegin(), m_pending.cend(),
                                    [&](const ApprovalRequest& request) { return request.id == id; });
    if (found == m_pending.cend())
        co_return;
    if (!answer.isApproving() || !found->requireAuth) {
        resolve(id, answer);
        co_return;
    }

    const QString reason = QStringLiteral("approve ") + found->title.toLower();
    const auto confirmOwner = m_options.confirmOwner;
    QPointer<ApprovalCenter> self(this);
    // The request stays pending while the prompt is open; whoever settles it first wins.
    const OwnerCheck check = co_await confirmOwner(reason);
    if (!self)
        co_return;
    switch (check.kind) {
    case OwnerCheck::Kind::Confirmed:
        resolve(id, answer);
        break;
    case OwnerCheck::Kind::Cancelled:
        break;
    case OwnerCheck::Kind::Failed:
        resolve(id, ApprovalAnswer::deny(notConfirmedPrefix + check.message));
        break;
    }
}

void ApprovalCenter::resolve(const QUuid& id, const ApprovalAnswer& answer)
{
    // Copies: the arguments may point into pending, which changes below.
    const QUuid key = id;
    const ApprovalAnswer settled = answer;

    // Taking the waiter first makes every later answer for this id a no-op.
    const std::shared_ptr<Waiter> waiter = m_waiters.take(key);
    if (!waiter)
        return;
    m_pending.removeIf([&](const ApprovalRequest& request) { return request.id == key; });
    Q_EMIT pendingChanged();

    if (auto hook = dismisser)
        hook(key);
    if (auto hook = onRetire)
        hook(key);

    waiter->answer = settled;
    if (std::coroutine_handle<> caller = std::exchange(waiter->caller, {}))
        caller.resume();
}

void ApprovalCenter::denyAll(const QString& reason)
{
    const QList<ApprovalRequest> snapshot = m_pending;
    const ApprovalAnswer denial = ApprovalAnswer::deny(reason);
    QPointer<ApprovalCenter> self(this);
    for (const ApprovalRequest& request : snapshot) {
        if (!self)
            return;
        resolve(request.id, denial);
    }
}

} // namespace tmk
