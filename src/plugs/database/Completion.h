#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tmk {

// A result that socket and timer handlers settle once and one coroutine awaits, all on the main
// thread. The waiter is resumed from the event loop, never from inside the handler that settled
// it, so a resumed caller may close or drop the socket whose signal settled it. Settling again
// does nothing: the first answer wins.
template <typename T>
class Completion {
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        bool settled = false;
        std::coroutine_handle<> waiter;
    };

public:
    Completion() : m_state(std::make_shared<State>()) {}

    bool settled() const { return m_state->settled; }

    bool resolve(T value)
    {
        if (m_state->settled)
            return false;
        m_state->value = std::move(value);
        finish();
        return true;
    }
    bool fail(std::exception_ptr error)
    {
        if (m_state->settled)
            return false;
        m_state->error = std::move(error);
        finish();
        return true;
    }
    template <typename E>
    bool fail(E error) { return fail(std::make_exception_ptr(std::move(error))); }

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->settled; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
        T await_resume()
        {
            state->waiter = nullptr;
            if (state->error)
                std::rethrow_exception(state->error);
            return std::move(*state->value);
        }
        // A frame destroyed while it waits must not be resumed later.
        ~Awaiter() { if (state) state->waiter = nullptr; }
        Awaiter(std::shared_ptr<State> s) : state(std::move(s)) {}
        Awaiter(Awaiter&& other) noexcept : state(std::move(other.state)) {}
    };
    Awaiter operator co_await() const { return Awaiter{m_state}; }

private:
    void finish()
    {
        m_state->settled = true;
        if (!m_state->waiter)
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [state = m_state] {
                if (std::coroutine_handle<> handle = std::exchange(state->waiter, nullptr))
                    handle.resume();
            },
            Qt::QueuedConnection);
    }

    std::shared_ptr<State> m_state;
};

// Many coroutines waiting for one happening on the main thread; each is resumed from the event
// loop when it fires. Firing again does nothing.
class Happening {
    struct State {
        bool fired = false;
        std::vector<std::coroutine_handle<>*> waiters;
    };

public:
    Happening() : m_state(std::make_shared<State>()) {}

    void fire() const
    {
        if (m_state->fired)
            return;
        m_state->fired = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [state = m_state] {
                const auto waiters = std::exchange(state->waiters, {});
                for (std::coroutine_handle<>* slot : waiters) {
                    if (std::coroutine_handle<> handle = std::exchange(*slot, nullptr))
                        handle.resume();
                }
            },
            Qt::QueuedConnection);
    }

    struct Awaiter {
        std::shared_ptr<State> state;
        std::coroutine_handle<> handle;
        bool await_ready() const noexcept { return state->fired; }
        void await_suspend(std::coroutine_handle<> h) noexcept
        {
            handle = h;
            state->waiters.push_back(&handle);
        }
        void await_resume() const noexcept {}
        ~Awaiter()
        {
            if (!state)
                return;
            auto& list = state->waiters;
            list.erase(std::remove(list.begin(), list.end(), &handle), list.end());
        }
        Awaiter(std::shared_ptr<State> s) : state(std::move(s)) {}
        Awaiter(Awaiter&& other) noexcept : state(std::move(other.state)), handle(std::exchange(other.handle, nullptr)) {}
    };
    Awaiter operator co_await() const { return Awaiter{m_state}; }

private:
    std::shared_ptr<State> m_state;
};

} // namespace tmk
