#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

namespace tmk {

// A short text, with an optional symbol before it, in `color` on a capsule of the same colour
// at a low opacity: the look TierPill, RiskBadge and Tag share.
class Capsule : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QFont font;
        int horizontalPadding = 6;
        int verticalPadding = 2;
        double fillOpacity = 0.12;
    };

    Capsule(QString text, QString symbol, QColor color, Look look, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    QString symbol() const { return m_symbol; }
    QColor color() const { return m_color; }
    QColor fill() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QString m_symbol;
    QColor m_color;
    Look m_look;
};

} // namespace tmk
