#pragma once

#include "activity/ActivityEvent.h"
#include "safety/Calendar.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QWidget>

#include <functional>

namespace tmk {

class Theme;

// One call on one line: the plug's tile with a status dot, the title with its tier, the input,
// and on the trailing side the status word over the AI app and the time. The whole padded row
// is one button: a click, Space or Return signals `pressed`. Main thread.
class EventRow : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool compact = false;             // tighter vertical padding (the approvals screen)
        std::function<QDateTime()> now;   // empty: the system clock
        Calendar calendar = Calendar::system();
    };

    explicit EventRow(ActivityEvent event, QWidget* parent = nullptr);
    EventRow(ActivityEvent event, Options options, QWidget* parent = nullptr);

    const ActivityEvent& event() const { return m_event; }
    bool compact() const { return m_options.compact; }

    // What the row shows, as functions of the event.
    // "Waiting for you", "Running", the duration of a done call ("" without an end), "Failed",
    // "Blocked", "Undone".
    static QString statusWord(const ActivityEvent& event);
    static QColor statusWordColour(ActivityEvent::Status status, const Theme& theme);
    static QColor statusDotColour(ActivityEvent::Status status, const Theme& theme);
    // Sky for a done or read call, else amber for write and red for destructive; at 0.9 opacity.
    static QColor tileColour(const ActivityEvent& event);
    // The input on one line: every line feed becomes a space.
    static QString inputLine(const QString& input);
    // "<clientName> · <relative time of startedAt>".
    static QString trailingText(const ActivityEvent& event, const QDateTime& now, const Calendar& calendar);

Q_SIGNALS:
    void pressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    ActivityEvent m_event;
    Options m_options;
    bool m_hovered = false;
    bool m_down = false;
};

} // namespace tmk
