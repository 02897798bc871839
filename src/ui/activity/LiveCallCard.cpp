/*
 * Draws one live call as a self-painted card whose only child widget is the Review button. The
 * event, selection and clock time come in through the constructor, setEvent and setNow; refresh
 * turns the status into running or stopped animations, the button's visibility and the accessible
 * name. paintEvent then works out the whole layout from that stored state and the animations'
 * current values. The two endless animations only request repaints, so they are tied to
 * visibility: showEvent goes through refresh to start them, hideEvent stops them.
 */
#include "ui/activity/LiveCallCard.h"

#include "ui/activity/ActivityHelpers.h"
#include "ui/activity/EventDetail.h"
#include "ui/shell/PlugDisplay.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"
#include "ui/shell/TierPill.h"

#include <QConicalGradient>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace tmk {

namespace {

// Tests one UTF-16 unit at a time, so CR LF counts as two breaks; summary drops the empty line
// between them.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Narrower than QString::trimmed: other whitespace, such as a no-break space, stays. For a string
// of blanks, start runs up to end and the result is empty.
QString trimSpacesAndTabs(const QString& s)
{
    qsizetype start = 0;
    qsizetype end = s.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(s[start]))
        ++start;
    while (end > start && blank(s[end - 1]))
        --end;
    return s.mid(start, end - start);
}

// Used by both sizeHint and paintEvent, which must agree: the 46-pixel ring plus 12 above and
// below gives a height of 70.
constexpr int kPadding = 12;

} // namespace

