#pragma once

#include <QUuid>

#include <qcoro/qcorotask.h>

namespace tmk {

// What the hub needs of the proxy plug beyond Plug: starting and stopping the child MCP servers.
// The plug made for "proxy" implements it. Main thread.
class ProxyControl {
public:
    virtual ~ProxyControl() = default;

    // Brings the running child servers in line with the saved, enabled ones. Failures are kept
    // per server by the plug.
    virtual QCoro::Task<> restart() = 0;
    // Forgets one server's child (ending it) and brings the servers in line again, so an edited
    // server starts anew from its saved record.
    virtual QCoro::Task<> restartServer(QUuid id) = 0;
    // Ends every child server; requests still waiting on one end with "Stopped.".
    virtual void stopAll() = 0;

    // No child servers to start or stop.
    static ProxyControl& none();
};

inline ProxyControl& ProxyControl::none()
{
    struct None final : ProxyControl {
        QCoro::Task<> restart() override { co_return; }
        QCoro::Task<> restartServer(QUuid) override { co_return; }
        void stopAll() override {}
    };
    static None instance;
    return instance;
}

} // namespace tmk
