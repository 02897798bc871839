/*
 * Shows the activity state as a card. The constructor builds the fixed widgets once and refresh()
 * then fills them from the log, so layout changes belong in the first and anything that varies in
 * the second. Three log signals lead to refresh(), and the constructor calls it once itself after
 * everything it touches exists. stateOf() and connectedNames() work from their arguments alone;
 * refresh() takes the title, detail and tint from the first and the round name marks from the
 * second. One reading of the clock per refresh serves the state, today's counts and the bars.
 */
#include "ui/activity/ActivityPulse.h"

#include "activity/ActivityLog.h"
#include "platform/TimeTexts.h"
#include "ui/activity/ActivityHelpers.h"
#include "ui/activity/PulseBars.h"
#include "ui/shell/StatusDot.h"
#include "ui/shell/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace tmk {

namespace {

// The card's look: the control background under a faint accent wash, a hairline border.
class PulseCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Theme& theme = Theme::current();
        // The half-pixel inset puts the centre of the 1-pixel border on pixel centres, so it stays
        // sharp and isn't cut off at the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(r, 14, 14);
        // Background, wash and border are laid down in this order so that the wash doesn't tint
        // the hairline.
        p.fillPath(path, theme.card);
        QLinearGradient wash(r.topLeft(), r.bottomRight());
        QColor a = Theme::accent();
        a.setAlphaF(0.07f);
        QColor v = Theme::violet();
        v.setAlphaF(0.02f);
        wash.setColorAt(0, a);
        wash.setColorAt(0.5, v);
        wash.setColorAt(1, Qt::transparent);
        p.fillPath(path, wash);
        p.setPen(QPen(theme.hairline, 1));
        p.drawPath(path);
    }
};

// A connected app's first letter on a gradient circle.
class NameMark : public QWidget {
public:
    NameMark(const QString& name, QWidget* parent) : QWidget(parent), m_letter(name.left(1))
    {
        setFixedSize(20, 20);
        setToolTip(name);
        setAccessibleName(name);
        setObjectName(QStringLiteral("connectedMark"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 20, 20);
        g.setColorAt(0, Theme::accent());
        g.setColorAt(1, Theme::violet());
        p.setBrush(g);
        // The ring has the card's own colour, which keeps neighbouring marks apart where the row
        // lets them overlap. A 2-pixel pen on an 18-pixel circle reaches exactly to the edge of
        // the 20-pixel widget.
        p.setPen(QPen(Theme::current().card, 2));
        p.drawEllipse(QRectF(1, 1, 18, 18));
        QFont f = font();
        f.setPixelSize(10);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, m_letter);
    }

private:
    QString m_letter;
};

} // namespace

// Joins the two lists on the client key. A live key with no session has no name to show and is
// left out, so the result can be shorter than `liveClients`; two keys whose sessions share a name
// give that name twice.
QStringList ActivityPulse::connectedNames(const QMap<QString, QDateTime>& liveClients, const QList<ActivitySession>& sessions)
{
    QStringList names;
    for (auto it = liveClients.cbegin(); it != liveClients.cend(); ++it) {
        const auto session = std::find_if(sessions.cbegin(), sessions.cend(), [&](const ActivitySession& s) { return s.clientKey == it.key(); });
        if (session != sessions.cend())
            names.append(session->clientName);
    }
    // Compares by code point, not by locale, so the order is the same on every machine: "Zed"
    // comes before "app".
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
    return names;
}

