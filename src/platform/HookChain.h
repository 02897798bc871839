#pragma once

#include <functional>
#include <utility>

namespace tmk {

// The one rule for every installer of a hook: keep the function found there and call it after
// one's own, so a hook set earlier (a test program's scripted presenter) keeps working.
template <typename... Args>
void chainHook(std::function<void(Args...)>& hook, std::function<void(Args...)> mine)
{
    hook = [mine = std::move(mine), before = std::move(hook)](Args... args) {
        if (mine)
            mine(args...);
        if (before)
            before(args...);
    };
}

} // namespace tmk
