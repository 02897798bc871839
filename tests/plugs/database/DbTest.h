#pragma once

// Waiting on tasks that may throw: QCoro::waitFor would wait forever on a task that throws.
#include "tools/ToolError.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <ostream>
#include <optional>

namespace tmk::test {

template <typename T>
struct Outcome {
    std::optional<T> value;
    std::optional<QString> error; // the thrown error's text
};

inline QString errorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ToolError& failure) {
        return failure.description();
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

template <typename T>
QCoro::Task<Outcome<T>> catching(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    try {
        outcome.value = co_await std::move(task);
    } catch (...) {
        outcome.error = errorText(std::current_exception());
    }
    co_return outcome;
}

inline QCoro::Task<std::optional<QString>> catchingVoid(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        co_return errorText(std::current_exception());
    }
    co_return std::nullopt;
}

// The task's value, or its error's text.
template <typename T>
Outcome<T> settle(QCoro::Task<T> task)
{
    return QCoro::waitFor(catching(std::move(task)));
}

// None when the task ended, else its error's text.
inline std::optional<QString> settleVoid(QCoro::Task<> task)
{
    return QCoro::waitFor(catchingVoid(std::move(task)));
}

} // namespace tmk::test

// Readable failures: gtest prints a QString as its UTF-8 text.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
