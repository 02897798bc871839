// Any bytes as an activity day file: no crash, every event read back encodes to a line that
// reads back again, and a bad line costs only itself: the input cut in two and joined again at
// a line boundary reads as the events of both halves, in order.
#include "activity/ActivityDayFiles.h"

#include <cstdint>
#include <cstdlib>

namespace {

using tmk::ActivityDayFiles;

void checkRoundTrip(const ActivityDayFiles::Read& read)
{
    for (const tmk::ActivityEvent& event : read.events) {
        const auto line = event.encode();
        if (!line || !tmk::ActivityEvent::decode(*line).ok())
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const ActivityDayFiles::Read whole = ActivityDayFiles::readLines(bytes);
    checkRoundTrip(whole);

    // Two day files: the first half, ended as a whole line, and the rest.
    QByteArray first = bytes.first(bytes.size() / 2).toByteArray();
    if (!first.isEmpty() && !first.endsWith('\n'))
        first.append('\n');
    const QByteArrayView second = bytes.sliced(bytes.size() / 2);
    const ActivityDayFiles::Read a = ActivityDayFiles::readLines(first);
    const ActivityDayFiles::Read b = ActivityDayFiles::readLines(second);
    const ActivityDayFiles::Read joined = ActivityDayFiles::readLines(first + second.toByteArray());
    if (joined.events != a.events + b.events || joined.skipped != a.skipped + b.skipped)
        std::abort();
    return 0;
}
