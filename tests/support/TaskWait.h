#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <utility>

namespace tmk::test {

// QCoro::waitFor for a task that may throw: QCoro 0.8's waitFor never leaves its loop when the
// awaited task ends with an exception. This one rethrows it to the caller.
template <typename T>
T waitForTask(QCoro::Task<T> task)
{
    std::exception_ptr error;
    auto wrapper = [&error](QCoro::Task<T> inner) -> QCoro::Task<std::optional<T>> {
        try {
            co_return co_await std::move(inner);
        } catch (...) {
            error = std::current_exception();
        }
        co_return std::nullopt;
    };
    std::optional<T> value = QCoro::waitFor(wrapper(std::move(task)));
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

inline void waitForTask(QCoro::Task<> task)
{
    std::exception_ptr error;
    auto wrapper = [&error](QCoro::Task<> inner) -> QCoro::Task<> {
        try {
            co_await std::move(inner);
        } catch (...) {
            error = std::current_exception();
        }
    };
    QCoro::waitFor(wrapper(std::move(task)));
    if (error)
        std::rethrow_exception(error);
}

} // namespace tmk::test
