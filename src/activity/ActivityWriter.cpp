/*
 * Queues disk work from callers and carries it out on a single thread. Callers add jobs under the
 * mutex and return; the thread takes the whole queue at once and works through it unlocked. Events
 * and session snapshots are gathered in memory and written out when a task comes up or the batch
 * ends.
 */
#include "activity/ActivityWriter.h"

#include "activity/ActivityDayFiles.h"

#include <QDir>

#include <optional>
#include <utility>
#include <vector>

namespace tmk {

// The thread is the last member declared, so the mutex, queue and flags exist before run() first
// touches them.
ActivityWriter::ActivityWriter(QString folder)
    : m_folder(std::move(folder))
    , m_thread([this] { run(); })
{
}

ActivityWriter::~ActivityWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_held = false;
    }
    m_wake.notify_all();
    m_thread.join();
}

void ActivityWriter::appendEvent(QString day, ActivityEvent event, QList<ActivitySession> sessions)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(Job{Job::Kind::Event, std::move(day), std::move(event), std::move(sessions), {}});
    }
    m_wake.notify_one();
}

void ActivityWriter::saveSessions(QList<ActivitySession> sessions)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(Job{Job::Kind::Sessions, {}, {}, std::move(sessions), {}});
    }
    m_wake.notify_one();
}

void ActivityWriter::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(Job{Job::Kind::Task, {}, {}, {}, std::move(job)});
    }
    m_wake.notify_one();
}

void ActivityWriter::setHeld(bool held)
{
    {
        std::lock_guard lock(m_mutex);
        m_held = held;
    }
    m_wake.notify_all();
}

void ActivityWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || (!m_held && !m_jobs.empty()); });
        // Stopping ends the loop only once the queue is empty, so jobs left at destruction still
        // get processed.
        if (m_jobs.empty() && m_stopping)
            return;
        std::deque<Job> jobs;
        jobs.swap(m_jobs);
        // Processing without the lock lets callers, and tasks themselves, queue more jobs; those
        // wait for the next round.
        lock.unlock();
        process(jobs);
        lock.lock();
    }
}

void ActivityWriter::process(std::deque<Job>& jobs)
{
    // Lines per day file in finish order, and the newest session snapshot, of the jobs
    // between two tasks.
    std::vector<std::pair<QString, QByteArray>> lines;
    std::optional<QList<ActivitySession>> sessions;

    const auto writeBatch = [&] {
        // A task with nothing gathered before it touches no file.
        if (lines.empty() && !sessions)
            return;
        ActivityDayFiles::ensureFolder(m_folder);
        const QDir dir(m_folder);
        for (const auto& [day, bytes] : lines)
            ActivityDayFiles::appendLines(dir.filePath(day + QStringLiteral(".jsonl")), bytes);
        if (sessions) {
            if (auto bytes = ActivitySession::encodeList(*sessions))
                ActivityDayFiles::saveSessions(m_folder, *bytes);
        }
        // Both are emptied because the next batch reuses them; otherwise the same lines would be
        // appended twice.
        lines.clear();
        sessions.reset();
    };

    for (Job& job : jobs) {
        switch (job.kind) {
        case Job::Kind::Event: {
            auto bytes = job.event.encode();
            if (!bytes)
                break; // nothing written, and these sessions are not saved
            bytes->append('\n');
            auto it = std::find_if(lines.begin(), lines.end(), [&](const auto& entry) { return entry.first == job.day; });
            if (it == lines.end())
                lines.emplace_back(job.day, std::move(*bytes));
            else
                it->second.append(*bytes);
            // Replaces any earlier snapshot, so three events in a row lead to one save, with the
            // third one's sessions.
            sessions = std::move(job.sessions);
            break;
        }
        case Job::Kind::Sessions:
            sessions = std::move(job.sessions);
            break;
        case Job::Kind::Task:
            // Puts the earlier events on disk first, so a task that reads the day files finds them
            // there.
            writeBatch();
            job.task();
            break;
        }
    }
    writeBatch();
}

} // namespace tmk
