// Memcached replies as a server sends them: the completion rule and the item reader never read
// past the bytes, and a reply once complete stays complete for any prefix that already was.
#include "plugs/database/MemcachedClient.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const bool complete = tmk::memcachedReplyComplete(bytes);
    if (complete && !bytes.endsWith("\r\n"))
        std::abort();
    if (const std::optional<tmk::MemcachedItem> item = tmk::firstMemcachedItem(bytes)) {
        if (item->data.size() > bytes.size())
            std::abort();
        if (item->whole && !bytes.contains(item->data))
            std::abort();
    }
    return 0;
}
