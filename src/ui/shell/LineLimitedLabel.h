#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace tmk {

// Plain text wrapped to its width on at most `maxLines` lines, the last one elided; it takes the
// height of the lines it shows. Main thread.
class LineLimitedLabel : public QWidget {
    Q_OBJECT
public:
    LineLimitedLabel(QString text, int maxLines, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    void setColor(const QColor& color);
    int maxLines() const { return m_maxLines; }
    // The lines as drawn at `width`, the last one elided when the text needs more.
    QStringList lines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_text;
    int m_maxLines;
    QColor m_color;
};

} // namespace tmk
