#pragma once

#include "safety/Calendar.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QWidget;

namespace tmk {

class ApprovalCenter;
class Store;
class TrayBackend;

// The tray item: shown or not as the presence switch says, its icon telling whether approvals
// wait, the app is paused or auto-approve is on, refreshed on each change and every 30 seconds;
// a click shows the popover, the context menu stands in where a host only shows menus.
// Main thread.
class StatusBarController : public QObject {
    Q_OBJECT
public:
    using Ticker = std::function<void(QObject* context, std::function<void()> tick)>;

    struct Options {
        Store* store = nullptr;
        ApprovalCenter* approvals = nullptr;
        std::function<std::unique_ptr<TrayBackend>()> makeBackend; // empty: the system tray
        std::function<QDateTime()> now;                            // empty: the system clock
        Calendar calendar = Calendar::system();
        Ticker every30Seconds;                                     // empty: a 30 s QTimer
        std::function<void()> quit;                                // "Quit Tandemark"
    };

    static inline const QString toolTip = QStringLiteral("Tandemark");

    explicit StatusBarController(Options options, QObject* parent = nullptr);
    ~StatusBarController() override;

    // The popover the item shows; kept for the controller's life.
    void setPopover(QWidget* popover);
    QWidget* popover() const { return m_popover; }

    // Subscribes to the changes and the clock, then shows the item if `visible`.
    void start(bool visible);
    void setVisible(bool visible);
    bool hasItem() const { return m_item != nullptr; }
    void updateIcon();
    void toggle();

    // The symbol the icon shows now; empty without an item.
    QString iconSymbol() const { return m_symbol; }
    QMenu* contextMenu() const { return m_menu; }

private:
    void showPopover();

    Options m_options;
    std::unique_ptr<TrayBackend> m_probe; // asked whether a tray exists
    TrayBackend* m_item = nullptr;
    QPointer<QWidget> m_popover;
    QMenu* m_menu;
    QAction* m_pause;
    QString m_symbol;
    bool m_started = false;
};

} // namespace tmk
