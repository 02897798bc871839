/*
 * Paints a call's row, the duration bar inside it and the header above a day's calls, straight
 * onto the caller's painter. Everything shown comes from the arguments, and the painter's state is
 * saved and restored around each paint(). The small functions choose the symbol, tint, word, time
 * text and highlight, and ActivityRow::paint() puts them together: background, tile and badge,
 * then the trailing column, whose left edge limits the text column. Each sizeHint() adds up the
 * fonts and insets that its paint() uses, so the two must change together.
 */
#include "ui/activity/ActivityRow.h"

#include "platform/TimeTexts.h"
#include "ui/activity/ActivityHelpers.h"
#include "ui/shell/PlugDisplay.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"
#include "ui/shell/TierPill.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tmk {

namespace {

// Draws nothing when there is no icon for the symbol. The box is widened to whole pixels, so the
// icon may come out slightly larger than asked for.
void drawSymbol(QPainter& p, const QString& symbol, const QColor& colour, const QRectF& box)
{
    const QIcon icon = symbols::icon(symbol, colour);
    if (!icon.isNull())
        icon.paint(&p, box.toAlignedRect());
}

// Text elided to `width`, drawn at the baseline of a line box.
void drawLine(QPainter& p, const QFont& font, const QColor& colour, const QRectF& box, const QString& text,
              Qt::Alignment align = Qt::AlignLeft)
{
    p.setFont(font);
    p.setPen(colour);
    // A text measured to fit is never elided by rounding: the box gets a pixel of slack.
    const QRectF slack = align.testFlag(Qt::AlignRight) ? box.adjusted(-2, 0, 0, 0) : box.adjusted(0, 0, 2, 0);
    // The width is cut to whole pixels after the slack is added: a text 40.6 wide in a box of the
    // same width gets 42 and stays whole.
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, int(slack.width()));
    p.drawText(slack, int(align | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
}

// A capsule with a short text, as TierPill draws it.
double drawPill(QPainter& p, QPointF at, double height, const QString& text, const QColor& colour)
{
    // The width is the text plus 6 pixels on each side, and it is returned so that the caller can
    // place what follows. ActivityRow::paint() reserves room with the same sum before it draws, so
    // a change of font or padding has to be made there as well.
    QFont font = Theme::font(Theme::TextStyle::Caption2, QFont::Bold);
    const double w = QFontMetrics(font).horizontalAdvance(text) + 12;
    const QRectF r(at.x(), at.y() + (height - 16) / 2, w, 16);
    QPainterPath path;
    path.addRoundedRect(r, 8, 8);
    p.fillPath(path, withAlpha(colour, 0.14));
    drawLine(p, font, colour, r, text, Qt::AlignHCenter);
    return w;
}

} // namespace

QString ActivityRow::statusSymbol(ActivityEvent::Status status)
{
    switch (status) {
    case ActivityEvent::Status::Waiting: return QStringLiteral("hourglass");
    case ActivityEvent::Status::Running: return QStringLiteral("ellipsis");
    case ActivityEvent::Status::Done: return QStringLiteral("checkmark");
    case ActivityEvent::Status::Failed: return QStringLiteral("xmark");
    case ActivityEvent::Status::Denied: return QStringLiteral("hand.raised.fill");
    case ActivityEvent::Status::Undone: return QStringLiteral("arrow.uturn.backward");
    }
    // Reached by a value outside the enumerators alone. With no default case, the compiler can
    // warn when a new status isn't handled above.
    return {};
}

QColor ActivityRow::statusTint(ActivityEvent::Status status, const Theme& theme)
{
    switch (status) {
    case ActivityEvent::Status::Waiting: return Theme::amber();
    case ActivityEvent::Status::Running: return Theme::accent();
    case ActivityEvent::Status::Done: return Theme::green();
    case ActivityEvent::Status::Failed: return Theme::red();
    case ActivityEvent::Status::Denied: return theme.secondary;
    case ActivityEvent::Status::Undone: return Theme::violet();
    }
    return theme.secondary;
}

// Running and Done have no word because paint() shows a running clock or a duration in that place.
std::optional<QString> ActivityRow::statusWord(ActivityEvent::Status status)
{
    switch (status) {
    case ActivityEvent::Status::Waiting: return QStringLiteral("Waiting for you");
    case ActivityEvent::Status::Failed: return QStringLiteral("Failed");
    case ActivityEvent::Status::Denied: return QStringLiteral("Blocked");
    case ActivityEvent::Status::Undone: return QStringLiteral("Undone");
    case ActivityEvent::Status::Running:
    case ActivityEvent::Status::Done: return std::nullopt;
    }
    return std::nullopt;
}

// Minutes are cut, not rounded: 150 seconds give "2m ago" and 3599 give "59m ago". From an hour on
// the time of day is shown. A start later than `now` has a negative age and reads "just now".
QString ActivityRow::rowTimeText(const QDateTime& startedAt, const QDateTime& now, const Calendar& calendar)
{
    const double age = double(startedAt.msecsTo(now)) / 1000.0;
    if (age < 45)
        return QStringLiteral("just now");
    if (age < 3600)
        return QString::number(qint64(age / 60)) + QStringLiteral("m ago");
    return shortTimeText(startedAt, calendar.zone, calendar.locale);
}

QString ActivityRow::inputLine(const QString& input)
{
    QString line = input;
    // Each newline becomes one space, since the input is drawn as a single line.
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

// Selected beats fresh and fresh beats hover, so a selected row under the mouse keeps the selected
// colour.
ActivityRow::Highlight ActivityRow::highlight(bool selected, bool fresh, bool hover)
{
    if (selected)
        return Highlight::Selected;
    if (fresh)
        return Highlight::Fresh;
    if (hover)
        return Highlight::Hover;
    return Highlight::None;
}

QColor ActivityRow::rowColour(Highlight highlight, const Theme& theme)
{
    switch (highlight) {
    case Highlight::Selected: return withAlpha(Theme::accent(), 0.13);
    case Highlight::Fresh: return withAlpha(Theme::accent(), 0.10);
    case Highlight::Hover: return withAlpha(theme.primary, 0.045);
    case Highlight::None: return Qt::transparent;
    }
    return Qt::transparent;
}

bool ActivityRow::isFresh(const QDateTime& startedAt, const QDateTime& shownAt)
{
    // True up to 5999 ms and false from 6000. A start after `shownAt` gives a negative difference
    // and counts as fresh.
    return startedAt.msecsTo(shownAt) < 6000;
}

QSize ActivityRow::sizeHint()
{
    const int title = QFontMetrics(Theme::font(Theme::TextStyle::Callout, QFont::Medium)).height();
    const int input = QFontMetrics(Theme::monoCaption()).height();
    const int meta = QFontMetrics(Theme::font(Theme::TextStyle::Caption2)).height();
    // The 6 stands for the two 3-pixel gaps between the lines and the 18 for paint()'s insets of 9
    // above and below. Lines of 16, 14 and 12 give 48 + 18 = 66. The input line is counted for
    // every call, so rows with and without input are equally high. The minimum of 38 leaves room
    // for the 34-pixel tile when the fonts are small.
    return {400, std::max(38, title + input + meta + 6) + 18};
}

void ActivityRow::paint(QPainter& p, const QRect& rect, const ActivityEvent& e, const State& state, const QDateTime& now,
                        const Calendar& calendar, const Theme& theme)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect);

