#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace tmk {

// A small dot with a halo. Whether it pulses is decided once, when it is first shown: a later
// change of `pulsing` neither starts nor stops the pulse.
class StatusDot : public QWidget {
    Q_OBJECT
public:
    StatusDot(QColor color, bool pulsing, QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    bool pulsing() const { return m_pulsing; }
    void setPulsing(bool pulsing) { m_pulsing = pulsing; }
    // Whether the ring is animating.
    bool isAnimating() const;

    QSize sizeHint() const override { return {16, 16}; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    bool m_pulsing;
    bool m_decided = false;
    double m_phase = 0; // 0: ring at scale 1.0, opacity 0.6; 1: scale 1.8, opacity 0
    QVariantAnimation* m_animation = nullptr;
};

} // namespace tmk
