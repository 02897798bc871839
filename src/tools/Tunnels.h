#pragma once

#include <QFuture>

namespace tmk {

// What the hub needs of the SSH tunnel manager and its folder of temporary key files.
class Tunnels {
public:
    virtual ~Tunnels() = default;

    // Ends every forward not used for longer than this many seconds. Any thread.
    virtual QFuture<void> closeIdle(double seconds) = 0;
    // Ends every forward. Any thread.
    virtual QFuture<void> closeAll() = 0;
    // Deletes the folder of temporary SSH key files; errors are ignored. Main thread.
    virtual void removeSSHKeyFolder() = 0;

    // No tunnels and no key folder.
    static Tunnels& none();
};

inline Tunnels& Tunnels::none()
{
    struct None final : Tunnels {
        QFuture<void> closeIdle(double) override { return QtFuture::makeReadyFuture(); }
        QFuture<void> closeAll() override { return QtFuture::makeReadyFuture(); }
        void removeSSHKeyFolder() override {}
    };
    static None instance;
    return instance;
}

} // namespace tmk