// onReview may be empty and is fixed for the life of the card, since setEvent does not replace it.
LiveCallCard::LiveCallCard(ActivityEvent event, bool selected, std::function<void()> onReview, QDateTime now, QWidget* parent)
    : QWidget(parent), m_event(std::move(event)), m_selected(selected), m_onReview(std::move(onReview)), m_now(std::move(now))
{
    setObjectName(QStringLiteral("liveCallCard"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_review = new QPushButton(QStringLiteral("Review"), this);
    m_review->setObjectName(QStringLiteral("reviewButton"));
    m_review->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 5px; padding: 2px 10px; }")
                                .arg(Theme::amber().name()));
    connect(m_review, &QPushButton::clicked, this, [this] {
        if (m_onReview)
            m_onReview();
    });
    // 0 and 360 degrees look the same, so the endless loop shows no jump.
    m_spin.setStartValue(0.0);
    m_spin.setEndValue(360.0);
    m_spin.setDuration(1100);
    m_spin.setLoopCount(-1);
    connect(&m_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // Fractions of the track's width. The light is 0.35 wide, so on a 400-pixel track it starts at
    // -160 to -20 and ends from 420 on, both outside the clip, which hides the restart.
    m_shimmer.setStartValue(-0.4);
    m_shimmer.setEndValue(1.05);
    m_shimmer.setDuration(1400);
    m_shimmer.setLoopCount(-1);
    m_shimmer.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_shimmer, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // The card is not visible yet, so no animation starts here; showEvent calls refresh again for
    // that.
    refresh();
}

QColor LiveCallCard::tint(ActivityEvent::Status status)
{
    return status == ActivityEvent::Status::Waiting ? Theme::amber() : Theme::accent();
}

// Collects the non-empty lines, then searches them from the end. The output "a", CR LF, two
// spaces, LF gives the lines "a" and two spaces; the second trims to nothing, so "a" is returned.
QString LiveCallCard::summary(const ActivityEvent& event)
{
    QList<QString> lines;
    QString current;
    for (const QChar c : event.output) {
        if (isLineBreak(c)) {
            if (!current.isEmpty())
                lines.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    // The loop appends a line only when it meets a break, so an unterminated last line is added
    // here.
    if (!current.isEmpty())
        lines.append(current);
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QString trimmed = trimSpacesAndTabs(lines[i]);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    QString input = event.input;
    // Reached when the output has no text to show. Each newline becomes one space, in a copy, so
    // the event keeps its input.
    input.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return input;
}

QString LiveCallCard::statusWord(ActivityEvent::Status status)
{
    return EventDetail::statusWord(status); // the same words as the detail's header
}

void LiveCallCard::setEvent(const ActivityEvent& event, bool selected)
{
    m_event = event;
    m_selected = selected;
    refresh();
}

// A repaint is enough, because paintEvent computes the clock text from m_now.
void LiveCallCard::setNow(const QDateTime& now)
{
    m_now = now;
    update();
}

void LiveCallCard::refresh()
{
    const bool running = m_event.status == ActivityEvent::Status::Running;
    // A hidden card has nothing to animate. An animation already under way is left alone, so a new
    // event in mid-turn does not send the ring back to its start.
    if (running && isVisible()) {
        if (m_spin.state() != QAbstractAnimation::Running)
            m_spin.start();
        if (m_shimmer.state() != QAbstractAnimation::Running)
            m_shimmer.start();
    } else {
        m_spin.stop();
        m_shimmer.stop();
    }
    // Waiting alone is not enough: without a handler, a click on the button would have no effect.
    m_review->setVisible(m_event.status == ActivityEvent::Status::Waiting && m_onReview);
    setAccessibleName(m_event.title + QStringLiteral(", ") + statusWord(m_event.status));
    updateGeometry();
    update();
}

QSize LiveCallCard::sizeHint() const
{
    return {440, 46 + 2 * kPadding};
}

// isVisible is already true when Qt delivers this event, so refresh can start the animations it
// held back.
void LiveCallCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

// Stops the animations directly, because refresh asks isVisible, which stays true for a minimised
// window.
void LiveCallCard::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_spin.stop();
    m_shimmer.stop();
}

// Acts on release, so dragging off the card before letting go cancels the click. The Review button
// takes its own clicks, and they do not signal pressed.
void LiveCallCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT pressed();
}

// Key_Enter is the one on the keypad. Other keys go to the base class so that a parent can still
// handle them.
void LiveCallCard::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Q_EMIT pressed();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LiveCallCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& theme = Theme::current();
    const ActivityEvent& e = m_event;
    const QColor t = tint(e.status);
    // Half a pixel inwards, so that the 1-pixel border, centred on its path, stays inside the
    // widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath card;
    card.addRoundedRect(r, 14, 14);
    // Selection deepens the fill and keyboard focus the border, so both can show at once.
    p.fillPath(card, withAlpha(t, m_selected ? 0.16 : 0.07));
    p.setPen(QPen(withAlpha(t, hasFocus() ? 0.8 : 0.35), 1));
    p.drawPath(card);

    // The tile and its ring.
    const QRectF ringBox(r.left() + kPadding, r.center().y() - 23, 46, 46);
    const QRectF tile(ringBox.center() - QPointF(17, 17), QSizeF(34, 34));
    QPainterPath tilePath;
    tilePath.addRoundedRect(tile, 34 * 0.28, 34 * 0.28);
    p.fillPath(tilePath, plugTint(e));
    symbols::icon(plugSymbol(e), Qt::white).paint(&p, QRectF(tile.center() - QPointF(8, 8), QSizeF(16, 16)).toAlignedRect());
    if (e.status == ActivityEvent::Status::Running) {
        // Qt measures these angles counterclockwise, so negating the value turns the ring
        // clockwise. Gradient and arc start at the same angle, and the colour fades out at 0.7 of
        // the circle, just where the arc ends.
        const double angle = m_spin.currentValue().toDouble();
        QConicalGradient gradient(ringBox.center(), -angle);
        gradient.setColorAt(0, t);
        gradient.setColorAt(0.7, withAlpha(t, 0));
        gradient.setColorAt(1, withAlpha(t, 0));
        QPen pen(QBrush(gradient), 2.5);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        // drawArc takes sixteenths of a degree: 0.7 * 360 * 16 is 4032, or 252 degrees. The 1.25
        // inset is half the pen's width and keeps the stroke inside ringBox.
        p.drawArc(ringBox.adjusted(1.25, 1.25, -1.25, -1.25), int(-angle * 16), int(0.7 * 360 * 16));
    }

    // The trailing clock, then the text column between.
    const QFont clockFont = Theme::font(Theme::TextStyle::Title3, QFont::DemiBold);
    // Measured against the time the owner passed in, so the text advances only with setNow.
    const QString clock = clockText(double(e.startedAt.msecsTo(m_now)) / 1000.0);
    const double clockW = QFontMetrics(clockFont).horizontalAdvance(clock);
    const double right = r.right() - kPadding;
    const bool review = m_review->isVisible();
    const double clockH = QFontMetrics(clockFont).height();
    const double trailingH = clockH + (review ? 6 + m_review->sizeHint().height() : 0);
    const double trailingTop = r.center().y() - trailingH / 2;
    p.setFont(clockFont);
    p.setPen(t);
    p.drawText(QRectF(right - clockW, trailingTop, clockW, clockH), Qt::AlignRight | Qt::AlignVCenter, clock);
    // The button is placed while painting because it sits 6 pixels below the clock, and the two
    // are centred as one block.
    if (review) {
        const QSize size = m_review->sizeHint();
        m_review->setGeometry(int(right - size.width()), int(trailingTop + clockH + 6), size.width(), size.height());
    }
    const double left = ringBox.right() + 12;
    // The trailing column is as wide as the wider of clock and button; the text gets the rest,
    // less a gap of 8.
    const double width = right - std::max(clockW, review ? double(m_review->sizeHint().width()) : 0.0) - 8 - left;
    const QFont titleFont = Theme::font(Theme::TextStyle::Callout, QFont::DemiBold);
    const QFont mono = Theme::monoCaption();
    const QFont caption = Theme::font(Theme::TextStyle::Caption);
    const double h1 = QFontMetrics(titleFont).height(), h2 = QFontMetrics(mono).height(), h3 = QFontMetrics(caption).height();
    // The 6 is the two 3-pixel gaps between the three lines.
    double y = r.center().y() - (h1 + h2 + h3 + 6) / 2;
    // Returns the width used, capped at the box, so the caller can place the next piece right
    // after it: a 140-pixel text in a 100-pixel box is elided and returns 100.
    auto text = [&p](const QFont& font, const QColor& colour, const QRectF& box, const QString& s) {
        p.setFont(font);
        p.setPen(colour);
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QFontMetrics(font).elidedText(s, Qt::ElideRight, int(box.width())));
        return std::min<double>(QFontMetrics(font).horizontalAdvance(s), box.width());
    };
    double tierW = 0;
    QString tierWord;
    const QFont pillFont = Theme::font(Theme::TextStyle::Caption2, QFont::Bold);
    if (e.tier) {
        tierWord = TierPill::word(*e.tier);
        tierW = QFontMetrics(pillFont).horizontalAdvance(tierWord) + 12;
    }
    // Room for the pill is taken off before the title is elided. With a width of 200 and a pill of
    // 40, the title gets at most 154 and the pill spans 160 to 200.
    const double titleW = text(titleFont, theme.primary, QRectF(left, y, std::max(0.0, width - (tierW ? tierW + 6 : 0)), h1), e.title);
    if (e.tier) {
        const QRectF pill(left + titleW + 6, y + (h1 - 16) / 2, tierW, 16);
        QPainterPath path;
        path.addRoundedRect(pill, 8, 8);
        const QColor c = TierPill::colour(*e.tier);
        p.fillPath(path, withAlpha(c, 0.14));
        p.setFont(pillFont);
        p.setPen(c);
        p.drawText(pill, Qt::AlignCenter, tierWord);
    }
    y += h1 + 3;
    text(mono, theme.secondary, QRectF(left, y, width, h2), summary(e));
    y += h2 + 3;
    double x = left;
    const QFont semibold = Theme::font(Theme::TextStyle::Caption, QFont::DemiBold);
    // Each piece starts 5 pixels after the one before. The max keeps a box from getting a negative
    // width once earlier pieces have used up the line.
    x += text(semibold, t, QRectF(x, y, std::max(0.0, left + width - x), h3), statusWord(e.status)) + 5;
    x += text(caption, theme.tertiary, QRectF(x, y, std::max(0.0, left + width - x), h3), QStringLiteral("\u00b7")) + 5;
    x += text(caption, theme.secondary, QRectF(x, y, std::max(0.0, left + width - x), h3), e.clientName) + 5;
    if (!e.connectionName.isEmpty()) {
        x += text(caption, theme.tertiary, QRectF(x, y, std::max(0.0, left + width - x), h3), QStringLiteral("\u00b7")) + 5;
        text(caption, theme.secondary, QRectF(x, y, std::max(0.0, left + width - x), h3), e.connectionName);
    }

    // The light along the bottom edge while the call runs.
    if (e.status == ActivityEvent::Status::Running) {
        // The 14-pixel inset on each side equals the corner radius, so the light stays on the
        // straight part of the edge.
        const double lineW = r.width() - 28;
        const double sx = r.left() + 14 + lineW * m_shimmer.currentValue().toDouble();
        const QRectF light(sx, r.bottom() - 3, lineW * 0.35, 2);
        QLinearGradient g(light.left(), 0, light.right(), 0);
        g.setColorAt(0, withAlpha(Theme::accent(), 0));
        g.setColorAt(0.5, Theme::accent());
        g.setColorAt(1, withAlpha(Theme::accent(), 0));
        p.save();
        p.setClipRect(QRectF(r.left() + 14, r.bottom() - 4, lineW, 4));
        QPainterPath path;
        path.addRoundedRect(light, 1, 1);
        p.fillPath(path, g);
        p.restore();
    }
}

} // namespace tmk