// The first case that holds wins: a call in progress gives Working even while apps are connected,
// and a connected app gives Live whatever the last call was. Quiet is what remains, and the one
// state that isn't live.
ActivityPulse::State ActivityPulse::stateOf(const ActivityLog& log, const QDateTime& now, const Calendar& calendar)
{
    qsizetype inProgress = 0;
    for (const ActivityEvent& e : log.events())
        inProgress += isEventInProgress(e) ? 1 : 0;
    if (inProgress >= 1)
        return {QStringLiteral("Working"), callCountText(inProgress) + QStringLiteral(" in progress"), Theme::accent(), true};
    const QStringList names = connectedNames(log.liveClients(), log.sessions());
    // Tests the names, not the live clients, so a client that has no session yet leaves the state
    // at Quiet.
    if (!names.isEmpty()) {
        const QString detail =
            names.size() == 1 ? names.first() + QStringLiteral(" is connected") : QString::number(names.size()) + QStringLiteral(" AI apps connected");
        return {QStringLiteral("Live"), detail, Theme::green(), true};
    }
    // The first event is taken as the latest call, which holds as long as the log lists its events
    // newest first. The empty check comes before first(), which must not be called on an empty
    // list.
    const QString detail = log.events().isEmpty()
                               ? QStringLiteral("Waiting for the first call")
                               : QStringLiteral("Last call ") + relativeTimeText(log.events().first().startedAt, now, calendar.zone, calendar.locale);
    return {QStringLiteral("Quiet"), detail, Theme::current().secondary, false};
}

// `options.log` must not be null: it is connected to and read before the constructor returns.
ActivityPulse::ActivityPulse(Options options, QWidget* parent) : QWidget(parent), m_options(std::move(options))
{
    setObjectName(QStringLiteral("activityPulse"));
    const Theme& theme = Theme::current();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new PulseCard(this);
    outer->addWidget(card);
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    m_pillBox = new QWidget(card);
    m_pillBox->setObjectName(QStringLiteral("pulsePill"));
    m_pillBox->setAttribute(Qt::WA_StyledBackground);
    auto* pill = new QHBoxLayout(m_pillBox);
    pill->setContentsMargins(8, 4, 8, 4);
    pill->setSpacing(5);
    QFont pillFont = Theme::font(Theme::TextStyle::Caption2, QFont::Bold);
    pillFont.setPixelSize(10);
    pillFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    m_pill = styledLabel(QString(), pillFont, theme.secondary, m_pillBox, QStringLiteral("pulseTitle"));
    pill->addWidget(m_pill);
    header->addWidget(m_pillBox);
    m_detail = styledLabel(QString(), Theme::font(Theme::TextStyle::Callout), theme.secondary, card, QStringLiteral("pulseDetail"));
    header->addWidget(m_detail, 1);
    m_marks = new QHBoxLayout;
    // Negative spacing makes the 20-pixel marks overlap by 6, so four of them take 20 + 3 * 14 =
    // 62 pixels.
    m_marks->setSpacing(-6);
    header->addLayout(m_marks);
    stack->addLayout(header);

    auto* counts = new QHBoxLayout;
    counts->setSpacing(0);
    const QStringList labels = {"Calls today", "Changes", "Problems", "Average time"};
    const QList<QColor> marks = {Theme::accent(), Theme::amber(), Theme::green(), Theme::sky()};
    // Compact drops the last column, the average time, so m_numbers then holds three labels and
    // refresh() has to check before it uses the fourth.
    const int columns = m_options.compact ? 3 : 4;
    for (int i = 0; i < columns; ++i) {
        if (i > 0) {
            auto* divider = new QWidget(card);
            divider->setFixedSize(1, 30);
            divider->setAttribute(Qt::WA_StyledBackground);
            divider->setStyleSheet(QStringLiteral("background: %1;").arg(theme.hairline.name(QColor::HexArgb)));
            const int pad = m_options.compact ? 8 : 14;
            counts->addSpacing(pad);
            counts->addWidget(divider);
            counts->addSpacing(pad);
        }
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        QLabel* number = styledLabel(QStringLiteral("0"), Theme::font(m_options.compact && i < 3 ? Theme::TextStyle::Title3 : Theme::TextStyle::Title2, QFont::DemiBold),
                              theme.primary, card, QStringLiteral("pulseCount%1").arg(i));
        m_numbers.append(number);
        column->addWidget(number);
        auto* label = new QHBoxLayout;
        label->setSpacing(4);
        // refresh() finds the mark of the Problems column by this object name, "pulseMark2".
        // Reordering the columns means changing the index there and in m_numbers too.
        auto* dot = styledLabel(QStringLiteral("\u25cf"), Theme::font(Theme::TextStyle::Caption2), marks[i], card, QStringLiteral("pulseMark%1").arg(i));
        label->addWidget(dot);
        label->addWidget(styledLabel(labels[i], Theme::font(Theme::TextStyle::Caption2), theme.secondary, card));
        label->addStretch(1);
        column->addLayout(label);
        counts->addLayout(column);
    }
    counts->addStretch(1);
    stack->addLayout(counts);

    // Starts with no events; the refresh() below hands over the real ones.
    m_bars = new PulseBars({}, now(), 60, 40, card);
    stack->addWidget(m_bars);

    connect(m_options.log, &ActivityLog::eventsChanged, this, &ActivityPulse::refresh);
    connect(m_options.log, &ActivityLog::sessionsChanged, this, &ActivityPulse::refresh);
    connect(m_options.log, &ActivityLog::liveClientsChanged, this, &ActivityPulse::refresh);
    // Has to stay last, since refresh() uses the labels, the marks layout and the bars without
    // checking that they exist.
    refresh();
}

