/*
 * Builds a card with an icon tile beside a value and its label, and fades in a new value. The
 * value label itself holds the current text, so value reads it back and setValue compares against
 * it; an unchanged value starts no fade.
 */
#include "ui/shell/StatTile.h"

#include "ui/shell/IconTile.h"
#include "ui/shell/TextStyle.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace tmk {

StatTile::StatTile(QString value, QString label, QString symbol, QColor color, QWidget* parent) : Card(14, parent)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    m_tile = new IconTile(std::move(symbol), color, 34, this);
    row->addWidget(m_tile, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    m_value = makeLabel(value, Theme::TextStyle::Title2, Tone::Primary, this);
    m_value->setObjectName(QStringLiteral("statValue"));
    QFont valueFont = Theme::font(Theme::TextStyle::Title2, QFont::DemiBold);
    valueFont.setStyleHint(QFont::SansSerif);
    m_value->setFont(valueFont);
    m_label = makeLabel(label, Theme::TextStyle::Caption, Tone::Secondary, this);
    m_label->setObjectName(QStringLiteral("statLabel"));
    texts->addWidget(m_value);
    texts->addWidget(m_label);
    row->addLayout(texts);
    row->addStretch(0);
    setContentLayout(row);
}

QString StatTile::value() const
{
    return m_value->text();
}

void StatTile::setValue(const QString& value)
{
    if (value == m_value->text())
        return;
    m_value->setText(value);
    // A widget holds one graphics effect and deletes the old one when given another, so a change
    // during a fade begins again from zero opacity.
    auto* effect = new QGraphicsOpacityEffect(m_value);
    m_value->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", m_value);
    fade->setDuration(250);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // Dropping the effect at the end lets the label paint directly again.
    connect(fade, &QPropertyAnimation::finished, m_value, [label = m_value] { label->setGraphicsEffect(nullptr); });
    // Without this flag each change would leave a finished animation behind as a child of the
    // label.
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace tmk
