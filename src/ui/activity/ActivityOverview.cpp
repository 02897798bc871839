/*
 * Builds the overview page of a list of calls: headline figures, rankings by app, plug and
 * connection, an hour chart, and cards of problem calls and slow calls. The constructor does all
 * the work once, handing the list to static functions that each compute one card's data and then
 * laying out widgets from the results. Those functions touch no widget, so their figures can be
 * checked without a window. The list's order matters, because ties and the "first" event of a
 * group follow it. Clicks go out through the callbacks in m_actions.
 */
#include "ui/activity/ActivityOverview.h"

#include "platform/TimeTexts.h"
#include "ui/activity/ActivityHelpers.h"
#include "ui/activity/ActivityRow.h"
#include "ui/activity/HistoryFilter.h"
#include "ui/shell/Card.h"
#include "ui/shell/EmptyStateView.h"
#include "ui/shell/IconTile.h"
#include "ui/shell/PlugDisplay.h"
#include "ui/shell/SectionLabel.h"
#include "ui/shell/StatTile.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace tmk {

namespace {

// One key with its count. `first` points into the list passed to rank, so a Ranked must not
// outlive that list or be used after it changes.
struct Ranked {
    QString key;
    const ActivityEvent* first;
    int count;
};

// Keys by count, largest first, the first (newest) event of each naming it; the top five.
template<typename Key>
QList<Ranked> rank(const QList<ActivityEvent>& events, Key key)
{
    // Maps a key to its position in `ranked`, which holds only until the sort below.
    QHash<QString, qsizetype> index;
    QList<Ranked> ranked;
    for (const ActivityEvent& e : events) {
        // The key function returns a pointer so that null can mean "leave this event out", and so
        // that no string is copied for a key already seen.
        const QString* k = key(e);
        if (!k)
            continue;
        auto found = index.constFind(*k);
        if (found == index.constEnd()) {
            // The size is read before the append, so it is the position the new entry is about to
            // take.
            found = index.insert(*k, ranked.size());
            ranked.append({*k, &e, 0});
        }
        ++ranked[*found].count;
    }
    // Stable, so equal counts keep the order of first appearance: A 2, B 5, C 2 becomes B, A, C.
    // Cutting to five must come after this, or a frequent key that appears late would be lost.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) { return a.count > b.count; });
    if (ranked.size() > 5)
        ranked.resize(5);
    return ranked;
}

// The event must have ended: endedAt is read without a check. slowestEvents tests it first, and
// the slowest card passes only events from there.
double secondsOf(const ActivityEvent& e)
{
    return double(e.startedAt.msecsTo(*e.endedAt)) / 1000.0;
}

// The 24 bars of the hour card.
class HourBars : public QWidget {
public:
    HourBars(ActivityOverview::Hours hours, QWidget* parent) : QWidget(parent), m_hours(hours)
    {
        setObjectName(QStringLiteral("hourBars"));
        setFixedHeight(60);
        setMouseTracking(true);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::ToolTip) {
            const auto* help = static_cast<QHelpEvent*>(e);
            // The clamp keeps the array index within 0 to 23 whatever the pointer position.
            const int hour = std::clamp(int(help->pos().x() / barWidth()), 0, 23);
            // Set before the base class handles the event, since that is what shows the tooltip;
            // the text therefore matches the bar under the pointer.
            setToolTip(ActivityOverview::hourTooltip(hour, m_hours.counts[hour]));
        }
        return QWidget::event(e);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double w = barWidth();
        for (int h = 0; h < 24; ++h) {
            const int c = m_hours.counts[h];
            const double height = ActivityOverview::barHeight(c, m_hours.scale);
            // Bars stand on the bottom edge, so y is the fixed height of 60 less the bar's height.
            // That 60 is also the tallest bar barHeight gives for a count within the scale.
            const QRectF bar(h * w, 60 - height, w - 3, height);
            QPainterPath path;
            path.addRoundedRect(bar, 2, 2);
            if (c > 0) {
                QLinearGradient g(bar.topLeft(), bar.bottomRight());
                g.setColorAt(0, Theme::accent());
                g.setColorAt(1, Theme::violet());
                p.fillPath(path, g);
            } else {
                // An hour without calls still gets a faint stub, so all 24 positions stay visible.
                QColor empty = Theme::current().primary;
                empty.setAlphaF(0.07f);
                p.fillPath(path, empty);
            }
        }
    }

private:
    // The distance from one bar's left edge to the next, including the 3 pixel gap. Adding 3 to
    // the width makes the last bar end at the right edge: at width 717 a step is 30, and the last
    // bar runs from 690 to 717.
    double barWidth() const { return (width() + 3) / 24.0; }
    ActivityOverview::Hours m_hours;
};

