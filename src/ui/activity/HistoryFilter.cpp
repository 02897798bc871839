/*
 * Turns a history filter into a time span and tests calls against its app, plug and search. The
 * two halves are separate: `bounds` gives the start and end, while matching never looks at a date,
 * so a caller needs both. `matches` builds a HistoryMatch for each call, which lower-cases the
 * search again; one HistoryMatch kept for a whole list does that once.
 */
#include "ui/activity/HistoryFilter.h"

#include "tools/PlugInfo.h"

#include <algorithm>

namespace tmk {

namespace {

// Whether ASCII `text` holds the lower-case ASCII `query`, ignoring the case of `text`.
bool asciiContains(QStringView text, QStringView query)
{
    // std::search hands over the text character first and the query character second, so just the
    // text is folded; an upper-case letter in the query would never match. 'Q' is 81, and 81 + 32
    // = 113 is 'q'.
    const auto lowered = [](QChar t, QChar q) {
        const char16_t c = t.unicode();
        return (c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c) == q.unicode();
    };
    return std::search(text.begin(), text.end(), query.begin(), query.end(), lowered) != text.end();
}

} // namespace

HistoryFilter::HistoryFilter() : HistoryFilter(initial(QDateTime::currentDateTime(), QTimeZone::systemTimeZone())) {}

HistoryFilter HistoryFilter::initial(const QDateTime& now, const QTimeZone& zone)
{
    // The public default constructor calls this function, so using it here would recurse without
    // end; the Blank constructor breaks the circle.
    HistoryFilter filter{Blank{}};
    const QDateTime local = now.toTimeZone(zone);
    const QDateTime weekAgo = local.addDays(-7);
    filter.from = weekAgo.isValid() ? weekAgo : local;
    filter.to = local;
    return filter;
}

std::pair<QDateTime, QDateTime> HistoryFilter::bounds(const QDateTime& now, const QTimeZone& zone) const
{
    const QDateTime local = now.toTimeZone(zone);
    switch (range) {
    case Range::Today:
        return {local.date().startOfDay(zone), local};
    case Range::Week:
        // addDays steps by calendar date, so 14:30 goes back to 14:30 seven dates earlier, even if
        // a clock change makes that 167 or 169 hours.
        return {local.addDays(-7), local};
    case Range::Month:
        return {local.addDays(-30), local};
    case Range::Quarter:
        return {local.addDays(-90), local};
    case Range::All:
        return {historyBeginning(), local};
    case Range::Custom:
        // The end is the start of the day after `to`, so the last day counts in full: 3 to 5 March
        // runs from 3 March 00:00 to 6 March 00:00.
        return {from.toTimeZone(zone).date().startOfDay(zone), to.toTimeZone(zone).date().addDays(1).startOfDay(zone)};
    }
    return {local, local};
}

bool HistoryFilter::matches(const ActivityEvent& event) const
{
    return HistoryMatch(*this)(event);
}

bool HistoryFilter::isFiltered() const
{
    return range != Range::Week || !app.isEmpty() || !plug.isEmpty() || !search.isEmpty();
}

QList<HistoryFilter::Range> HistoryFilter::ranges()
{
    return {Range::Today, Range::Week, Range::Month, Range::Quarter, Range::All, Range::Custom};
}

QString HistoryFilter::rangeTitle(Range range)
{
    switch (range) {
    case Range::Today: return QStringLiteral("Today");
    case Range::Week: return QStringLiteral("Last 7 days");
    case Range::Month: return QStringLiteral("Last 30 days");
    case Range::Quarter: return QStringLiteral("Last 90 days");
    case Range::All: return QStringLiteral("All time");
    case Range::Custom: return QStringLiteral("Custom\u2026");
    }
    return {};
}

QString HistoryFilter::rangeID(Range range)
{
    switch (range) {
    case Range::Today: return QStringLiteral("today");
    case Range::Week: return QStringLiteral("week");
    case Range::Month: return QStringLiteral("month");
    case Range::Quarter: return QStringLiteral("quarter");
    case Range::All: return QStringLiteral("all");
    case Range::Custom: return QStringLiteral("custom");
    }
    return {};
}

// m_queryAscii is worked out from m_query, so m_query must stay declared before it in the class.
HistoryMatch::HistoryMatch(const HistoryFilter& filter)
    : m_app(filter.app), m_plug(filter.plug), m_query(filter.search.toLower()), m_queryAscii(QtPrivate::isAscii(QStringView(m_query)))
{
}

bool HistoryMatch::operator()(const ActivityEvent& event) const
{
    if (!m_app.isEmpty() && m_app != event.clientKey)
        return false;
    if (!m_plug.isEmpty() && m_plug != event.plug)
        return false;
    if (m_query.isEmpty())
        return true;
    for (const QString* field : {&event.title, &event.input, &event.clientName, &event.connectionName, &event.tool}) {
        // An ASCII field lower-cases to ASCII: compare in place instead of making a lower-cased copy.
        if (QtPrivate::isAscii(QStringView(*field))) {
            // A non-ASCII query can't occur in an ASCII field, so that pair is passed over without
            // a search.
            if (m_queryAscii && asciiContains(*field, m_query))
                return true;
        } else if (field->toLower().contains(m_query)) {
            return true;
        }
    }
    return false;
}

QDateTime historyBeginning()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

QString plugDisplayTitle(const QString& plugID)
{
    for (const PlugInfo& info : PlugInfo::all()) {
        if (info.id == plugID)
            return info.title;
    }
    if (plugID == QLatin1String("tandemark"))
        return QStringLiteral("Tandemark");
    QString title = plugID.toLower();
    bool wordStart = true;
    for (QChar& c : title) {
        if (c.isSpace()) {
            wordStart = true;
        } else if (wordStart) {
            // Just white space starts a new word: "my-plug tool" becomes "My-plug Tool".
            c = c.toUpper();
            wordStart = false;
        }
    }
    return title;
}

} // namespace tmk
