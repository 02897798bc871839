#pragma once

#include "ui/shell/Theme.h"

#include <QLabel>

namespace tmk {

// The foreground tones of text.
enum class Tone { Primary, Secondary, Tertiary };

// Gives a label its tone, kept in step with the palette: the colour is read again whenever the
// label's palette changes.
void styleLabel(QLabel* label, Tone tone);
// A plain-text label in a text style and tone.
QLabel* makeLabel(const QString& text, Theme::TextStyle style, Tone tone = Tone::Primary, QWidget* parent = nullptr);

} // namespace tmk
