/*
 * Carries a one-time stop signal from any thread to a handler queued on the main thread. Copies
 * share a mutex-guarded flag and at most one waiting handler; whichever of stop() and onStop()
 * comes second posts it.
 */
#include "mcp/CallStop.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <mutex>

namespace tmk {

struct CallStop::State {
    std::mutex lock;
    bool stopped = false;
    std::function<void()> handler;
};

namespace {

void postToMainThread(std::function<void()> handler)
{
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(handler), Qt::QueuedConnection);
}

} // namespace

CallStop CallStop::make()
{
    CallStop stop;
    stop.m_state = std::make_shared<State>();
    return stop;
}

void CallStop::stop() const
{
    if (!m_state)
        return;
    std::function<void()> handler;
    {
        std::lock_guard guard(m_state->lock);
        if (m_state->stopped)
            return;
        m_state->stopped = true;
        // Taking the handler out under the lock keeps a racing clear() or onStop() from touching
        // it while it is posted.
        handler = std::exchange(m_state->handler, {});
    }
    if (handler)
        postToMainThread(std::move(handler));
}

bool CallStop::stopped() const
{
    if (!m_state)
        return false;
    std::lock_guard guard(m_state->lock);
    return m_state->stopped;
}

void CallStop::onStop(std::function<void()> handler) const
{
    if (!m_state)
        return;
    {
        std::lock_guard guard(m_state->lock);
        if (!m_state->stopped) {
            m_state->handler = std::move(handler);
            return;
        }
    }
    postToMainThread(std::move(handler));
}

// Drops only a handler still waiting; one that stop() has already posted will still run.
void CallStop::clear() const
{
    if (!m_state)
        return;
    std::lock_guard guard(m_state->lock);
    m_state->handler = {};
}

} // namespace tmk
