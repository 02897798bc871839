#pragma once

#include "state/OwnerCheck.h"

#include <QString>

#include <coroutine>
#include <optional>
#include <utility>

namespace tmk::test {

// An owner prompt the test answers by hand, so it can stay open while other things happen.
struct OwnerPrompt {
    QString reason;
    std::optional<OwnerCheck> result;
    std::coroutine_handle<> caller;

    struct Wait {
        OwnerPrompt* prompt;
        bool await_ready() const noexcept { return prompt->result.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) const noexcept { prompt->caller = handle; }
        OwnerCheck await_resume() const { return *prompt->result; }
    };

    void finish(OwnerCheck check)
    {
        result = std::move(check);
        if (auto handle = std::exchange(caller, {}))
            handle.resume();
    }
};

} // namespace tmk::test
