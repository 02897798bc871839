#pragma once

#include "activity/ActivityEvent.h"
#include "safety/Calendar.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

class QPainter;

namespace tmk {

class Theme;

// One recorded call as a row of the activity list, and the list's status table. Drawn by the
// list's delegate, so only the rows in view are painted. Main thread.
struct ActivityRow {
    static QString statusSymbol(ActivityEvent::Status status);
    static QColor statusTint(ActivityEvent::Status status, const Theme& theme);
    // "Waiting for you", "Failed", "Blocked", "Undone"; none for running and done.
    static std::optional<QString> statusWord(ActivityEvent::Status status);

    // "just now", "12m ago", else the short time of day; there is no "Yesterday" form.
    static QString rowTimeText(const QDateTime& startedAt, const QDateTime& now, const Calendar& calendar);
    // The input on one line: each line feed a space.
    static QString inputLine(const QString& input);

    enum class Highlight { None, Hover, Fresh, Selected };
    // Selected beats fresh, which beats hover.
    static Highlight highlight(bool selected, bool fresh, bool hover);
    static QColor rowColour(Highlight highlight, const Theme& theme);
    // A call listed less than 6 s after it started flashes once; `shownAt` is the clock's time.
    static bool isFresh(const QDateTime& startedAt, const QDateTime& shownAt);

    struct State {
        bool selected = false;
        bool hover = false;
        double fresh = 0; // the flash's strength, 1 at first, fading to 0
    };

    static QSize sizeHint();
    static void paint(QPainter& painter, const QRect& rect, const ActivityEvent& event, const State& state,
                             const QDateTime& now, const Calendar& calendar, const Theme& theme);
};

// The bar of a call's duration on a log scale, 34 wide.
struct DurationBar {
    static constexpr double width = 34;
    static double filled(double seconds);
    static QColor colour(double seconds);
    static void paint(QPainter& painter, const QRectF& rect, double seconds, const Theme& theme);
};

// The header over one day of the list: its name and how many calls, changes and problems.
struct DayHeader {
    // "Today", "Yesterday", the weekday up to 6 days back and for later days, else "Mon, Jan 5".
    static QString dayLabel(const QDateTime& day, const QDateTime& now, const Calendar& calendar);
    static QSize sizeHint();
    static void paint(QPainter& painter, const QRect& rect, const QDateTime& day, const QList<ActivityEvent>& items,
                      const QDateTime& now, const Calendar& calendar, const Theme& theme);
};

} // namespace tmk
