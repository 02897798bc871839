#pragma once

#include "activity/ActivityEvent.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

class QPushButton;

namespace tmk {

// A call happening now: the plug's tile with a turning ring while it runs, its latest output
// line, its status, app and connection, and a running clock; "Review" for a call waiting for
// approval. The whole card is one button: a click, Space or Return signals `pressed`. The owner
// passes the 1-second clock. Main thread.
class LiveCallCard : public QWidget {
    Q_OBJECT
public:
    LiveCallCard(ActivityEvent event, bool selected, std::function<void()> onReview, QDateTime now, QWidget* parent = nullptr);

    const ActivityEvent& event() const { return m_event; }
    void setEvent(const ActivityEvent& event, bool selected);
    void setNow(const QDateTime& now);

    // Amber while waiting, the accent otherwise.
    static QColor tint(ActivityEvent::Status status);
    // The last non-blank output line, trimmed of spaces and tabs; else the input on one line.
    static QString summary(const ActivityEvent& event);
    static QString statusWord(ActivityEvent::Status status);

    QSize sizeHint() const override;

Q_SIGNALS:
    void pressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    ActivityEvent m_event;
    bool m_selected;
    std::function<void()> m_onReview;
    QDateTime m_now;
    QPushButton* m_review = nullptr;
    QVariantAnimation m_spin;    // the ring, once every 1.1 s
    QVariantAnimation m_shimmer; // the light along the bottom, every 1.4 s
};

} // namespace tmk
