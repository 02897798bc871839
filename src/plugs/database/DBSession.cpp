/*
 * Runs a session's blocking calls on its own worker and brings the outcome back to the main
 * thread. C++ forbids co_await inside a catch block, so run and onWorker keep the exception,
 * switch threads first and rethrow it there.
 */
#include "plugs/database/DBSession.h"

#include "plugs/database/SqlLog.h"
#include "platform/Threads.h"

#include <exception>
#include <optional>

Q_LOGGING_CATEGORY(lcSql, "tmk.sql")

namespace tmk {

QCoro::Task<DBResult> DBSession::run(QString sql, bool simple)
{
    std::optional<DBResult> result;
    std::exception_ptr error;
    co_await m_worker.resumeHere();
    try {
        result = runBlocking(sql, simple);
    } catch (...) {
        error = std::current_exception();
    }
    co_await resumeOnMainThread();
    if (error)
        std::rethrow_exception(error);
    // No error means the assignment on the worker finished, so the optional holds a result here.
    co_return std::move(*result);
}

QCoro::Task<> DBSession::close()
{
    co_await m_worker.resumeHere();
    closeBlocking();
    co_await resumeOnMainThread();
}

QCoro::Task<> DBSession::onWorker(std::function<void()> job)
{
    std::exception_ptr error;
    co_await m_worker.resumeHere();
    try {
        job();
    } catch (...) {
        error = std::current_exception();
    }
    co_await resumeOnMainThread();
    if (error)
        std::rethrow_exception(error);
}

} // namespace tmk
