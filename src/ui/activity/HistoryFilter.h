#pragma once

#include "activity/ActivityEvent.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <utility>

namespace tmk {

// What a history list is narrowed by: a date range, an AI app, a plug and a search text. A plain
// value; the date range is applied by loading, the rest by `matches`.
struct HistoryFilter {
    enum class Range { Today, Week, Month, Quarter, All, Custom };

    Range range = Range::Week;
    QDateTime from; // used by the custom range only
    QDateTime to;
    QString app;    // a client key; empty: every app
    QString plug;   // a plug id; empty: every plug
    QString search;

    // The default filter at the current time.
    HistoryFilter();
    // The default filter at `now`: `from` 7 calendar days back in `zone`.
    static HistoryFilter initial(const QDateTime& now, const QTimeZone& zone);

    bool operator==(const HistoryFilter&) const = default;

    // Start and end of the range, calendar days counted in `zone` (daylight-saving safe).
    std::pair<QDateTime, QDateTime> bounds(const QDateTime& now, const QTimeZone& zone) const;
    bool matches(const ActivityEvent& event) const;
    // The range is not "Last 7 days", or an app, plug or search is set.
    bool isFiltered() const;

    static QList<Range> ranges();
    static QString rangeTitle(Range range);
    static QString rangeID(Range range); // "today", "week", …

private:
    struct Blank {};
    explicit HistoryFilter(Blank) {}
};

// `HistoryFilter::matches` with the search lower-cased once, for walking long lists.
class HistoryMatch {
public:
    explicit HistoryMatch(const HistoryFilter& filter);
    bool operator()(const ActivityEvent& event) const;

private:
    QString m_app;
    QString m_plug;
    QString m_query; // lower-cased
    bool m_queryAscii = true;
};

// The earliest start of the "All time" range: 0001-01-01T00:00:00Z, whose date text has no sign.
QDateTime historyBeginning();

// The title of a plug id: the catalogue's, "Tandemark" for the hub's own tools, else each word
// capitalised.
QString plugDisplayTitle(const QString& plugID);

} // namespace tmk
