/*
 * Runs the tray item, its context menu and the popover that a click toggles. start subscribes once
 * to the store, the approvals and a ticker, then lets setVisible create or destroy the item. The
 * subscriptions lead to updateIcon, which derives one symbol from the current state and touches
 * the item only when that symbol changes. The menu outlives individual items and is handed to each
 * new one.
 */
#include "ui/shell/StatusBarController.h"

#include "safety/ApprovalCenter.h"
#include "safety/AutoApproveWindows.h"
#include "state/Store.h"
#include "ui/shell/MenuBarModel.h"
#include "ui/shell/PauseSwitch.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"
#include "ui/shell/TrayBackend.h"
#include "ui/shell/WindowOpener.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace tmk {

namespace {

QString pauseItemText(bool paused)
{
    // The text names what a click will do, not the present state.
    return paused ? QStringLiteral("Resume AI Apps") : QStringLiteral("Pause All AI Apps");
}

} // namespace

StatusBarController::StatusBarController(Options options, QObject* parent) : QObject(parent), m_options(std::move(options))
{
    // From here on makeBackend is set, which is why setVisible calls it without a check.
    if (!m_options.makeBackend)
        m_options.makeBackend = [] { return std::make_unique<SystemTrayBackend>(); };
    // The menu has no parent, so the destructor has to delete it.
    m_menu = new QMenu;
    m_menu->setObjectName(QStringLiteral("trayMenu"));
    m_menu->addAction(QStringLiteral("Open Tandemark"), this, [] { WindowOpener::shared().open(QStringLiteral("main")); });
    // The paused state is read again at the click, so the toggle acts on the current value.
    // Without both a store and approvals the click does nothing.
    m_pause = m_menu->addAction(pauseItemText(m_options.store && m_options.store->paused()), this, [this] {
        if (m_options.store && m_options.approvals)
            setAllPaused(*m_options.store, *m_options.approvals, !m_options.store->paused());
    });
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Quit Tandemark"), this, [this] {
        if (m_options.quit)
            m_options.quit();
    });
    // Refreshing on opening covers changes made before start has connected to pausedChanged.
    connect(m_menu, &QMenu::aboutToShow, this, [this] { m_pause->setText(pauseItemText(m_options.store && m_options.store->paused())); });
}

StatusBarController::~StatusBarController()
{
    // The item goes first because it was given the menu as its context menu.
    delete m_item;
    delete m_menu;
}

void StatusBarController::setPopover(QWidget* popover)
{
    m_popover = popover;
    WindowOpener::shared().setPopover(popover);
}

void StatusBarController::start(bool visible)
{
    // A second start would connect everything twice, so repeated calls only change the visibility.
    if (!m_started) {
        m_started = true;
        // The controller is the context of every subscription: nothing fires after it is gone.
        if (m_options.store) {
            connect(m_options.store, &Store::pausedChanged, this, &StatusBarController::updateIcon);
            connect(m_options.store, &Store::safetyDefaultsChanged, this, &StatusBarController::updateIcon);
            connect(m_options.store, &Store::pausedChanged, this,
                    [this] { m_pause->setText(pauseItemText(m_options.store->paused())); });
        }
        if (m_options.approvals)
            connect(m_options.approvals, &ApprovalCenter::pendingChanged, this, &StatusBarController::updateIcon);
        if (m_options.every30Seconds) {
            // Auto-approve depends on the time of day, so the symbol can change without any signal
            // from the store.
            m_options.every30Seconds(this, [this] { updateIcon(); });
        } else {
            auto* timer = new QTimer(this);
            timer->setInterval(std::chrono::seconds(30));
            connect(timer, &QTimer::timeout, this, &StatusBarController::updateIcon);
            timer->start();
        }
    }
    setVisible(visible);
}

void StatusBarController::setVisible(bool visible)
{
    if (visible && !m_item) {
        std::unique_ptr<TrayBackend> backend = m_options.makeBackend();
        // An unusable backend is destroyed on return and m_item stays null, so a later call tries
        // again.
        if (!backend || !backend->available())
            return;
        m_item = backend.release();
        m_item->setToolTip(toolTip);
        m_item->setContextMenu(m_menu);
        connect(m_item, &TrayBackend::activated, this, &StatusBarController::toggle);
        // m_item must already be set, since updateIcon returns early without it; running it before
        // show gives the item its icon first.
        updateIcon();
        m_item->show();
    } else if (!visible && m_item) {
        if (m_popover && m_popover->isVisible())
            m_popover->hide();
        m_item->hide();
        delete m_item;
        m_item = nullptr;
        // Clearing the symbol makes updateIcon set the icon on the next item, which its equality
        // check would otherwise skip.
        m_symbol.clear();
    }
}

void StatusBarController::updateIcon()
{
    if (!m_item)
        return;
    const bool pending = m_options.approvals && !m_options.approvals->pending().isEmpty();
    const bool paused = m_options.store && m_options.store->paused();
    const QDateTime now = m_options.now ? m_options.now() : QDateTime::currentDateTime();
    const bool autoApprove =
        m_options.store && autoApproveSummary(m_options.store->safetyDefaults().autoApprove, now, m_options.calendar).has_value();
    const QString symbol = menuBar::trayIconSymbol(pending, paused, autoApprove);
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    // The drawn fallback in the palette's text colour, as the tray would tint a template image.
    m_item->setIcon(symbol, symbols::icon(symbol, QGuiApplication::palette().color(QPalette::WindowText)));
}

void StatusBarController::toggle()
{
    if (!m_popover)
        return;
    if (m_popover->isVisible()) {
        m_popover->hide();
        return;
    }
    showPopover();
}

void StatusBarController::showPopover()
{
    m_popover->adjustSize();
    const QSize size = m_popover->sizeHint();
    // Wayland does not let a client place its own top-level windows, so positioning is skipped
    // there.
    const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    if (!wayland) {
        // At the item when the platform says where it is, else at the pointer; inside the screen.
        const QRect item = m_item ? m_item->geometry() : QRect();
        const QPoint anchor = item.isValid() ? item.bottomLeft() : QCursor::pos();
        QScreen* screen = QGuiApplication::screenAt(anchor);
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size);
        QPoint at = anchor;
        // When there is no room below, the popover goes above the item: with the screen's bottom
        // at 1079, the item's top at 1050 and a height of 400, y becomes 650.
        if (at.y() + size.height() > area.bottom())
            at.setY((item.isValid() ? item.top() : anchor.y()) - size.height());
        // The inner qMax keeps the upper bound from falling below the lower one when the popover
        // is larger than the screen; its left and top edges then stay visible.
        at.setX(qBound(area.left(), at.x(), qMax(area.left(), area.right() - size.width())));
        at.setY(qBound(area.top(), at.y(), qMax(area.top(), area.bottom() - size.height())));
        m_popover->move(at);
    }
    m_popover->show();
    m_popover->raise();
    m_popover->activateWindow();
    m_popover->setFocus(Qt::PopupFocusReason);
}

} // namespace tmk
