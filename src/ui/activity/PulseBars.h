#pragma once

#include "activity/ActivityEvent.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

namespace tmk {

// The calls of the last hour, one bar a minute, each split into reads, changes and problems.
// Main thread.
class PulseBars : public QWidget {
    Q_OBJECT
public:
    struct Bucket {
        int reads = 0;
        int changes = 0;
        int problems = 0;
        int total() const { return reads + changes + problems; }
        bool operator==(const Bucket&) const = default;
    };

    PulseBars(QList<ActivityEvent> events, QDateTime now, int minutes = 60, int height = 40, QWidget* parent = nullptr);

    void setEvents(const QList<ActivityEvent>& events, const QDateTime& now);
    const QList<Bucket>& buckets() const { return m_buckets; }

    static QList<Bucket> bucketsOf(const QList<ActivityEvent>& events, const QDateTime& now, int minutes);
    static int scale(const QList<Bucket>& buckets);
    // "This minute: no calls", "3 min ago: 2 calls, 1 change".
    static QString tooltip(const Bucket& bucket, int minutesAgo);

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int bucketAt(int x) const;

    QList<Bucket> m_buckets;
    int m_minutes;
    int m_height;
};

} // namespace tmk
