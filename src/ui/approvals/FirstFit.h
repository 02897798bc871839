#pragma once

#include <QWidget>

namespace tmk {

// A widget with a wide and a narrow arrangement of the same parts: the wide one while its
// minimum width fits, else the narrow one, decided again on every resize. Its own minimum width
// is the narrow one's, so a narrow container can always choose it. Main thread.
class FirstFit : public QWidget {
    Q_OBJECT
public:
    explicit FirstFit(QWidget* parent = nullptr);

    bool isWide() const { return m_wide; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    // The least widths of the two arrangements.
    virtual int wideWidth() const = 0;
    virtual int narrowWidth() const = 0;
    // Lays the parts out for one arrangement; called once at first and on every change.
    virtual void arrange(bool wide) = 0;
    // Subclasses call this at the end of their constructor.
    void start();

    void resizeEvent(QResizeEvent* event) override;

private:
    bool m_wide = true;
};

} // namespace tmk
