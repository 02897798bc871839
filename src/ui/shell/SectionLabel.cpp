/*
 * Displays a heading in capitals while keeping the original spelling as its accessible name, so
 * assistive tools read the text as written.
 */
#include "ui/shell/SectionLabel.h"

#include "ui/shell/TextStyle.h"

namespace tmk {

SectionLabel::SectionLabel(const QString& text, QWidget* parent) : QLabel(text.toUpper(), parent)
{
    QFont font = Theme::font(Theme::TextStyle::Caption, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    setFont(font);
    setTextFormat(Qt::PlainText);
    setAccessibleName(text);
    styleLabel(this, Tone::Secondary);
}

} // namespace tmk
