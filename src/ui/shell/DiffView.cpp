#include "ui/shell/DiffView.h"

#include "ui/shell/Card.h"
#include "ui/shell/Theme.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QTextBlock>
#include <QTextFrame>
#include <QThreadPool>

namespace tmk {

namespace {

qsizetype lineCount(const QString& text)
{
    return text.count(QLatin1Char('\n')) + 1;
}

} // namespace

DiffView::DiffView(const QString& before, const QString& after, int maxHeight, QWidget* parent)
    : QTextEdit(parent), m_maxHeight(maxHeight)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::NoWrap);
    viewport()->setAutoFillBackground(false);
    setFont(Theme::monoCaption());
    document()->setDocumentMargin(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    if (m_maxHeight > 0)
        setMaximumHeight(m_maxHeight);
    setTexts(before, after);
}

DiffView::~DiffView() = default;

void DiffView::setTexts(const QString& before, const QString& after)
{
    const quint64 generation = ++m_generation;
    if (lineCount(before) <= backgroundLines && lineCount(after) <= backgroundLines) {
        m_computing = false;
        show(diffLines(before, after));
        return;
    }
    m_computing = true;
    show({});
    QPointer<DiffView> self(this);
    QThreadPool::globalInstance()->start([self, generation, before, after] {
        QList<DiffLine> lines = diffLines(before, after);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, lines = std::move(lines)]() mutable {
                if (!self || self->m_generation != generation)
                    return; // texts changed or the view went away meanwhile
                self->m_computing = false;
                self->show(std::move(lines));
            },
            Qt::QueuedConnection);
    });
}

void DiffView::show(QList<DiffLine> lines)
{
    m_lines = std::move(lines);
    clear();
    QTextCursor cursor(document());
    QColor added = Theme::green(), removed = Theme::red();
    added.setAlphaF(0.14f);
    removed.setAlphaF(0.14f);
    QTextCharFormat text;
    text.setFont(Theme::monoCaption());
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const DiffLine& line = m_lines[i];
        QTextBlockFormat block;
        block.setLeftMargin(8);
        block.setRightMargin(8);
        if (line.marker == QLatin1Char('+'))
            block.setBackground(added);
        else if (line.marker == QLatin1Char('-'))
            block.setBackground(removed);
        if (i == 0)
            cursor.setBlockFormat(block);
        else
            cursor.insertBlock(block);
        cursor.insertText(QString(line.marker) + QLatin1Char(' ') + line.text, text);
    }
    QTextFrameFormat frame = document()->rootFrame()->frameFormat();
    frame.setTopMargin(6);
    frame.setBottomMargin(6);
    document()->rootFrame()->setFrameFormat(frame);
    moveCursor(QTextCursor::Start);
    updateGeometry();
    if (m_lines.size() > 0 || !m_computing)
        Q_EMIT linesReady();
}

QSize DiffView::sizeHint() const
{
    const int content = qCeil(document()->size().height()) + 12 + 2;
    const int height = m_maxHeight > 0 ? qMin(content, m_maxHeight) : content;
    return {qCeil(document()->idealWidth()) + 20, height};
}

void DiffView::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(viewport());
        paintTextPanelBackground(painter, QRectF(viewport()->rect()));
    }
    QTextEdit::paintEvent(event);
}

} // namespace tmk
