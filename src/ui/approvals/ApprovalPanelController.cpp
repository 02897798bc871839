/*
 * Brings a waiting request to the user and carries a notification's answer back to the approval
 * center. After install(), the center's hooks run present() and dismiss(), while actionInvoked
 * from the notification center leads to respond(). The request id without braces is the
 * notification key in all three, so they must agree on its form. Collaborators come from Options;
 * an empty field falls back to a shared or self-made one.
 */
#include "ui/approvals/ApprovalPanelController.h"

#include "platform/HookChain.h"
#include "platform/NotificationCenter.h"
#include "platform/SessionLock.h"
#include "platform/SystemSound.h"
#include "platform/Threads.h"
#include "safety/ApprovalCenter.h"
#include "safety/ApprovalPrefs.h"
#include "ui/approvals/ApprovalPanelView.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace tmk {

namespace {

// The floating panel: a tool window above the others that never takes the focus when shown,
// moved by dragging its background, hidden (and kept) when closed.
class PanelWindow : public QWidget {
public:
    PanelWindow() : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint)
    {
        setObjectName(QStringLiteral("approvalPanel"));
        setWindowTitle(QStringLiteral("Tandemark"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        // The controller keeps a raw pointer to the view inside this window, which would dangle if
        // closing deleted the window.
        setAttribute(Qt::WA_DeleteOnClose, false);
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Window);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // windowHandle() is null until the native window exists, and startSystemMove() returns
        // false where the platform cannot do it; in both cases the press is handled as usual.
        if (event->button() == Qt::LeftButton && windowHandle() && windowHandle()->startSystemMove())
            return;
        QWidget::mousePressEvent(event);
    }
};

} // namespace

ApprovalPanelController::ApprovalPanelController() : ApprovalPanelController(Options{}) {}

ApprovalPanelController::ApprovalPanelController(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options))
{
}

ApprovalPanelController::~ApprovalPanelController()
{
    stopReminder();
    // The panel has no parent, so it is deleted here. The QPointer gives null, which delete
    // accepts, if the panel was never built or is already gone.
    delete m_panel.data();
}

ApprovalPanelController& ApprovalPanelController::shared()
{
    // Never deleted, so no widget is torn down during static destruction, after the application
    // object is gone.
    static ApprovalPanelController* instance = new ApprovalPanelController();
    return *instance;
}

ApprovalCenter& ApprovalPanelController::approvals() const
{
    return m_options.approvals ? *m_options.approvals : ApprovalCenter::shared();
}

ApprovalPrefs& ApprovalPanelController::prefs() const
{
    return m_options.prefs ? *m_options.prefs : ApprovalPrefs::shared();
}

NotificationCenter& ApprovalPanelController::notifications()
{
    if (m_options.notifications)
        return *m_options.notifications;
    // Made and connected once, on first need. An injected center gets its connection in install()
    // instead.
    if (!m_ownNotifications) {
        m_ownNotifications = new NotificationCenter({}, this);
        connect(m_ownNotifications, &NotificationCenter::actionInvoked, this, &ApprovalPanelController::respond);
    }
    return *m_ownNotifications;
}

void ApprovalPanelController::install()
{
    if (m_options.notifications)
        connect(m_options.notifications, &NotificationCenter::actionInvoked, this, &ApprovalPanelController::respond,
                Qt::UniqueConnection);
    // The hooks stay in the approval center and may outlive this controller; the QPointer then
    // turns them into no-ops.
    QPointer<ApprovalPanelController> self(this);
    chainHook(approvals().presenter, std::function<void(const ApprovalRequest&)>([self](const ApprovalRequest& request) {
                  if (self)
                      self->present(request);
              }));
    chainHook(approvals().dismisser, std::function<void(const QUuid&)>([self](const QUuid& id) {
                  if (self)
                      self->dismiss(id);
              }));
}

// With client "Editor", risk Read and connection "Shop" this gives "Editor wants to read Shop";
// every risk other than Read says "change".
QString ApprovalPanelController::notificationTitle(const ApprovalRequest& request)
{
    const QString verb = request.risk == Risk::Read ? QStringLiteral("read") : QStringLiteral("change");
    const QString what = request.connectionName.isEmpty() ? QStringLiteral("something") : request.connectionName;
    return request.clientName + QStringLiteral(" wants to ") + verb + QLatin1Char(' ') + what;
}

QString ApprovalPanelController::notificationBody(const ApprovalRequest& request)
{
    if (request.preview && !request.preview->summary.isEmpty())
        return request.title + QStringLiteral(" \u00B7 ") + request.preview->summary;
    return request.title;
}

void ApprovalPanelController::playSound()
{
    const QString name = prefs().sound();
    if (name == ApprovalPrefs::noSound)
        return;
    if (m_options.playSound)
        m_options.playSound(name);
    else
        SystemSound::play(name);
}

bool ApprovalPanelController::appActive() const
{
    // Null before the first showing; then any focused window of the active application counts as
    // the user being here.
    QWindow* panelWindow = m_panel ? m_panel->windowHandle() : nullptr;
    if (m_options.appActive)
        return m_options.appActive(panelWindow);
    // The panel is shown without activation; where the platform activates it all the same, its
    // focus is not the user at one of our windows.
    QWindow* focus = QGuiApplication::focusWindow();
    return QGuiApplication::applicationState() == Qt::ApplicationActive && focus && focus != panelWindow;
}

