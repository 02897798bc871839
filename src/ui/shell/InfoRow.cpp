/*
 * Lays out a fixed-width label and a stretching value side by side, both aligned to the top so the
 * label stays on the first line when the value wraps.
 */
#include "ui/shell/InfoRow.h"

#include "ui/shell/TextStyle.h"

#include <QHBoxLayout>

namespace tmk {

InfoRow::InfoRow(const QString& label, const QString& value, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_label = makeLabel(label, Theme::TextStyle::Callout, Tone::Secondary, this);
    m_label->setFixedWidth(labelWidth);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_value = makeLabel(value, Theme::TextStyle::Callout, Tone::Primary, this);
    m_value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_value->setWordWrap(true);
    row->addWidget(m_label, 0, Qt::AlignTop);
    // Stretch 1 against the label's 0 gives the value all the remaining width, which is the width
    // its word wrap works with.
    row->addWidget(m_value, 1, Qt::AlignTop);
}

} // namespace tmk
