#pragma once

#include <QWidget>

class QLabel;
class QBoxLayout;

namespace tmk {

// A screen's title and subtitle with a trailing widget: beside them when all fits in one row
// with 16 px between, else below them, 12 px apart.
class ScreenHeader : public QWidget {
    Q_OBJECT
public:
    ScreenHeader(QString title, QString subtitle, QWidget* trailing = nullptr, QWidget* parent = nullptr);

    bool isStacked() const { return m_stacked; }
    QWidget* trailing() const { return m_trailing; }
    // Narrow enough for the stacked layout, so a narrow window can choose it.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange(int width);

    QWidget* m_titleBlock;
    QLabel* m_subtitle;
    QWidget* m_trailing;
    QBoxLayout* m_layout;
    bool m_stacked = false;
};

} // namespace tmk
