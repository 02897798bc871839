#pragma once

#include "tools/ToolError.h"

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>

namespace tmk::test {

// A task's value or its ToolError. QCoro's waitFor never returns from a task that throws, so
// tests wait through this.
template <typename T>
struct Settled {
    std::optional<T> value;
    std::optional<ToolError> error;

    QString errorText() const { return error ? error->description() : QString(); }
};

template <typename T>
QCoro::Task<Settled<T>> catching(QCoro::Task<T> task)
{
    Settled<T> out;
    try {
        out.value = co_await std::move(task);
    } catch (const ToolError& error) {
        out.error = error;
    } catch (...) {
        out.error = ToolError::failed(QStringLiteral("(not a ToolError)"));
    }
    co_return out;
}

template <typename T>
Settled<T> settle(QCoro::Task<T> task)
{
    return QCoro::waitFor(catching(std::move(task)));
}

} // namespace tmk::test
