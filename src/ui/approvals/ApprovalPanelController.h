#pragma once

#include "safety/ApprovalRequest.h"
#include "ui/approvals/ApprovalCard.h"

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

class QWindow;

namespace tmk {

class ApprovalCenter;
class ApprovalPanelView;
class ApprovalPrefs;
class NotificationCenter;

// How a waiting request reaches the user at this computer: the floating panel at the top right
// (shown without taking the keyboard from the app the user types in), the sound, a 30-second
// reminder while anything waits, and a notification with Approve and Decline whose answers go to
// the approval center. The approval center's presenter and dismisser. Main thread.
class ApprovalPanelController : public QObject {
    Q_OBJECT
public:
    // Starts a repeating timer; the returned function stops it.
    using RepeatingTimer = std::function<std::function<void()>(std::chrono::milliseconds interval, std::function<void()> tick)>;

    struct Options {
        ApprovalCenter* approvals = nullptr;               // null: the shared one
        ApprovalPrefs* prefs = nullptr;                    // null: the shared one
        NotificationCenter* notifications = nullptr;       // null: one of its own on the session bus
        std::function<void(const QString&)> playSound;     // empty: SystemSound::play
        std::function<QCoro::Task<bool>()> sessionLocked;  // empty: SessionLock::isLocked
        std::function<bool(QWindow* panel)> appActive;     // empty: another window of ours has the focus
        RepeatingTimer startReminder;                      // empty: a QTimer
        ApprovalCard::Options card;
    };

    static constexpr std::chrono::seconds reminderInterval{30};
    static constexpr int panelMargin = 20;
    static inline const QString approvedByNotification = QStringLiteral("You (notification)");
    static inline const QString declinedFromNotification = QStringLiteral("Declined from a notification");

    ApprovalPanelController();
    explicit ApprovalPanelController(Options options, QObject* parent = nullptr);
    ~ApprovalPanelController() override;

    // Over the shared approval center and preferences, made on first use.
    static ApprovalPanelController& shared();

    // Becomes the approval center's presenter and dismisser, keeping the ones found there.
    void install();

    void present(const ApprovalRequest& request);
    void dismiss(const QUuid& id);
    // Creates the panel if needed, places it at the top right and brings it up, never taking
    // the keyboard focus; with no screen nothing is shown.
    void showPanel();
    // A notification's action for the request of `key`: "approve", "deny", or anything else
    // (the notification itself was clicked).
    void respond(const QString& key, const QString& action);

    // Null until the first showing.
    QWidget* panel() const { return m_panel; }
    ApprovalPanelView* panelView() const { return m_view; }
    bool reminderRunning() const { return bool(m_stopReminder); }

    static QString notificationTitle(const ApprovalRequest& request);
    static QString notificationBody(const ApprovalRequest& request);

private:
    void remind();
    void stopReminder();
    void playSound();
    bool appActive() const;
    ApprovalCenter& approvals() const;
    ApprovalPrefs& prefs() const;
    NotificationCenter& notifications();

    Options m_options;
    NotificationCenter* m_ownNotifications = nullptr;
    QPointer<QWidget> m_panel;
    ApprovalPanelView* m_view = nullptr;
    std::function<void()> m_stopReminder;
};

} // namespace tmk
