#pragma once

#include "activity/ActivityEvent.h"
#include "activity/ActivitySession.h"

#include <QList>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tmk {

// The activity log's one disk thread. Jobs run in the order they were queued; finished events
// waiting together are appended as one write per day file, and of the session snapshots
// waiting together only the newest is saved. A tool call never waits for any of it.
class ActivityWriter {
public:
    explicit ActivityWriter(QString folder);
    ~ActivityWriter(); // writes everything still queued, then joins
    ActivityWriter(const ActivityWriter&) = delete;
    ActivityWriter& operator=(const ActivityWriter&) = delete;

    const QString& folder() const { return m_folder; }

    // The event goes into the file of `day`; the sessions are saved with it unless its
    // encoding fails.
    void appendEvent(QString day, ActivityEvent event, QList<ActivitySession> sessions);
    void saveSessions(QList<ActivitySession> sessions);
    // Runs after every job queued before it.
    void post(std::function<void()> job);

    // Test hook: while held, queued jobs wait.
    void setHeld(bool held);

private:
    struct Job {
        enum class Kind { Event, Sessions, Task } kind;
        QString day;
        ActivityEvent event;
        QList<ActivitySession> sessions;
        std::function<void()> task;
    };

    void run();
    void process(std::deque<Job>& jobs);

    const QString m_folder;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_held = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace tmk
