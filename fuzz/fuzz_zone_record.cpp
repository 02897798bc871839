// Any bytes as a record file of the sync folder's zone: no crash, and a record that decodes
// encodes to bytes that decode to the same record.
#include "platform/FolderRecordZone.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto record = tmk::FolderRecordZone::decodeRecord(bytes, QStringLiteral("A"));
    if (!record)
        return 0;
    const auto again = tmk::FolderRecordZone::encodeRecord(record.value());
    if (!again)
        std::abort();
    const auto back = tmk::FolderRecordZone::decodeRecord(*again, QStringLiteral("A"));
    if (!back || !(back.value() == record.value()))
        std::abort();
    return 0;
}