    // Background: the strongest highlight, a fading flash over the normal colour.
    QColor fill = rowColour(highlight(state.selected, false, state.hover), theme);
    QPainterPath background;
    background.addRoundedRect(r, 11, 11);
    p.fillPath(background, fill);
    // highlight() was asked without freshness because `fresh` is a strength here, not a yes or no:
    // 0.5 lays the accent at 0.05 over the plain or hover colour. A selected row gets no flash.
    if (!state.selected && state.fresh > 0)
        p.fillPath(background, withAlpha(Theme::accent(), 0.10 * state.fresh));
    if (state.selected) {
        QLinearGradient gradient(r.left(), r.top() + 10, r.left() + 3, r.bottom() - 10);
        gradient.setColorAt(0, Theme::accent());
        gradient.setColorAt(1, Theme::violet());
        QPainterPath bar;
        bar.addRoundedRect(QRectF(r.left(), r.top() + 10, 3, r.height() - 20), 1.5, 1.5);
        p.fillPath(bar, gradient);
    }

    const QRectF content = r.adjusted(12, 9, -12, -9);
    const ActivityEvent::Status status = e.status;
    const QColor tint = statusTint(status, theme);

    // The plug's tile with its status badge.
    const QRectF tile(content.left(), content.center().y() - 17, 34, 34);
    QColor tileColour = plugTint(e);
    // A denied call keeps its plug's hue and lightness but a fifth of the saturation, so 0.8
    // becomes 0.16 and the tile looks greyed out.
    if (status == ActivityEvent::Status::Denied) {
        float h, s, l, a;
        tileColour.getHslF(&h, &s, &l, &a);
        tileColour = QColor::fromHslF(h, s * 0.2f, l, a);
    }
    QPainterPath tilePath;
    tilePath.addRoundedRect(tile, 34 * 0.28, 34 * 0.28);
    p.fillPath(tilePath, tileColour);
    drawSymbol(p, plugSymbol(e), Qt::white, QRectF(tile.center() - QPointF(8, 8), QSizeF(16, 16)));
    // The badge hangs 4 pixels over the tile's right and bottom edges. The pen in the window's
    // colour then draws a ring that separates it from the tile.
    const QRectF badge(tile.right() - 15 + 4, tile.bottom() - 15 + 4, 15, 15);
    p.setPen(QPen(theme.window, 2));
    p.setBrush(tint);
    p.drawEllipse(badge);
    drawSymbol(p, statusSymbol(status), Qt::white, badge.adjusted(3.5, 3.5, -3.5, -3.5));

