#pragma once

#include "platform/Result.h"

namespace tmk {

// What the MCP service needs of the Unix socket server: start it once, drain it and stop it at
// the end.
class SocketEndpoint {
public:
    virtual ~SocketEndpoint() = default;

    // Fails with the text the user reads, such as "Could not listen on the local socket.".
    virtual Result<void> start() = 0;
    // Quitting: takes no new connection or request; a connection closes once its replies are out.
    virtual void drain() = 0;
    virtual void stop() = 0;
};

} // namespace tmk
