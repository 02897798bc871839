#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

#include <coroutine>
#include <exception>

// Moving a coroutine between the main thread and the worker pool. The hop is posted from
// await_suspend, when the coroutine is already suspended, so resuming it on the other thread at
// once is safe.
namespace tmk {

inline bool isMainThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// co_await resumeOnMainThread(): the rest of the coroutine runs on the Qt main thread.
struct resumeOnMainThread {
    bool await_ready() const noexcept { return isMainThread(); }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

// co_await resumeOnWorker(): the rest of the coroutine runs on a thread of the global pool.
struct resumeOnWorker {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QThreadPool::globalInstance()->start([handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

// A coroutine nobody awaits: it starts at once and frees itself when it ends. Used where a result
// is handed over through a thread-safe channel (a QPromise, a locked write) instead of co_await,
// so that no continuation is ever registered from one thread while another thread finishes it.
struct Detached {
    struct promise_type {
        Detached get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
    };
};

} // namespace tmk
