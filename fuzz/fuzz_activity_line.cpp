// Any bytes as an activity day file: no crash, and every event read back encodes to a line
// that reads back again.
#include "activity/ActivityDayFiles.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto read = tmk::ActivityDayFiles::readLines(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    for (const tmk::ActivityEvent& event : read.events) {
        const auto line = event.encode();
        if (!line || !tmk::ActivityEvent::decode(*line).ok())
            std::abort();
    }
    return 0;
}
