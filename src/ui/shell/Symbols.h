#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <QStringList>

namespace tmk {

// The one door for icons: symbol names stay as data, each mapped to a freedesktop icon name and
// a drawn fallback, recoloured for the place that shows it. Main thread.
namespace symbols {

// Every symbol name the program shows.
QStringList known();
// The freedesktop name of a symbol; empty for an unknown one.
QString themeName(const QString& symbol);
// The symbol in one colour: the theme's icon recoloured, else the drawn one; a null icon for a
// name not in the table.
QIcon icon(const QString& symbol, const QColor& color);
// The drawn form alone, at `size` pixels square; null for an unknown name.
QPixmap drawn(const QString& symbol, const QColor& color, int size);

} // namespace symbols

} // namespace tmk
