#pragma once

#include "platform/Result.h"

#include <QtGlobal>

namespace tmk {

// What the MCP service needs of the local HTTP endpoint: a listener it starts and stops from the
// main thread. The endpoint itself is made once, with the service.
class HttpListener {
public:
    virtual ~HttpListener() = default;

    // Fails with the system's description when the listener cannot be made.
    virtual Result<void> startListener(quint16 port) = 0;
    // Stops accepting; connections already accepted run to their end. Fine when not listening.
    virtual void stopListener() = 0;
    // Replaces the access token at once (the work may finish on another thread), because
    // another user may have received it. Does nothing where there is no token.
    virtual void replaceToken() {}
};

} // namespace tmk
