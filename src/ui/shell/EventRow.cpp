#include "ui/shell/EventRow.h"

#include "platform/TimeTexts.h"
#include "ui/shell/IconTile.h"
#include "ui/shell/MenuBarModel.h"
#include "ui/shell/PlugDisplay.h"
#include "ui/shell/TextStyle.h"
#include "ui/shell/Theme.h"
#include "ui/shell/TierPill.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QtMath>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tmk {

namespace {

// A one-line label that elides its text on the right to whatever width it is given.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(QString text, QWidget* parent) : QLabel(parent), m_full(std::move(text))
    {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setToolTip(m_full.size() > 80 ? m_full.left(400) : QString());
        QLabel::setText(m_full);
    }
    QString fullText() const { return m_full; }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override
    {
        return {qCeil(QFontMetricsF(font()).horizontalAdvance(m_full.left(200))) + 2, QLabel::sizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        const bool fits = QFontMetricsF(font()).horizontalAdvance(m_full) <= width();
        QLabel::setText(fits ? m_full : fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
        QLabel::resizeEvent(event);
    }

private:
    QString m_full;
};

// The plug's tile with the status dot on its lower trailing corner, ringed in the card colour.
class StatusIcon : public QWidget {
public:
    static constexpr int tile = 32;
    static constexpr int dot = 10;
    static constexpr int offset = 3;

    StatusIcon(const ActivityEvent& event, QWidget* parent) : QWidget(parent), m_status(event.status)
    {
        auto* icon = new IconTile(plugSymbol(event), EventRow::tileColour(event), tile, this);
        icon->move(0, 0);
        setFixedSize(tile + offset + 2, tile + offset + 2);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Theme& theme = Theme::current();
        const QRectF circle(tile - dot + offset, tile - dot + offset, dot, dot);
        painter.setPen(QPen(theme.card, 2));
        painter.setBrush(EventRow::statusDotColour(m_status, theme));
        painter.drawEllipse(circle);
    }

private:
    ActivityEvent::Status m_status;
};

void colourLabel(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

EventRow::EventRow(ActivityEvent event, QWidget* parent) : EventRow(std::move(event), Options{}, parent) {}

EventRow::EventRow(ActivityEvent event, Options options, QWidget* parent)
    : QWidget(parent), m_event(std::move(event)), m_options(std::move(options))
{
    setObjectName(QStringLiteral("eventRow-") + m_event.id.toString(QUuid::WithoutBraces));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(m_event.title);
    setAccessibleDescription(statusWord(m_event));

    const int vertical = m_options.compact ? 6 : 9;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, vertical, 10, vertical);
    row->setSpacing(12);

    auto* icon = new StatusIcon(m_event, this);
    row->addWidget(icon, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto* title = new ElidedLabel(m_event.title, this);
    title->setObjectName(QStringLiteral("eventTitle"));
    title->setFont(Theme::font(Theme::TextStyle::Callout, QFont::Medium));
    titleRow->addWidget(title);
    if (m_event.tier)
        titleRow->addWidget(new TierPill(*m_event.tier, this), 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    auto* input = new ElidedLabel(inputLine(m_event.input), this);
    input->setObjectName(QStringLiteral("eventInput"));
    input->setFont(Theme::monoCaption());
    styleLabel(input, Tone::Secondary);
    texts->addWidget(input);
    row->addLayout(texts, 1);

    row->addSpacing(8);

    auto* trailing = new QVBoxLayout;
    trailing->setSpacing(2);
    QLabel* word = makeLabel(statusWord(m_event), Theme::TextStyle::Caption);
    word->setObjectName(QStringLiteral("eventStatus"));
    word->setFont(Theme::font(Theme::TextStyle::Caption, QFont::Medium));
    word->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (m_event.status == ActivityEvent::Status::Done || m_event.status == ActivityEvent::Status::Denied)
        styleLabel(word, Tone::Secondary);
    else
        colourLabel(word, statusWordColour(m_event.status, Theme::current()));
    trailing->addWidget(word);
    const QDateTime now = m_options.now ? m_options.now() : QDateTime::currentDateTime();
    QLabel* who = makeLabel(trailingText(m_event, now, m_options.calendar), Theme::TextStyle::Caption2, Tone::Tertiary);
    who->setObjectName(QStringLiteral("eventClient"));
    who->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    trailing->addWidget(who);
    row->addLayout(trailing);
}

QString EventRow::statusWord(const ActivityEvent& event)
{
    switch (event.status) {
    case ActivityEvent::Status::Waiting: return QStringLiteral("Waiting for you");
    case ActivityEvent::Status::Running: return QStringLiteral("Running");
    case ActivityEvent::Status::Done:
        if (!event.endedAt)
            return QString();
        return durationText(double(event.startedAt.msecsTo(*event.endedAt)) / 1000.0);
    case ActivityEvent::Status::Failed: return QStringLiteral("Failed");
    case ActivityEvent::Status::Denied: return QStringLiteral("Blocked");
    case ActivityEvent::Status::Undone: return QStringLiteral("Undone");
    }
    return QString();
}

QColor EventRow::statusWordColour(ActivityEvent::Status status, const Theme& theme)
{
    switch (status) {
    case ActivityEvent::Status::Waiting: return Theme::amber();
    case ActivityEvent::Status::Running: return Theme::indigo();
    case ActivityEvent::Status::Done: return theme.secondary;
    case ActivityEvent::Status::Failed: return Theme::red();
    case ActivityEvent::Status::Denied: return theme.secondary;
    case ActivityEvent::Status::Undone: return Theme::purple();
    }
    return theme.secondary;
}

QColor EventRow::statusDotColour(ActivityEvent::Status status, const Theme& theme)
{
    return menuBar::statusColour(status, theme);
}

QColor EventRow::tileColour(const ActivityEvent& event)
{
    QColor colour;
    if (event.status == ActivityEvent::Status::Done || event.risk == Risk::Read)
        colour = Theme::sky();
    else if (event.risk == Risk::Write)
        colour = Theme::amber();
    else
        colour = Theme::red();
    colour.setAlphaF(0.9f);
    return colour;
}

QString EventRow::inputLine(const QString& input)
{
    QString line = input;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

QString EventRow::trailingText(const ActivityEvent& event, const QDateTime& now, const Calendar& calendar)
{
    return event.clientName + QStringLiteral(" \u00B7 ") + relativeTimeText(event.startedAt, now, calendar.zone, calendar.locale);
}

void EventRow::paintEvent(QPaintEvent*)
{
    if (!m_hovered && !m_down && !hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = Theme::current().primary;
    fill.setAlphaF(m_down ? 0.08f : 0.04f);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    painter.fillPath(path, fill);
    if (hasFocus()) {
        QColor ring = Theme::accent();
        ring.setAlphaF(0.6f);
        painter.setPen(QPen(ring, 1.5));
        painter.drawPath(path);
    }
}

void EventRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_down = true;
        update();
    }
    QWidget::mousePressEvent(event);
}

void EventRow::mouseReleaseEvent(QMouseEvent* event)
{
    const bool wasDown = m_down;
    m_down = false;
    update();
    if (wasDown && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT pressed();
    QWidget::mouseReleaseEvent(event);
}

void EventRow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Q_EMIT pressed();
        return;
    }
    QWidget::keyPressEvent(event);
}

void EventRow::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void EventRow::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

} // namespace tmk
