// Any bytes as a backup file: no crash, and what reads as a backup writes a text that reads again
// and writes the same text once more.
#include "state/Backup.h"
#include "state/SharedJSON.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto parsed = tmk::sharedJSON::decode(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!parsed || !parsed->isObject())
        return 0;
    const auto backup = tmk::Support::Backup::fromJson(parsed->toObject());
    if (!backup)
        return 0;
    const auto first = tmk::sharedJSON::encode(backup->toJson());
    if (!first)
        std::abort();
    const auto again = tmk::sharedJSON::decode(*first);
    if (!again || !again->isObject())
        std::abort();
    const auto reread = tmk::Support::Backup::fromJson(again->toObject());
    if (!reread)
        std::abort();
    const auto second = tmk::sharedJSON::encode(reread->toJson());
    if (!second || *second != *first)
        std::abort();
    return 0;
}
