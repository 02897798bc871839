#pragma once

#include "ui/approvals/ApprovalCard.h"

#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QStackedLayout;
class QHBoxLayout;

namespace tmk {

class ApprovalCenter;
class Tag;

// The floating panel's content: a header with "N waiting" from two requests on, and one compact
// card for the oldest waiting request, or "All done.". The card is built afresh (scrolled to the
// top) only when the oldest request changes, so new requests behind it leave it as it is.
// 560 wide, 260 to 640 tall; a taller card scrolls. Main thread.
class ApprovalPanelView : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 560;
    static constexpr int minimumHeight = 260;
    static constexpr int maximumHeight = 640;
    static inline const QString allDoneText = QStringLiteral("All done.");

    explicit ApprovalPanelView(ApprovalCenter& center, ApprovalCard::Options cardOptions = {}, QWidget* parent = nullptr);

    // The card on show; null while nothing waits.
    ApprovalCard* card() const { return m_card; }
    // The "N waiting" tag; null below two requests.
    Tag* waitingTag() const { return m_tag; }
    QScrollArea* scrollArea() const { return m_scroll; }

    QSize sizeHint() const override;

    static QString waitingText(qsizetype count);

private:
    void refresh();

    ApprovalCenter& m_center;
    ApprovalCard::Options m_cardOptions;
    QHBoxLayout* m_header = nullptr;
    Tag* m_tag = nullptr;
    QStackedLayout* m_body = nullptr;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_allDone = nullptr;
    ApprovalCard* m_card = nullptr;
    std::optional<QUuid> m_shown;
    qsizetype m_tagCount = 0;
};

} // namespace tmk
