#pragma once

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tmk {

// One thread that runs posted jobs one after another, in the order they were posted. Used where
// calls may block (keyring D-Bus calls) and must still be seen in order: a read after a write
// sees it.
class SerialWorker {
public:
    SerialWorker();
    ~SerialWorker(); // runs the jobs still queued, then joins
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    void post(std::function<void()> job);
    bool isCurrentThread() const;

    // co_await worker.resumeHere(): the rest of the coroutine runs on this worker.
    struct Hop {
        SerialWorker* worker;
        bool await_ready() const noexcept { return worker->isCurrentThread(); }
        void await_suspend(std::coroutine_handle<> handle) const
        {
            worker->post([handle] { handle.resume(); });
        }
        void await_resume() const noexcept {}
    };
    Hop resumeHere() { return Hop{this}; }

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace tmk