void ApprovalPanelController::present(const ApprovalRequest& request)
{
    // Shown before appActive() is asked below, so that the panel's native window is known there
    // and can be left out.
    if (prefs().showPanel())
        showPanel();
    playSound();
    // One reminder serves all waiting requests: with requests at 0 s and 20 s, both are covered by
    // the tick at 30 s. It is stopped by a tick that finds nothing pending, not by dismiss().
    if (prefs().remind() && !m_stopReminder) {
        QPointer<ApprovalPanelController> self(this);
        auto tick = [self] {
            if (self)
                self->remind();
        };
        if (m_options.startReminder) {
            m_stopReminder = m_options.startReminder(reminderInterval, tick);
        } else {
            auto* timer = new QTimer(this);
            timer->setInterval(reminderInterval);
            connect(timer, &QTimer::timeout, this, tick);
            timer->start();
            // Deferred, because remind() can call this from within the timer's own timeout signal.
            m_stopReminder = [timer] { timer->deleteLater(); };
        }
    }
    if (!prefs().notify() || appActive())
        return;

    NotificationCenter::Notice notice;
    notice.summary = notificationTitle(request);
    notice.body = notificationBody(request);
    notice.actions.append({QStringLiteral("default"), QStringLiteral("Show")});
    // With requireAuth the notification offers only "Show", which leads to the panel instead of
    // answering.
    if (!request.requireAuth) {
        notice.actions.append({QStringLiteral("approve"), QStringLiteral("Approve")});
        notice.actions.append({QStringLiteral("deny"), QStringLiteral("Decline")});
    }
    notice.critical = prefs().timeSensitive();
    notice.silent = prefs().sound() == ApprovalPrefs::noSound;
    // The lambda captures nothing: parameters are kept in the coroutine's frame, while captures
    // would die with the temporary lambda at the first suspension.
    [](NotificationCenter* center, QString key, NotificationCenter::Notice n) -> Detached {
        auto posting = center->post(std::move(key), std::move(n));
        co_await posting;
    }(&notifications(), request.id.toString(QUuid::WithoutBraces), std::move(notice));
}

void ApprovalPanelController::dismiss(const QUuid& id)
{
    // The panel stays up while other requests wait; the notification of this one is closed either
    // way.
    if (approvals().pending().isEmpty() && m_panel)
        m_panel->hide();
    notifications().close(id.toString(QUuid::WithoutBraces));
}

void ApprovalPanelController::remind()
{
    if (approvals().pending().isEmpty()) {
        stopReminder();
        return;
    }
    if (prefs().showPanel())
        showPanel();
    playSound();
}

void ApprovalPanelController::stopReminder()
{
    // The member is emptied before the call, so a second stop does nothing and the next present()
    // can start a new reminder.
    if (auto stop = std::exchange(m_stopReminder, {}))
        stop();
}

void ApprovalPanelController::showPanel()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    if (!m_panel) {
        auto* window = new PanelWindow;
        auto* column = new QVBoxLayout(window);
        column->setContentsMargins(0, 0, 0, 0);
        m_view = new ApprovalPanelView(approvals(), m_options.card, window);
        column->addWidget(m_view);
        // Ties the window's size to the content's size hint, so the panel grows and shrinks with
        // its card.
        column->setSizeConstraint(QLayout::SetFixedSize);
        m_panel = window;
    }
    m_panel->adjustSize();
    const QRect area = screen->availableGeometry();
    // Placed by the view's fixed width: in a free area of 1920 from x 0, the left edge is 1920 -
    // 560 - 20 = 1340.
    m_panel->move(area.x() + area.width() - ApprovalPanelView::contentWidth - panelMargin, area.y() + panelMargin);
    m_panel->show();
    m_panel->raise();
}

void ApprovalPanelController::respond(const QString& key, const QString& action)
{
    // A key that is not a UUID parses to the null id and is ignored.
    const QUuid id = QUuid::fromString(key);
    if (id.isNull())
        return;
    if (action == QLatin1String("approve")) {
        // Some notification servers offer actions on the lock screen: a locked session opens
        // the panel for later instead of approving.
        QPointer<ApprovalPanelController> self(this);
        [](QPointer<ApprovalPanelController> controller, QUuid request) -> Detached {
            auto asking = controller->m_options.sessionLocked ? controller->m_options.sessionLocked()
                                                              : SessionLock::isLocked();
            // The controller may be destroyed during this wait, so the pointer is tested again
            // before use.
            const bool locked = co_await asking;
            if (!controller)
                co_return;
            if (locked) {
                controller->showPanel();
                co_return;
            }
            auto answering = controller->approvals().answer(request, ApprovalAnswer::approve(approvedByNotification));
            co_await answering;
        }(self, id);
    } else if (action == QLatin1String("deny")) {
        // Takes the center rather than the controller, so the answer does not depend on the
        // controller living on. The session lock is not asked about here.
        [](ApprovalCenter* center, QUuid request) -> Detached {
            auto answering = center->answer(request, ApprovalAnswer::deny(declinedFromNotification));
            co_await answering;
        }(&approvals(), id);
    } else {
        showPanel();
    }
}

} // namespace tmk