QDateTime ActivityPulse::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTime();
}

void ActivityPulse::refresh()
{
    // Read once, so that a refresh around midnight can't count one day and draw the bars for
    // another.
    const QDateTime t = now();
    const ActivityLog& log = *m_options.log;
    const State state = stateOf(log, t, m_options.calendar);
    // The dot's colour is fixed when it is made: a new state's tint gets a new dot.
    if (!m_dot || m_dot->property("tint").value<QColor>() != state.tint) {
        // On the first pass this is null, which delete accepts. Later, deleting the dot also takes
        // it out of the pill's layout, and the new one goes in at index 0, left of the title.
        delete m_dot;
        m_dot = new StatusDot(state.tint, state.live, m_pillBox);
        m_dot->setProperty("tint", state.tint);
        static_cast<QHBoxLayout*>(m_pillBox->layout())->insertWidget(0, m_dot);
    }
    m_dot->setPulsing(state.live);
    m_pill->setText(state.title.toUpper());
    setLabelColour(m_pill, state.tint);
    QColor fill = state.tint;
    fill.setAlphaF(0.12f);
    // The id selector keeps the background on the box and off the labels inside it. HexArgb is
    // needed for the alpha to survive in the colour's name.
    m_pillBox->setStyleSheet(QStringLiteral("#pulsePill { background: %1; border-radius: 10px; }").arg(fill.name(QColor::HexArgb)));
    m_detail->setText(state.detail);

    // takeAt() hands the item over, and deleting an item leaves its widget alive, so both are
    // deleted here.
    while (QLayoutItem* item = m_marks->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!m_options.compact) {
        const QStringList names = connectedNames(log.liveClients(), log.sessions());
        // At most four marks are shown, while the detail text gives the full number: with six apps
        // it reads "6 AI apps connected" beside four marks.
        for (qsizetype i = 0; i < std::min<qsizetype>(4, names.size()); ++i)
            m_marks->addWidget(new NameMark(names[i], this));
    }

    QList<ActivityEvent> today;
    // A day is a calendar day in the calendar's zone, not the last 24 hours: at 00:10 a call from
    // 23:50 no longer counts, though the bars below still receive it.
    const QDate day = t.toTimeZone(m_options.calendar.zone).date();
    for (const ActivityEvent& e : log.events()) {
        if (e.startedAt.toTimeZone(m_options.calendar.zone).date() == day)
            today.append(e);
    }
    const ActivitySummary summary = ActivitySummary::of(today);
    m_numbers[0]->setText(QString::number(summary.calls));
    m_numbers[1]->setText(QString::number(summary.changes));
    m_numbers[2]->setText(QString::number(summary.problems));
    if (QLabel* mark = findChild<QLabel*>(QStringLiteral("pulseMark2")))
        setLabelColour(mark, summary.problems == 0 ? Theme::green() : Theme::red());
    // The fourth label is missing in compact mode. Without an average the label shows a dash.
    if (m_numbers.size() > 3)
        m_numbers[3]->setText(summary.averageDuration ? durationText(summary.averageDuration) : QStringLiteral("\u2013"));
    m_bars->setEvents(log.events(), t);
}

} // namespace tmk
