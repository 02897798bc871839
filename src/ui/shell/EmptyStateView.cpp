#include "ui/shell/EmptyStateView.h"

#include "ui/shell/IconTile.h"
#include "ui/shell/TextStyle.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace tmk {

EmptyStateView::EmptyStateView(QString symbol, QString title, QString message, std::optional<QString> actionTitle,
                               std::function<void()> action, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(12);
    column->addWidget(new IconTile(std::move(symbol), Theme::indigo(), 54, this), 0, Qt::AlignHCenter);
    QLabel* titleLabel = makeLabel(title, Theme::TextStyle::Title3, Tone::Primary, this);
    titleLabel->setObjectName(QStringLiteral("emptyStateTitle"));
    titleLabel->setFont(Theme::font(Theme::TextStyle::Title3, QFont::DemiBold));
    column->addWidget(titleLabel, 0, Qt::AlignHCenter);
    QLabel* messageLabel = makeLabel(message, Theme::TextStyle::Callout, Tone::Secondary, this);
    messageLabel->setObjectName(QStringLiteral("emptyStateMessage"));
    messageLabel->setWordWrap(true);
    messageLabel->setAlignment(Qt::AlignHCenter);
    messageLabel->setMaximumWidth(380);
    // Centred by stretches, not by an alignment, so the wrapped label gets its height for width.
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(messageLabel, 100);
    centred->addStretch(1);
    column->addLayout(centred);
    if (actionTitle && action) {
        column->addSpacing(4);
        m_button = new QPushButton(*actionTitle, this);
        m_button->setObjectName(QStringLiteral("emptyStateAction"));
        m_button->setDefault(true);
        m_button->setMinimumHeight(32);
        connect(m_button, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
        column->addWidget(m_button, 0, Qt::AlignHCenter);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

} // namespace tmk