    // The trailing column.
    const QFont captionSemibold = Theme::font(Theme::TextStyle::Caption, QFont::DemiBold);
    const QFont caption2 = Theme::font(Theme::TextStyle::Caption2);
    // A fixed width keeps the text column the same in every row of equal width, whatever the
    // status text is.
    const double trailingWidth = 110;
    const QRectF trailing(content.right() - trailingWidth, content.top(), trailingWidth, content.height());
    const double lineH = QFontMetrics(captionSemibold).height();
    // This line ends 2 pixels above the middle and the time below starts 3 under it, so the pair
    // stays centred whatever the fonts' heights.
    const QRectF statusLine(trailing.left(), trailing.center().y() - lineH - 2, trailing.width(), lineH);
    if (status == ActivityEvent::Status::Running) {
        // The clock runs from the start to `now`, so it advances when the row is painted again
        // with a later `now`.
        drawLine(p, captionSemibold, Theme::accent(), statusLine, clockText(double(e.startedAt.msecsTo(now)) / 1000.0), Qt::AlignRight);
    } else if (status == ActivityEvent::Status::Done) {
        // A finished call may have no end time. The text is then made from an empty value, and the
        // bar gets 0 seconds, which still shows its shortest fill.
        const std::optional<double> seconds = e.endedAt ? std::optional<double>(double(e.startedAt.msecsTo(*e.endedAt)) / 1000.0) : std::nullopt;
        const QString text = durationText(seconds);
        const QFont medium = Theme::font(Theme::TextStyle::Caption, QFont::Medium);
        const double textW = QFontMetrics(medium).horizontalAdvance(text);
        drawLine(p, medium, theme.secondary, statusLine, text, Qt::AlignRight);
        // Placed from the measured text, 6 pixels to its left, so the bar moves with the length of
        // the duration.
        DurationBar::paint(p, QRectF(statusLine.right() - textW - 6 - DurationBar::width, statusLine.center().y() - 2, DurationBar::width, 4),
                           seconds.value_or(0), theme);
    } else if (const std::optional<QString> word = statusWord(status)) {
        drawLine(p, captionSemibold, tint, statusLine, *word, Qt::AlignRight);
    }
    drawLine(p, caption2, theme.tertiary, QRectF(trailing.left(), trailing.center().y() + 3, trailing.width(), QFontMetrics(caption2).height()),
             rowTimeText(e.startedAt, now, calendar), Qt::AlignRight);

    // The text column.
    const double left = tile.right() + 12;
    // For a row 400 wide the text starts at 58 and the trailing column at 278, which leaves 278 -
    // 8 - 58 = 212.
    const double width = trailing.left() - 8 - left;
    const QFont titleFont = Theme::font(Theme::TextStyle::Callout, QFont::Medium);
    const QFont mono = Theme::monoCaption();
    const double titleH = QFontMetrics(titleFont).height();
    // Without input the line takes no height, and the title and meta line are centred as a pair.
    const double inputH = e.input.isEmpty() ? 0 : QFontMetrics(mono).height() + 3;
    const double metaH = QFontMetrics(caption2).height() + 3;
    double y = content.center().y() - (titleH + inputH + metaH) / 2;