// One call of the needs-a-look and slowest cards.
class OverviewEventRow : public QAbstractButton {
public:
    OverviewEventRow(const ActivityEvent& e, QString trailing, QWidget* parent) : QAbstractButton(parent), m_event(e), m_trailing(std::move(trailing))
    {
        setObjectName(QStringLiteral("overviewEventRow"));
        // Reads m_trailing because the parameter was already moved from in the initialiser list.
        setAccessibleName(e.title + QStringLiteral(", ") + m_trailing);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        // High enough for the 24 pixel tile or the two text lines with 1 pixel between them,
        // whichever is larger, plus 8 of padding.
        return {300, std::max(24, QFontMetrics(Theme::font(Theme::TextStyle::Callout)).height() + 1 + QFontMetrics(Theme::monoCaption()).height()) + 8};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Theme& theme = Theme::current();
        const QRectF tile(0, height() / 2.0 - 12, 24, 24);
        QPainterPath path;
        path.addRoundedRect(tile, 24 * 0.28, 24 * 0.28);
        p.fillPath(path, plugTint(m_event));
        symbols::icon(plugSymbol(m_event), Qt::white).paint(&p, QRectF(tile.center() - QPointF(6, 6), QSizeF(12, 12)).toAlignedRect());
        const QFont caption = Theme::font(Theme::TextStyle::Caption);
        const QFont caption2 = Theme::font(Theme::TextStyle::Caption2);
        symbols::icon(QStringLiteral("chevron.right"), theme.tertiary).paint(&p, QRect(width() - 10, height() / 2 - 5, 10, 10));
        // The right side is laid out from the edge inwards: a 10 pixel chevron, a 10 pixel gap,
        // then the trailing text with at most 180 pixels before it is elided.
        const int trailingW = std::min(180, QFontMetrics(caption).horizontalAdvance(m_trailing) + 2);
        const QRect trailing(width() - 10 - 10 - trailingW, 0, trailingW, height());
        p.setFont(caption);
        p.setPen(theme.secondary);
        p.drawText(trailing, Qt::AlignRight | Qt::AlignVCenter, QFontMetrics(caption).elidedText(m_trailing, Qt::ElideRight, trailingW));
        (void)caption2;
        const int left = 34;
        // What is left for the title and input line after the tile and the trailing text. In a row
        // 400 wide with a trailing text of 60, the trailing box starts at 318 and 276 remain. The
        // lower limit of 0 covers rows too narrow for any text.
        const int textW = std::max(0, trailing.left() - 8 - left);
        const QFont callout = Theme::font(Theme::TextStyle::Callout);
        const QFont mono = Theme::monoCaption();
        const int h1 = QFontMetrics(callout).height(), h2 = QFontMetrics(mono).height();
        const int top = (height() - h1 - 1 - h2) / 2;
        p.setFont(callout);
        p.setPen(theme.primary);
        p.drawText(QRect(left, top, textW, h1), Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(callout).elidedText(m_event.title, Qt::ElideRight, textW));
        p.setFont(mono);
        p.setPen(theme.secondary);
        p.drawText(QRect(left, top + h1 + 1, textW, h2), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(mono).elidedText(ActivityRow::inputLine(m_event.input), Qt::ElideRight, textW));
    }

private:
    ActivityEvent m_event;
    QString m_trailing;
};

} // namespace

QList<BreakdownCard::Row> ActivityOverview::appBreakdown(const QList<ActivityEvent>& events)
{
    QList<BreakdownCard::Row> rows;
    // Grouped by clientKey but labelled with the first event's clientName, so calls under one key
    // count together even if the name differs between them.
    for (const Ranked& r : rank(events, [](const ActivityEvent& e) { return &e.clientKey; }))
        rows.append({r.key, r.first->clientName, r.count, QStringLiteral("sparkles"), Theme::accent()});
    return rows;
}

QList<BreakdownCard::Row> ActivityOverview::plugBreakdown(const QList<ActivityEvent>& events)
{
    QList<BreakdownCard::Row> rows;
    for (const Ranked& r : rank(events, [](const ActivityEvent& e) { return &e.plug; }))
        rows.append({r.key, plugDisplayTitle(r.key), r.count, plugSymbol(*r.first), plugTint(*r.first)});
    return rows;
}

