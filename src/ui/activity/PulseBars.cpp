/*
 * Sorts calls into one-minute buckets counted back from a given time and paints them as stacked
 * bars. setEvents fills m_buckets, and painting, hit testing and tooltips only read it. Index 0 is
 * the oldest minute and the last index the current one. The list always has m_minutes entries,
 * which the indexing relies on. Nothing ages by itself: the owner calls setEvents with a later
 * time.
 */
#include "ui/activity/PulseBars.h"

#include "ui/shell/Theme.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace tmk {

namespace {
constexpr int kGap = 2;
constexpr int kAxisGap = 5;

QString counted(int n, const char* noun)
{
    return QString::number(n) + QLatin1Char(' ') + QString::fromLatin1(noun) + (n == 1 ? QString() : QStringLiteral("s"));
}
} // namespace

// At least one minute, because the bar width divides by m_minutes and the last bucket is at
// m_minutes - 1.
PulseBars::PulseBars(QList<ActivityEvent> events, QDateTime now, int minutes, int height, QWidget* parent)
    : QWidget(parent), m_minutes(std::max(1, minutes)), m_height(height)
{
    setObjectName(QStringLiteral("pulseBars"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
    setEvents(events, now);
}

void PulseBars::setEvents(const QList<ActivityEvent>& events, const QDateTime& now)
{
    m_buckets = bucketsOf(events, now, m_minutes);
    update();
}

QList<PulseBars::Bucket> PulseBars::bucketsOf(const QList<ActivityEvent>& events, const QDateTime& now, int minutes)
{
    QList<Bucket> buckets(minutes);
    const QDateTime start = now.addSecs(-60 * qint64(minutes));
    for (const ActivityEvent& e : events) {
        if (e.startedAt < start)
            continue;
        // Whole minutes since start. With now at 12:00 and 60 minutes, a call at 11:00:30 goes to
        // 0 and one at 11:59:10 to 59. A call at 12:00 or later would give 60 or more, so it is
        // held in the last bucket.
        const qint64 index = std::min<qint64>(start.secsTo(e.startedAt) / 60, minutes - 1);
        Bucket& b = buckets[index];
        // The outcome is tested before the risk, so a denied change counts once, as a problem, and
        // total stays the number of calls.
        if (e.status == ActivityEvent::Status::Failed || e.status == ActivityEvent::Status::Denied)
            ++b.problems;
        else if (e.risk != Risk::Read)
            ++b.changes;
        else
            ++b.reads;
    }
    return buckets;
}

int PulseBars::scale(const QList<Bucket>& buckets)
{
    // The floor of 3 keeps a lone call at a third of the height and also prevents a division by
    // zero in paintEvent.
    int largest = 3;
    for (const Bucket& b : buckets)
        largest = std::max(largest, b.total());
    return largest;
}

QString PulseBars::tooltip(const Bucket& b, int minutesAgo)
{
    QString text = minutesAgo == 0 ? QStringLiteral("This minute") : QString::number(minutesAgo) + QStringLiteral(" min ago");
    if (b.total() == 0)
        return text + QStringLiteral(": no calls");
    // Reads are not named; they are what remains of the total.
    QStringList parts = {counted(b.total(), "call")};
    if (b.changes > 0)
        parts.append(counted(b.changes, "change"));
    if (b.problems > 0)
        parts.append(counted(b.problems, "problem"));
    return text + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
}

QSize PulseBars::sizeHint() const
{
    return {400, m_height + kAxisGap + QFontMetrics(Theme::font(Theme::TextStyle::Caption2)).height()};
}

int PulseBars::bucketAt(int x) const
{
    // Must match the column width in paintEvent. The last bar has no gap after it, hence width
    // plus kGap: 418 pixels and 60 minutes give 7 per column, so x = 15 falls in bucket 2.
    const double w = double(width() + kGap) / m_minutes;
    return std::clamp(int(x / w), 0, m_minutes - 1);
}

bool PulseBars::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        const int index = bucketAt(static_cast<QHelpEvent*>(e)->pos().x());
        // Set before the base class handles the event, since that is what shows the text. Age
        // counts from the right, so the last bucket is 0 minutes ago.
        setToolTip(tooltip(m_buckets[index], m_minutes - 1 - index));
    }
    return QWidget::event(e);
}

void PulseBars::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& theme = Theme::current();
    const double w = double(width() + kGap) / m_minutes;
    const double unit = double(m_height) / scale(m_buckets);
    for (int i = 0; i < m_minutes; ++i) {
        const Bucket& b = m_buckets[i];
        const double x = i * w;
        const double barW = std::max(1.0, w - kGap);
        // An empty minute gets a 3-pixel stub, stronger for the current minute, so the time line
        // has no holes.
        if (b.total() == 0) {
            QColor c = theme.primary;
            c.setAlphaF(i == m_minutes - 1 ? 0.18f : 0.07f);
            QPainterPath path;
            path.addRoundedRect(QRectF(x, m_height - 3, barW, 3), 1.5, 1.5);
            p.fillPath(path, c);
            continue;
        }
        const int segments = (b.problems > 0) + (b.changes > 0) + (b.reads > 0);
        // One extra pixel for each gap between segments: 2 reads and 1 change at 10 pixels a call
        // make 31.
        const double columnH = b.total() * unit + (segments - 1);
        QPainterPath clip;
        // The clip rounds the column as a whole, while the segments inside are plain rectangles.
        clip.addRoundedRect(QRectF(x, m_height - columnH, barW, columnH), 2, 2);
        p.save();
        p.setClipPath(clip);
        double y = m_height - columnH;
        // Drawn from the top down, so problems lie on top and reads at the base.
        for (const auto& [count, colour] : {std::pair{b.problems, Theme::red()}, {b.changes, Theme::amber()}, {b.reads, Theme::accent()}}) {
            if (count < 1)
                continue;
            const double h = count * unit;
            QLinearGradient g(0, y, 0, y + h);
            g.setColorAt(0, colour);
            QColor faded = colour;
            faded.setAlphaF(0.7f);
            g.setColorAt(1, faded);
            p.fillRect(QRectF(x, y, barW, h), g);
            y += h + 1;
        }
        p.restore();
    }
    const QFont axis = Theme::font(Theme::TextStyle::Caption2);
    p.setFont(axis);
    p.setPen(theme.tertiary);
    const QRect labels(0, m_height + kAxisGap, width(), QFontMetrics(axis).height());
    p.drawText(labels, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("1 hour ago"));
    p.drawText(labels, Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("30 min"));
    p.drawText(labels, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("now"));
}

} // namespace tmk