    // Title line: the title, then the tier pill and the risk mark.
    double marks = 0;
    QString tierWord;
    if (e.tier) {
        tierWord = TierPill::word(*e.tier);
        // The pill's width as drawPill() works it out, plus the gap of 6 before it.
        marks += QFontMetrics(Theme::font(Theme::TextStyle::Caption2, QFont::Bold)).horizontalAdvance(tierWord) + 12 + 6;
    }
    const bool risky = e.risk != Risk::Read;
    if (risky)
        marks += 18 + 6;
    // The marks are reserved first and the title is elided to what remains. With 212 pixels, a
    // tier word 30 wide takes 48 and the risk mark 24, so the title gets at most 140. The lower
    // limit of 0 covers rows too narrow for the marks alone.
    const double titleW = std::min(double(QFontMetrics(titleFont).horizontalAdvance(e.title)), std::max(0.0, width - marks));
    drawLine(p, titleFont, theme.primary, QRectF(left, y, titleW, titleH), e.title);
    // Measured from the title's drawn width, so the marks follow a short title directly instead of
    // standing at the column's end.
    double x = left + titleW + 6;
    if (e.tier)
        x += drawPill(p, QPointF(x, y), titleH, tierWord, TierPill::colour(*e.tier)) + 6;
    if (risky) {
        const QColor riskColour = e.risk == Risk::Destructive ? Theme::red() : Theme::amber();
        const QRectF mark(x, y + (titleH - 16) / 2, 18, 16);
        QPainterPath path;
        path.addRoundedRect(mark, 8, 8);
        p.fillPath(path, withAlpha(riskColour, 0.14));
        drawSymbol(p, e.risk == Risk::Destructive ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("pencil"), riskColour,
                   QRectF(mark.center() - QPointF(4.5, 4.5), QSizeF(9, 9)));
    }
    y += titleH + 3;
    if (!e.input.isEmpty()) {
        // inputH includes the 3-pixel gap to the next line, which is taken off for the text's own
        // box.
        drawLine(p, mono, theme.secondary, QRectF(left, y, width, inputH - 3), inputLine(e.input));
        y += inputH;
    }

    // Meta line: the AI app, then the outcome's detail or the approver.
    QRectF meta(left, y, width, metaH - 3);
    drawSymbol(p, QStringLiteral("sparkles"), theme.tertiary, QRectF(meta.left(), meta.center().y() - 4.5, 9, 9));
    meta.setLeft(meta.left() + 13);
    QString tail;
    QColor tailColour = theme.tertiary;
    QString tailSymbol;
    const bool problem = status == ActivityEvent::Status::Failed || status == ActivityEvent::Status::Denied;
    // What went wrong matters more than who approved it, so a failed or denied call shows its
    // detail. If that is empty, the approver is shown as for other calls; the detail of a call
    // with another status isn't drawn here.
    if (problem && !e.detail.isEmpty()) {
        tail = e.detail;
        tailColour = withAlpha(tint, 0.9 * tint.alphaF());
    } else if (!e.approvedBy.isEmpty()) {
        tail = e.approvedBy;
        tailSymbol = QStringLiteral("checkmark.shield");
    }
    // The app's name takes the width it needs first, and the tail is elided into whatever is left.
    const double nameW = std::min(double(QFontMetrics(caption2).horizontalAdvance(e.clientName)), meta.width());
    drawLine(p, caption2, theme.tertiary, QRectF(meta.left(), meta.top(), nameW, meta.height()), e.clientName);
    if (!tail.isEmpty()) {
        double tx = meta.left() + nameW + 4;
        drawLine(p, caption2, theme.tertiary, QRectF(tx, meta.top(), 8, meta.height()), QStringLiteral("\u00b7"));
        tx += 10;
        if (!tailSymbol.isEmpty()) {
            drawSymbol(p, tailSymbol, theme.tertiary, QRectF(tx, meta.center().y() - 4.5, 9, 9));
            tx += 13;
        }
        drawLine(p, caption2, tailColour, QRectF(tx, meta.top(), std::max(0.0, meta.right() - tx), meta.height()), tail);
    }
    p.restore();
}

double DurationBar::filled(double seconds)
{
    if (std::isnan(seconds))
        return 0.08 * width;
    // A logarithmic scale on which each factor of ten adds a quarter: 0.01 s gives 0, 1 s gives
    // 0.5, 10 s gives 0.75 and 100 s fills the bar. Shorter or negative times are raised to 0.01
    // before the logarithm, and longer ones stop at the full width. Below 0.08 the fill stays at
    // that share, so a quick call still shows a stub.
    const double x = 0.25 * std::log10(std::max(0.01, seconds) * 100);
    return x >= 0.08 ? width * std::min(x, 1.0) : 0.08 * width;
}

