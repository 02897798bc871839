/*
 * Turns one event and a point in time into a short chain of steps, then paints that chain as
 * circles joined by lines on a card. The step list comes from a free function that depends only on
 * its arguments, and the widget stores the result. Setting the event or the time rebuilds the
 * list, refreshes the accessible name and schedules a repaint. Painting reads the stored steps and
 * relies on there being at least one.
 */
#include "ui/activity/CallTimeline.h"

#include "platform/TimeTexts.h"
#include "ui/activity/ActivityHelpers.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

namespace tmk {

namespace {
constexpr int kNode = 24;
constexpr int kPadding = 16;

// Seconds from start to end with a fractional part, so 1500 ms gives 1.5. An event without an end
// time gives no value rather than zero.
std::optional<double> durationOf(const ActivityEvent& e)
{
    if (!e.endedAt)
        return std::nullopt;
    return double(e.startedAt.msecsTo(*e.endedAt)) / 1000.0;
}

QColor faded(QColor c, double alpha)
{
    // Scales the alpha the colour already has instead of replacing it: a colour at 0.5 faded by
    // 0.6 ends at 0.3.
    c.setAlphaF(float(alpha * c.alphaF()));
    return c;
}
} // namespace

QString standardTimeText(const QDateTime& date, const Calendar& calendar)
{
    // The long format without its zone: "h:mm:ss AP t" becomes "h:mm:ss AP".
    QString format = calendar.locale.timeFormat(QLocale::LongFormat);
    static const QRegularExpression zone(QStringLiteral("\\s*t+\\s*"));
    // A space replaces the zone together with the blanks around it, so parts on both sides of it
    // would stay separated. Trimming then drops the space left over when the zone stood at either
    // end.
    format.replace(zone, QStringLiteral(" "));
    format = format.trimmed();
    // The moment is moved to the calendar's zone before its time of day is taken; otherwise the
    // clock time would be that of whatever zone `date` carries.
    return calendar.locale.toString(date.toTimeZone(calendar.zone).time(), format);
}

QList<CallTimeline::Step> callTimelineSteps(const ActivityEvent& e, const QDateTime& now, const Calendar& calendar, const Theme& theme)
{
    using Status = ActivityEvent::Status;
    QList<CallTimeline::Step> steps;
    // This step is added for every status, so the list is never empty, which paintEvent needs when
    // it takes the last step.
    steps.append({QStringLiteral("Asked"), e.clientName + QStringLiteral(" \u00b7 ") + standardTimeText(e.startedAt, calendar), Theme::accent(),
                  QStringLiteral("sparkles"), true});
    const double elapsed = double(e.startedAt.msecsTo(now)) / 1000.0;
    // The approval step appears if the user was asked, an approver is recorded, or the status
    // itself is about approval. An unset `asked` counts as not asked, so a running call with no
    // approver goes straight from "Asked" to "Running", while one with an approver shows
    // "Approved" between them.
    if (e.asked.value_or(false) || !e.approvedBy.isEmpty() || e.status == Status::Waiting || e.status == Status::Denied) {
        if (e.status == Status::Denied) {
            steps.append({QStringLiteral("Blocked"), e.approvedBy.isEmpty() ? QStringLiteral("Not allowed") : e.approvedBy, theme.secondary,
                          QStringLiteral("hand.raised.fill"), true});
            // A blocked call never ran, so the chain ends here with no outcome step. A waiting
            // call ends the same way below.
            return steps;
        }
        if (e.status == Status::Waiting) {
            steps.append({QStringLiteral("Waiting for you"), QStringLiteral("for ") + clockText(elapsed), Theme::amber(), QStringLiteral("hourglass"), false});
            return steps;
        }
        steps.append({QStringLiteral("Approved"), e.approvedBy.isEmpty() ? QStringLiteral("Allowed") : e.approvedBy, Theme::green(),
                      QStringLiteral("checkmark.shield.fill"), true});
    }
    switch (e.status) {
    case Status::Running:
        // The detail is the time since the start, measured against the `now` passed in, so it
        // advances only when the owner supplies a newer time.
        steps.append({QStringLiteral("Running"), clockText(elapsed), Theme::accent(), QStringLiteral("play.fill"), false});
        break;
    case Status::Done:
        steps.append({QStringLiteral("Done"), QStringLiteral("took ") + durationText(durationOf(e)), Theme::green(), QStringLiteral("checkmark"), true});
        break;
    case Status::Failed:
        steps.append({QStringLiteral("Failed"), QStringLiteral("after ") + durationText(durationOf(e)), Theme::red(), QStringLiteral("xmark"), true});
        break;
    case Status::Undone:
        steps.append({QStringLiteral("Undone"), QStringLiteral("change reversed"), Theme::violet(), QStringLiteral("arrow.uturn.backward"), true});
        break;
    // Both statuses have already returned above; they are listed so that the switch names each
    // status it handles.
    case Status::Waiting:
    case Status::Denied:
        break;
    }
    return steps;
}

CallTimeline::CallTimeline(ActivityEvent event, QDateTime now, Calendar calendar, QWidget* parent)
    : QWidget(parent), m_event(std::move(event)), m_now(std::move(now)), m_calendar(std::move(calendar))
{
    setObjectName(QStringLiteral("callTimeline"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    rebuild();
}

void CallTimeline::setEvent(const ActivityEvent& event)
{
    m_event = event;
    rebuild();
}

void CallTimeline::setNow(const QDateTime& now)
{
    m_now = now;
    rebuild();
}

void CallTimeline::rebuild()
{
    m_steps = callTimelineSteps(m_event, m_now, m_calendar, Theme::current());
    QStringList names;
    for (const Step& s : m_steps)
        names.append(s.title + QStringLiteral(": ") + s.detail);
    // The steps are painted rather than built from labels, so assistive tools can read them only
    // through this name, for example "Asked: ..., Running: ...".
    setAccessibleName(names.join(QStringLiteral(", ")));
    update();
}

QSize CallTimeline::sizeHint() const
{
    const int title = QFontMetrics(Theme::font(Theme::TextStyle::Caption, QFont::DemiBold)).height();
    const int detail = QFontMetrics(Theme::font(Theme::TextStyle::Caption2)).height();
    // Adds up the vertical layout of paintEvent: padding, circle, gap, title, gap, detail. With
    // text heights of 14 and 13 this is 32 + 24 + 6 + 14 + 6 + 13 = 95. The fixed vertical size
    // policy holds the widget to it, so a changed gap must be changed in both places.
    return {420, 2 * kPadding + kNode + 6 + title + 6 + detail};
}

QSize CallTimeline::minimumSizeHint() const
{
    return {200, sizeHint().height()};
}

void CallTimeline::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& theme = Theme::current();
    const CardStyle card = cardStyle(kPadding);
    // The half-pixel inset centres a 1 px outline on pixel centres, which keeps it sharp and
    // inside the widget.
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath cardPath;
    cardPath.addRoundedRect(outer, card.cornerRadius, card.cornerRadius);
    p.fillPath(cardPath, theme.card);
    p.setPen(QPen(theme.hairline, card.borderWidth));
    p.drawPath(cardPath);

    const QRectF content = outer.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    const QFont titleFont = Theme::font(Theme::TextStyle::Caption, QFont::DemiBold);
    const QFont detailFont = Theme::font(Theme::TextStyle::Caption2);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics detailMetrics(detailFont);
    const int n = int(m_steps.size());
    // The last column keeps its natural width; the others share the rest.
    const Step& last = m_steps.last();
    // The 6 extra pixels cover the 4 that the text drawing takes off the column and leave 2 spare,
    // so the last texts are not elided at their natural width.
    const double lastWidth = std::max<double>(kNode, std::max(titleMetrics.horizontalAdvance(last.title), detailMetrics.horizontalAdvance(last.detail)) + 6);
    // With a content width of 388, a last column of 88 and four steps, each earlier column is 300
    // / 3 = 100 wide and the last starts at 300, ending flush with the right edge. A single step
    // skips the division, which would be by zero.
    const double columnWidth = n > 1 ? std::max(0.0, (content.width() - lastWidth) / (n - 1)) : 0;
    for (int i = 0; i < n; ++i) {
        const Step& s = m_steps[i];
        const double x = content.left() + i * columnWidth;
        const double width = i == n - 1 ? lastWidth : columnWidth;
        const QRectF node(x, content.top(), kNode, kNode);
        if (i < n - 1) {
            // The line runs from this circle's right edge to the next circle's left edge and
            // blends the two step colours. The gradient is in widget coordinates, so its ends must
            // match the rectangle filled below.
            QLinearGradient g(node.right(), 0, x + columnWidth, 0);
            g.setColorAt(0, faded(s.color, 0.6));
            g.setColorAt(1, faded(m_steps[i + 1].color, 0.6));
            p.fillRect(QRectF(node.right(), node.center().y() - 1, x + columnWidth - node.right(), 2), g);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(s.done ? s.color : faded(s.color, 0.15));
        p.drawEllipse(node);
        if (!s.done) {
            // The ring around a step still in progress.
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(faded(s.color, 0.6), 2));
            p.drawEllipse(node.adjusted(-3, -3, 3, 3));
        }
        // A finished step has a solid disc and takes a white icon. An unfinished one has only a
        // 15% tint, on which white would hardly show, so its icon uses the step's own colour.
        const QIcon icon = symbols::icon(s.symbol, s.done ? QColor(Qt::white) : s.color);
        icon.paint(&p, QRectF(node.center() - QPointF(6, 6), QSizeF(12, 12)).toAlignedRect());
        const double textTop = node.bottom() + 6;
        p.setFont(titleFont);
        p.setPen(theme.primary);
        p.drawText(QRectF(x, textTop, width - 4, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   titleMetrics.elidedText(s.title, Qt::ElideRight, int(width - 4)));
        p.setFont(detailFont);
        p.setPen(theme.secondary);
        p.drawText(QRectF(x, textTop + titleMetrics.height() + 6, width - 4, detailMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   detailMetrics.elidedText(s.detail, Qt::ElideRight, int(width - 4)));
    }
}

} // namespace tmk
