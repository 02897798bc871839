#pragma once

#include <functional>
#include <memory>

namespace tmk {

// Tells a tool call that its AI app stopped waiting for it: the app cancelled the request, or
// the connection that made it closed. Copies share one state. stop() may come from any thread;
// the handler always runs on the main thread, at most once.
class CallStop {
public:
    // A stop that no one can fire.
    CallStop() = default;
    static CallStop make();

    // Any thread. Only the first call counts.
    void stop() const;
    bool stopped() const;

    // Main thread. `handler` runs on the main thread when the call is stopped (soon, when it
    // already is); it replaces an earlier handler. clear() drops it.
    void onStop(std::function<void()> handler) const;
    void clear() const;

    bool operator==(const CallStop& other) const { return m_state == other.m_state; }

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace tmk
