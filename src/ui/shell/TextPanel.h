#pragma once

#include <QScrollArea>

namespace tmk {

// The scrolling frame of the text components: the shared rounded background, no frame of its
// own, at most `maxHeight` tall (0: no bound) and otherwise as tall as its content.
class TextPanel : public QScrollArea {
    Q_OBJECT
public:
    TextPanel(int maxHeight, Qt::Orientations scrolling, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_maxHeight;
};

} // namespace tmk
