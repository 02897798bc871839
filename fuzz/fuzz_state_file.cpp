// Any bytes as a state file: no crash, and a state that decodes writes a text that decodes again
// and writes the same text once more.
#include "state/SavedState.h"
#include "state/SharedJSON.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto parsed = tmk::sharedJSON::decode(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!parsed || !parsed->isObject())
        return 0;
    const auto state = tmk::SavedState::fromJson(parsed->toObject());
    if (!state)
        return 0;
    const auto first = tmk::sharedJSON::encode(state->toJson());
    if (!first)
        std::abort();
    const auto again = tmk::sharedJSON::decode(*first);
    if (!again || !again->isObject())
        std::abort();
    const auto reread = tmk::SavedState::fromJson(again->toObject());
    if (!reread)
        std::abort();
    const auto second = tmk::sharedJSON::encode(reread->toJson());
    if (!second || *second != *first)
        std::abort();
    return 0;
}