QList<BreakdownCard::Row> ActivityOverview::connectionBreakdown(const QList<ActivityEvent>& events)
{
    QList<BreakdownCard::Row> rows;
    // Calls without a connection are left out of this ranking, so its counts may add up to less
    // than the number of calls.
    const auto key = [](const ActivityEvent& e) { return e.connectionName.isEmpty() ? nullptr : &e.connectionName; };
    for (const Ranked& r : rank(events, key)) {
        QColor colour = plugTint(*r.first);
        // The first event decides the colour for the whole row. Without a tier the plug's tint
        // stays.
        if (r.first->tier) {
            switch (*r.first->tier) {
            case Tier::Dev: colour = Theme::green(); break;
            case Tier::Staging: colour = Theme::amber(); break;
            case Tier::Prod: colour = Theme::red(); break;
            }
        }
        rows.append({r.key, r.key, r.count, plugSymbol(*r.first), colour});
    }
    return rows;
}

// Counts calls by local hour of day, with all days added together, then finds the busiest hour and
// words it for the label.
ActivityOverview::Hours ActivityOverview::hourHistogram(const QList<ActivityEvent>& events, const Calendar& calendar, const QDateTime& now)
{
    Hours hours;
    // The zone's offset changes at most on the hour: look it up once per hour of UTC.
    QHash<qint64, int> offsets;
    for (const ActivityEvent& e : events) {
        const qint64 utc = e.startedAt.toSecsSinceEpoch();
        // Rounds down for times before 1970 too, where plain division would round towards zero: -1
        // s gives hour -1, not 0. Otherwise the hours on both sides of 1970 would share one cached
        // offset.
        const qint64 utcHour = utc >= 0 ? utc / 3600 : (utc - 3599) / 3600;
        auto found = offsets.find(utcHour);
        if (found == offsets.end())
            found = offsets.insert(utcHour, calendar.zone.offsetFromUtc(e.startedAt));
        const qint64 local = utc + *found;
        // The second remainder brings negative values into the day: -1800 becomes 84600, which is
        // hour 23. The index is therefore always 0 to 23.
        ++hours.counts[int(((local % 86400) + 86400) % 86400 / 3600)];
    }
    // Among equal hours the earliest wins. With no events the peak is hour 0, and the scale is
    // held at 1 so that it can serve as a divisor.
    const auto max = std::max_element(hours.counts.begin(), hours.counts.end());
    hours.peak = int(max - hours.counts.begin());
    hours.scale = std::max(1, *max);
    // Today at the peak hour; a time the clocks skip that day becomes the next one that exists.
    const QDate today = now.toTimeZone(calendar.zone).date();
    // Normally the first pass succeeds. If the peak is 2 and today's clocks jump from 2:00 to
    // 3:00, the times from 2:00 to 2:59 fail the check and minute 60 gives 3:00.
    for (int minute = 0; minute <= 180; ++minute) {
        const QTime time = QTime(hours.peak, 0).addSecs(60 * minute);
        const QDateTime at(today, time, calendar.zone);
        if (at.isValid() && at.toTimeZone(calendar.zone).time() == time && at.toTimeZone(calendar.zone).date() == today) {
            hours.peakLabel = shortTimeText(at, calendar.zone, calendar.locale);
            break;
        }
    }
    return hours;
}

double ActivityOverview::barHeight(int count, int scale)
{
    if (count == 0)
        return 3;
    // An hour with calls is at least 4 high, so it always stands above the 3 of an empty one. With
    // a scale of 50, 25 calls give 30, while 1 call would give 1.2 and is raised to 4.
    return std::max(4.0, double(count) * 60.0 / double(std::max(1, scale)));
}

QString ActivityOverview::hourTooltip(int hour, int count)
{
    return QString::number(hour) + QStringLiteral(":00 \u2013 ") + callCountText(count);
}

QList<ActivityEvent> ActivityOverview::needsLookEvents(const QList<ActivityEvent>& events)
{
    QList<ActivityEvent> found;
    for (const ActivityEvent& e : events) {
        if (e.status == ActivityEvent::Status::Failed || e.status == ActivityEvent::Status::Denied) {
            // Takes the first five in list order and then stops, so a list with the newest first
            // yields the latest problems.
            found.append(e);
            if (found.size() == 5)
                break;
        }
    }
    return found;
}

