#pragma once

#include "ui/approvals/ApprovalCard.h"
#include "ui/approvals/ApprovalsModel.h"

#include <QHash>
#include <QUuid>
#include <QWidget>

#include <functional>

class QButtonGroup;
class QLabel;
class QVBoxLayout;

namespace tmk {

class ApprovalCenter;
class Card;
class HistoryFilterBar;
class Pager;
class Router;

// The main window's Approvals section: the header, the banner, every waiting request as a card
// (kept by request id, so a card's state survives unrelated changes), and the paged history of
// decisions with its outcome picker and filter bar. A row opens its call in Activity. Main thread.
class ApprovalsView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        ApprovalCenter* approvals = nullptr; // null: the shared one
        Router* router = nullptr;            // null: the shared one
        ApprovalsModel::Options history;     // its activity null: the hub's
        ApprovalCard::Options card;
        std::function<QWidget*()> banner;    // the auto-approve banner; empty: none
    };

    static inline const QString title = QStringLiteral("Approvals");
    static inline const QString subtitle =
        QStringLiteral("Changes wait here until you say yes. Production and destructive actions always do.");
    static inline const QString nothingWaitingTitle = QStringLiteral("Nothing waiting");
    static inline const QString nothingWaitingMessage = QStringLiteral(
        "When an AI app wants to change something that needs your OK, it shows up here, in a panel on screen and as "
        "a notification.");
    static inline const QString noDecisionsText = QStringLiteral("No decisions match.");

    ApprovalsView();
    explicit ApprovalsView(Options options, QWidget* parent = nullptr);

    ApprovalsModel& model() { return *m_model; }
    // The cards in the order of the pending list.
    QList<ApprovalCard*> cards() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshCards();
    void refreshHistory();

    Options m_options;
    ApprovalCenter* m_approvals;
    Router* m_router;
    ApprovalsModel* m_model;
    QVBoxLayout* m_cardColumn = nullptr;
    QWidget* m_nothingWaiting = nullptr;
    QHash<QUuid, QWidget*> m_frames; // request id -> its bordered frame
    QList<QUuid> m_order;
    QButtonGroup* m_picker = nullptr;
    HistoryFilterBar* m_filterBar = nullptr;
    QLabel* m_noDecisions = nullptr;
    Card* m_rowsCard = nullptr;
    QVBoxLayout* m_rows = nullptr;
    Pager* m_pager = nullptr;
    bool m_appeared = false;
};

} // namespace tmk
