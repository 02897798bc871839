#pragma once

#include <QFuture>

namespace tmk {

// What the hub needs of a pool that owns its connections on threads of its own (the SQL pool,
// the Redis pool). Callable from any thread; the future finishes once the pool has done it.
// Nothing is reported: failures stay inside the pool.
class SessionPool {
public:
    virtual ~SessionPool() = default;

    // Closes and forgets every session not used for longer than this many seconds.
    virtual QFuture<void> closeIdle(double seconds) = 0;
    // Closes and forgets every session.
    virtual QFuture<void> closeAll() = 0;

    // Holds nothing, so has nothing to close.
    static SessionPool& none();
};

inline SessionPool& SessionPool::none()
{
    struct None final : SessionPool {
        QFuture<void> closeIdle(double) override { return QtFuture::makeReadyFuture(); }
        QFuture<void> closeAll() override { return QtFuture::makeReadyFuture(); }
    };
    static None instance;
    return instance;
}

} // namespace tmk
