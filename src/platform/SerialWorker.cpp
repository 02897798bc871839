/*
 * Runs queued jobs on one thread: post appends under the mutex and wakes run, which takes from the
 * front. The destructor joins that thread, so it must not run on it.
 */
#include "platform/SerialWorker.h"

namespace tmk {

SerialWorker::SerialWorker() : m_thread([this] { run(); }) {}

SerialWorker::~SerialWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void SerialWorker::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

bool SerialWorker::isCurrentThread() const
{
    return std::this_thread::get_id() == m_thread.get_id();
}

void SerialWorker::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // Empty here means stopping, so jobs still queued at destruction run first.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // The mutex is released by now, so a job may itself post.
        job();
    }
}

} // namespace tmk
