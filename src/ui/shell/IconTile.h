#pragma once

#include <QColor>
#include <QWidget>

namespace tmk {

// A symbol in white on a tile of `color`, `size` pixels square, with a soft shadow below.
class IconTile : public QWidget {
    Q_OBJECT
public:
    IconTile(QString symbol, QColor color, double size, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    QColor color() const { return m_color; }
    double tileSize() const { return m_size; }
    void setSymbol(const QString& symbol);
    void setColor(const QColor& color);

    static double cornerRadius(double size) { return 0.28 * size; }
    static double symbolSize(double size) { return 0.46 * size; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QColor m_color;
    double m_size;
};

} // namespace tmk
