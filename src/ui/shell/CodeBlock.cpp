/*
 * Shows code in a label inside a scrolling text panel; the constructor and later updates both set
 * the text through setText().
 */
#include "ui/shell/CodeBlock.h"

#include "ui/shell/Theme.h"

#include <QLabel>

namespace tmk {

CodeBlock::CodeBlock(const QString& text, int maxHeight, QWidget* parent)
    : TextPanel(maxHeight, Qt::Horizontal | Qt::Vertical, parent)
{
    m_label = new QLabel;
    m_label->setObjectName(QStringLiteral("codeText"));
    // Without this, the label could take code that contains tags for rich text and render it.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(Theme::monoCaption());
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_label->setContentsMargins(10, 10, 10, 10);
    m_label->setAutoFillBackground(false);
    setWidget(m_label);
    m_label->setAutoFillBackground(false); // setWidget turned it on
    setText(text);
}

QString CodeBlock::text() const
{
    return m_label->text();
}

void CodeBlock::setText(const QString& text)
{
    // An empty label would lose its line height, so a single space stands in, and text() then
    // returns that space.
    m_label->setText(text.isEmpty() ? QStringLiteral(" ") : text);
    updateGeometry();
}

} // namespace tmk
