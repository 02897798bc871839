/*
 * Breaks plain text into a limited number of lines and draws them itself. Height, size hint and
 * painting all go through lines(), so the height asked of the layout matches what is drawn at that
 * width. A change of text or font therefore needs updateGeometry(), while a change of colour needs
 * just a repaint.
 */
#include "ui/shell/LineLimitedLabel.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

namespace tmk {

LineLimitedLabel::LineLimitedLabel(QString text, int maxLines, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_maxLines(qMax(1, maxLines))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(m_text);
}

void LineLimitedLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(m_text);
    updateGeometry();
    update();
}

void LineLimitedLabel::setColor(const QColor& color)
{
    m_color = color;
    update();
}

QStringList LineLimitedLabel::lines(int width) const
{
    QStringList shown;
    if (m_text.isEmpty() || width <= 0)
        return shown;
    const QFontMetricsF metrics(font());
    QString text = m_text;
    // QTextLayout breaks at a line separator but not at a newline. The swap is one character for
    // one, so the offsets taken from each line still fit the text.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // m_maxLines is at least 1, so this index is never negative. With two lines allowed,
        // "a\nb\nc" becomes "a" and "b c".
        if (shown.size() == m_maxLines - 1) {
            // The last allowed line holds the rest, elided.
            QString rest = text.mid(line.textStart()).trimmed();
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            shown.append(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        shown.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return shown;
}

int LineLimitedLabel::heightForWidth(int width) const
{
    // Empty text or a width of zero or less yields no lines, yet one line's height is still kept.
    const qsizetype count = qMax<qsizetype>(1, lines(width).size());
    return qCeil(QFontMetricsF(font()).lineSpacing() * count);
}

QSize LineLimitedLabel::sizeHint() const
{
    // The natural width is the text on one line, capped at 360 px; longer text gets its height
    // from wrapping at that cap.
    const int natural = qMin(fontMetrics().horizontalAdvance(m_text) + 1, 360);
    return {natural, heightForWidth(natural)};
}

QSize LineLimitedLabel::minimumSizeHint() const
{
    return {20, fontMetrics().height()};
}

void LineLimitedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    painter.setFont(font());
    const double spacing = QFontMetricsF(font()).lineSpacing();
    double y = 0;
    for (const QString& line : lines(width())) {
        painter.drawText(QRectF(0, y, width(), spacing), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += spacing;
    }
}

void LineLimitedLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

} // namespace tmk
