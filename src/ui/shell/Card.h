#pragma once

#include "ui/shell/Theme.h"

#include <QWidget>

namespace tmk {

// A widget in the card look: the content's layout gets the style's margins; behind it the
// rounded card fill, over it the hairline border drawn inside the shape. Main thread.
class Card : public QWidget {
    Q_OBJECT
public:
    explicit Card(int padding, QWidget* parent = nullptr);
    const CardStyle& style() const { return m_style; }
    // Adds a layout holding the style's margins when the card has none yet.
    void setContentLayout(class QLayout* layout);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CardStyle m_style;
};

// A rounded wash, radius 9: `tint` at `alpha`.
void paintTintedPanel(class QPainter& painter, const QRectF& rect, QColor tint, float alpha);
// The shared background of the text panels: the primary colour at 4.5%.
void paintTextPanelBackground(class QPainter& painter, const QRectF& rect);

} // namespace tmk
