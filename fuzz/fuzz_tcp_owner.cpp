// Text in the format of /proc/net/tcp{,6}: the reader must skip what does not parse and never
// make up an entry the lookups then trust wrongly.
#include "platform/TcpSocketOwner.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<tmk::tcpOwner::Entry> entries =
        tmk::tcpOwner::parse(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    for (const tmk::tcpOwner::Entry& e : entries) {
        if (e.localAddress.isNull() || e.remoteAddress.isNull())
            std::abort();
        // A live entry is always found by its own ends.
        const bool live = e.state != tmk::tcpOwner::timeWait && e.state != tmk::tcpOwner::listening;
        if (live && !tmk::tcpOwner::connectionOwner(entries, e.localAddress, e.localPort, e.remoteAddress, e.remotePort))
            std::abort();
    }
    (void)tmk::tcpOwner::listenerOwner(entries, 7820);
    return 0;
}
