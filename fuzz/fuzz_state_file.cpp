// Any bytes as a state file: no crash, and what an object reads as writes a text that reads again
// whole, with nothing left out, and writes the same text once more.
#include "state/SavedState.h"
#include "state/SharedJSON.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto parsed = tmk::sharedJSON::decode(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!parsed || !parsed->isObject())
        return 0;
    const auto read = tmk::SavedState::fromJson(parsed->toObject());
    const auto first = tmk::sharedJSON::encode(read.state.toJson());
    if (!first)
        std::abort();
    const auto again = tmk::sharedJSON::decode(*first);
    if (!again || !again->isObject())
        std::abort();
    const auto reread = tmk::SavedState::fromJson(again->toObject());
    if (!reread.skipped.isEmpty())
        std::abort();
    const auto second = tmk::sharedJSON::encode(reread.state.toJson());
    if (!second || *second != *first)
        std::abort();
    return 0;
}
