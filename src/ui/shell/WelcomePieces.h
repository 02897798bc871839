#pragma once

#include "ui/shell/TextStyle.h"
#include "ui/shell/Theme.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace tmk::welcome {

// The pieces every welcome page is made of, as small widget builders. Main thread.

// The step number on an indigo circle, then the page's title.
QWidget* stepHeader(const QString& number, const QString& title);
// An indigo icon tile of 30 beside a title-and-text block in the callout font.
QWidget* featureRow(const QString& symbol, const QString& title, const QString& text);
// A headline over a secondary text in `style`, wrapping to its height.
QWidget* titleBlock(const QString& title, const QString& text, Theme::TextStyle style);
// A symbol 18 wide in `color` beside a secondary callout text, wrapping.
QWidget* noteLine(const QString& symbol, const QColor& color, const QString& text);

// A secondary text that wraps to as many lines as it needs.
QLabel* wrappedText(const QString& text, Theme::TextStyle style, Tone tone);
// A symbol drawn at `size` in `color`, in a frame `width` wide.
QLabel* symbolLabel(const QString& symbol, const QColor& color, int size, int width);
void setSymbol(QLabel* label, const QString& symbol, const QColor& color, int size);
// The prominent look: the accent behind white text.
void makeProminent(QPushButton* button);
// The system font at `pixels` (scaled as the text styles are) and `weight`.
QFont sizedFont(int pixels, QFont::Weight weight);

} // namespace tmk::welcome
