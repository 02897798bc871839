#pragma once

#include <QWidget>

namespace tmk {

// A one-pixel line in the theme's faint fill, across its layout.
class Divider : public QWidget {
    Q_OBJECT
public:
    explicit Divider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tmk