QColor DurationBar::colour(double seconds)
{
    // The limits belong to the slower side: exactly 1 s is sky and exactly 10 s is amber. On the
    // bar these are the half and three-quarter marks.
    if (seconds < 1)
        return Theme::green();
    if (seconds < 10)
        return Theme::sky();
    return Theme::amber(); // also not a number
}

void DurationBar::paint(QPainter& p, const QRectF& rect, double seconds, const Theme& theme)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    // Only the position is taken from `rect`; the size is fixed at `width` by 4, so callers have
    // to reserve that much.
    track.addRoundedRect(QRectF(rect.left(), rect.top(), width, 4), 2, 2);
    p.fillPath(track, withAlpha(theme.primary, 0.07));
    QPainterPath fill;
    fill.addRoundedRect(QRectF(rect.left(), rect.top(), filled(seconds), 4), 2, 2);
    p.fillPath(fill, withAlpha(colour(seconds), 0.85));
    p.restore();
}

QString DayHeader::dayLabel(const QDateTime& day, const QDateTime& now, const Calendar& calendar)
{
    // Both times are turned into dates in the calendar's zone before they are compared, so a call
    // at 23:59 is "Yesterday" two minutes later.
    const QDate date = day.toTimeZone(calendar.zone).date();
    const QDate today = now.toTimeZone(calendar.zone).date();
    if (date == today)
        return QStringLiteral("Today");
    if (date == today.addDays(-1))
        return QStringLiteral("Yesterday");
    const qint64 days = date.daysTo(today);
    // A weekday name is clear for up to 6 days back. At 7 days it would be the same weekday as
    // today, so the date is written out.
    if (!date.isValid() || days > 6)
        return calendar.locale.toString(date, QStringLiteral("ddd, MMM d"));
    return calendar.locale.toString(date, QStringLiteral("dddd"));
}

QSize DayHeader::sizeHint()
{
    // The 14 is paint()'s inset of 7 above and below the text.
    return {400, QFontMetrics(Theme::font(Theme::TextStyle::Caption, QFont::Bold)).height() + 14};
}

void DayHeader::paint(QPainter& p, const QRect& rect, const QDateTime& day, const QList<ActivityEvent>& items, const QDateTime& now,
                      const Calendar& calendar, const Theme& theme)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect), 9, 9);
    // A factor under 100 makes lighter() darken, so the header stands out from the window in both
    // themes: brighter on dark, slightly darker on light.
    p.fillPath(clip, theme.window.lighter(theme.dark ? 130 : 98));
    const QRectF content = QRectF(rect).adjusted(12, 7, -12, -7);
    QFont label = Theme::font(Theme::TextStyle::Caption, QFont::Bold);
    // Set before the name is measured, because the extra spacing is part of its width.
    label.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    const QString name = dayLabel(day, now, calendar).toUpper();
    const double nameW = QFontMetrics(label).horizontalAdvance(name) + 2;
    drawLine(p, label, theme.primary, QRectF(content.left(), content.top(), nameW, content.height()), name);
    const ActivitySummary summary = ActivitySummary::of(items);
    const QFont caption = Theme::font(Theme::TextStyle::Caption);
    drawLine(p, caption, theme.secondary, QRectF(content.left() + nameW + 8, content.top(), 120, content.height()), callCountText(summary.calls));
    const QFont counts = Theme::font(Theme::TextStyle::Caption2, QFont::DemiBold);
    double x = content.right();
    // Works from the right edge inwards: each call draws its number and symbol, then moves `x`
    // left for the next. A number 12 wide uses 12 + 13 + 10 = 35 pixels, the last 10 being the
    // gap.
    auto addCount = [&](int n, const QString& symbol, const QColor& colour) {
        const QString text = QString::number(n);
        const double w = QFontMetrics(counts).horizontalAdvance(text);
        drawLine(p, counts, colour, QRectF(x - w, content.top(), w, content.height()), text);
        drawSymbol(p, symbol, colour, QRectF(x - w - 13, content.center().y() - 5, 10, 10));
        x -= w + 13 + 10;
    };
    // Problems come first and so stand at the right edge, with changes to their left. A count of 0
    // draws nothing and takes no room, so changes move to the edge when there are no problems.
    if (summary.problems >= 1)
        addCount(summary.problems, QStringLiteral("exclamationmark.circle.fill"), Theme::red());
    if (summary.changes >= 1)
        addCount(summary.changes, QStringLiteral("pencil"), Theme::amber());
    p.restore();
}

} // namespace tmk
