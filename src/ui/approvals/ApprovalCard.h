#pragma once

#include "safety/ApprovalAnswer.h"
#include "safety/ApprovalRequest.h"
#include "ui/approvals/ApprovalKeys.h"

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;

namespace tmk {

class ApprovalCenter;
class AnswerButtons;

// One waiting request: who asks, what it would run where, how risky, what it would change, how
// long is left, and Decline, Always allow and Approve. Each press sends one answer to the
// approval center and greys the answers out until it returns; the card never removes itself.
// Return and Escape act only while the card is armed (ApprovalKeys). Main thread.
class ApprovalCard : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::function<QDateTime()> now; // empty: the system clock
        QString home;                   // shown as "~" in the program line; empty: QDir::homePath()
    };

    ApprovalCard(ApprovalRequest request, bool compact, ApprovalCenter& center, Options options = {},
                 QWidget* parent = nullptr);
    ~ApprovalCard() override;

    const ApprovalRequest& request() const { return m_request; }
    bool isCompact() const { return m_compact; }
    bool isWorking() const { return m_working; }
    const ApprovalKeys& keys() const { return m_keys; }

    // Sends one answer, as the buttons do; nothing while one is open.
    void send(const ApprovalAnswer& answer);
    // Redraws the countdown now (the card's own timer does it every second).
    void tick();

Q_SIGNALS:
    void workingChanged(bool working);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setWorking(bool working);
    void watch(QWidget* widget);
    double seconds() const;
    QDateTime now() const;
    QWidget* makeHeader();
    QWidget* makePreview(const ApprovalPreview& preview);
    QWidget* makeInput();
    QWidget* makeFooter();

    ApprovalRequest m_request;
    bool m_compact;
    ApprovalCenter& m_center;
    Options m_options;
    bool m_working = false;
    ApprovalKeys m_keys;
    double m_windowShownAt = 0;
    QLabel* m_countdown = nullptr;
    QWidget* m_footer = nullptr;
    AnswerButtons* m_buttons = nullptr;
    QTimer* m_timer = nullptr;
};

} // namespace tmk
