#pragma once

#include "safety/Calendar.h"

#include <QDateTime>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace tmk {

class ActivityLog;
class ApprovalCenter;
class IconTile;
class McpService;
class Store;

// The tray popover: status and the pause switch, auto-approve, the first three waiting
// approvals with Approve and Decline, the five latest calls, and the way to the windows and out.
// A frameless popup 340 px wide, following the services it is handed. Main thread.
class MenuBarView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        Store* store = nullptr;
        ApprovalCenter* approvals = nullptr;
        ActivityLog* activity = nullptr;
        McpService* service = nullptr;                     // null: not running
        std::function<void()> showPanel;                   // "Details"; empty: nothing
        std::function<void(QMenu*)> autoApproveMenu;       // fills the "Change"/"Turn On" menu
        std::function<void()> quit;                        // the power button
        std::function<QDateTime()> now;                    // empty: the system clock
        Calendar calendar = Calendar::system();
    };

    static constexpr int width = 340;

    explicit MenuBarView(Options options, QWidget* parent = nullptr);

    // Re-reads every service (also run on each change they signal).
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildCards();
    void rebuildRecent();
    void answer(const struct ApprovalRequest& request, bool approve);
    QDateTime now() const;

    Options m_options;
    IconTile* m_headerTile;
    QLabel* m_status;
    QCheckBox* m_runSwitch;
    QLabel* m_autoIcon;
    QLabel* m_autoText;
    QToolButton* m_autoMenu;
    QWidget* m_cards;
    QVBoxLayout* m_cardsLayout;
    QWidget* m_recent;
    QVBoxLayout* m_recentLayout;
};

} // namespace tmk
