/*
 * Passes a fixed medium Caption2 font, an empty second string and constant metrics to Capsule.
 */
#include "ui/shell/Tag.h"

#include "ui/shell/Theme.h"

namespace tmk {

Tag::Tag(QString text, QColor color, QWidget* parent)
    : Capsule(std::move(text), QString(), color, {Theme::font(Theme::TextStyle::Caption2, QFont::Medium), 6, 2, 0.12}, parent)
{
}

} // namespace tmk