QList<ActivityEvent> ActivityOverview::slowestEvents(const QList<ActivityEvent>& events)
{
    // Durations once, then a stable sort of (duration, position) pairs: equal ones keep list order.
    std::vector<std::pair<double, qsizetype>> slow;
    for (qsizetype i = 0; i < events.size(); ++i) {
        const ActivityEvent& e = events[i];
        if (e.endedAt) {
            const double seconds = secondsOf(e);
            // Calls under one second never count as slow, so the result can be empty even when
            // many calls have ended.
            if (seconds >= 1.0)
                slow.emplace_back(seconds, i);
        }
    }
    // Only durations and positions are moved by the sort; the events themselves are copied
    // afterwards, and just for the top five.
    std::stable_sort(slow.begin(), slow.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<ActivityEvent> top;
    for (size_t i = 0; i < std::min<size_t>(5, slow.size()); ++i)
        top.append(events[slow[i].second]);
    return top;
}

QString ActivityOverview::headerText(const QString& rangeLabel)
{
    return rangeLabel + QStringLiteral(" \u00b7 pick a call on the left to see what ran, who approved it and undo it.");
}

// Reads the event list only while building. The event rows and hour bars keep their own copies, so
// nothing on the page refers to the list afterwards.
ActivityOverview::ActivityOverview(QList<ActivityEvent> events, QString rangeLabel, Actions actions, Calendar calendar, QDateTime now,
                                   QWidget* parent)
    : QWidget(parent), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("activityOverview"));
    const Theme& theme = Theme::current();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    // Has no parent until setWidget hands it to the scroll area, so each way out of this
    // constructor must make that call.
    auto* content = new QWidget;
    // The 48 is the left and right margin of 24 each, which leaves at most 760 for the cards.
    content->setMaximumWidth(760 + 48);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(18);

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    header->addWidget(new IconTile(QStringLiteral("waveform.path.ecg"), Theme::accent(), 44, content));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(styledLabel(QStringLiteral("Overview"), Theme::font(Theme::TextStyle::Title2, QFont::Bold), theme.primary, content));
    QLabel* sub = styledLabel(headerText(rangeLabel), Theme::font(Theme::TextStyle::Callout), theme.secondary, content);
    sub->setObjectName(QStringLiteral("overviewHeader"));
    sub->setWordWrap(true);
    titles->addWidget(sub);
    header->addLayout(titles, 1);
    stack->addLayout(header);

    // An empty list ends here, so the cards below can count on at least one event.
    if (events.isEmpty()) {
        stack->addWidget(new EmptyStateView(QStringLiteral("sparkles"), QStringLiteral("Nothing here yet"),
                                            QStringLiteral("When an AI app uses Tandemark, every call shows up here as it happens."), std::nullopt, {},
                                            content));
        stack->addStretch(1);
        scroll->setWidget(content);
        return;
    }

    const ActivitySummary summary = ActivitySummary::of(events);
    auto* tiles = new QGridLayout;
    tiles->setSpacing(12);
    const QList<StatTile*> stats = {
        new StatTile(QString::number(summary.calls), QStringLiteral("Calls"), QStringLiteral("bolt.fill"), Theme::accent(), content),
        new StatTile(QString::number(summary.changes), QStringLiteral("Changes"), QStringLiteral("pencil"), Theme::amber(), content),
        new StatTile(QString::number(summary.problems), QStringLiteral("Problems"), QStringLiteral("exclamationmark.triangle.fill"),
                     summary.problems == 0 ? Theme::green() : Theme::red(), content),
        new StatTile(summary.averageDuration ? durationText(summary.averageDuration) : QStringLiteral("\u2013"), QStringLiteral("Average time"),
                     QStringLiteral("timer"), Theme::sky(), content),
    };
    for (int i = 0; i < stats.size(); ++i) {
        // The names are matched to the tiles by position, so a tile added or moved above needs the
        // same change in this list.
        stats[i]->setObjectName(QStringLiteral("stat-") + QStringList({"calls", "changes", "problems", "average"}).at(i));
        tiles->addWidget(stats[i], i / 2, i % 2);
    }
    stack->addLayout(tiles);

    auto* cards = new QGridLayout;
    cards->setSpacing(12);
    QList<QWidget*> cardList;
    // The callbacks come from m_actions because the `actions` parameter was moved from in the
    // initialiser list.
    cardList.append(new BreakdownCard(QStringLiteral("AI apps"), appBreakdown(events), m_actions.onApp, content));
    cardList.append(new BreakdownCard(QStringLiteral("Plugs"), plugBreakdown(events), m_actions.onPlug, content));
    const QList<BreakdownCard::Row> connections = connectionBreakdown(events);
    if (!connections.isEmpty())
        cardList.append(new BreakdownCard(QStringLiteral("Busiest connections"), connections, {}, content));
    const Hours hours = hourHistogram(events, calendar, now);
    auto* hourCard = new Card(16, content);
    hourCard->setObjectName(QStringLiteral("hourCard"));
    auto* hourStack = new QVBoxLayout;
    hourStack->setSpacing(10);
    auto* hourHeader = new QHBoxLayout;
    hourHeader->addWidget(new SectionLabel(QStringLiteral("When calls happen"), hourCard));
    hourHeader->addStretch(1);
    QLabel* busiest = styledLabel(QStringLiteral("Busiest around ") + hours.peakLabel, Theme::font(Theme::TextStyle::Caption), theme.secondary, hourCard);
    busiest->setObjectName(QStringLiteral("busiestLabel"));
    hourHeader->addWidget(busiest);
    hourStack->addLayout(hourHeader);
    hourStack->addWidget(new HourBars(hours, hourCard));
    auto* axis = new QHBoxLayout;
    const QStringList ticks = {"12 AM", "6 AM", "12 PM", "6 PM", "11 PM"};
    for (int i = 0; i < ticks.size(); ++i) {
        if (i > 0)
            axis->addStretch(1);
        axis->addWidget(styledLabel(ticks[i], Theme::font(Theme::TextStyle::Caption2), theme.tertiary, hourCard));
    }
    hourStack->addLayout(axis);
    hourCard->setContentLayout(hourStack);
    cardList.append(hourCard);
    // Positions follow from the index, two cards to a row, so a missing connections card leaves no
    // hole: the hour card moves from the right to the left of the second row.
    for (int i = 0; i < cardList.size(); ++i)
        cards->addWidget(cardList[i], i / 2, i % 2, Qt::AlignTop);
    stack->addLayout(cards);

    // Adds one titled card of clickable calls to the page. It captures local variables by
    // reference, so it may be called only within this constructor.
    auto eventCard = [&](const QString& name, const QString& title, const QString& symbol, const QColor& colour, const QList<ActivityEvent>& list,
                         const std::function<QString(const ActivityEvent&)>& trailing) {
        auto* card = new Card(16, content);
        card->setObjectName(name);
        auto* rows = new QVBoxLayout;
        rows->setSpacing(8);
        auto* head = new QHBoxLayout;
        head->setSpacing(6);
        auto* icon = new QLabel(card);
        icon->setPixmap(symbols::icon(symbol, colour).pixmap(14, 14));
        head->addWidget(icon);
        head->addWidget(styledLabel(title, Theme::font(Theme::TextStyle::Callout, QFont::DemiBold), colour, card));
        head->addStretch(1);
        rows->addLayout(head);
        for (const ActivityEvent& e : list) {
            auto* row = new OverviewEventRow(e, trailing(e), card);
            // Runs long after the loop and the constructor are done, so it holds the id by value.
            // With `this` as context, the connection ends when the overview is destroyed.
            connect(row, &QAbstractButton::clicked, this, [this, id = e.id] {
                // The callback is optional; without one a click does nothing.
                if (m_actions.onPick)
                    m_actions.onPick(id);
            });
            rows->addWidget(row);
        }
        card->setContentLayout(rows);
        stack->addWidget(card);
    };
    const QList<ActivityEvent> needsLook = needsLookEvents(events);
    // A problem call shows its detail text if it has one, else the word for its status, or nothing
    // when there is no such word.
    if (!needsLook.isEmpty())
        eventCard(QStringLiteral("needsLookCard"), QStringLiteral("Needs a look"), QStringLiteral("exclamationmark.triangle.fill"), Theme::red(), needsLook,
                  [](const ActivityEvent& e) { return e.detail.isEmpty() ? ActivityRow::statusWord(e.status).value_or(QString()) : e.detail; });
    const QList<ActivityEvent> slowest = slowestEvents(events);
    if (!slowest.isEmpty())
        eventCard(QStringLiteral("slowestCard"), QStringLiteral("Slowest calls"), QStringLiteral("tortoise.fill"), Theme::amber(), slowest,
                  [](const ActivityEvent& e) { return durationText(secondsOf(e)); });
    // Takes up the spare height, so the cards stay together at the top of a tall window.
    stack->addStretch(1);
    scroll->setWidget(content);
}

} // namespace tmk
