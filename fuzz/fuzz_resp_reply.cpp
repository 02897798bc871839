// Redis replies as a server sends them: read whole and read in two pieces at a point the input
// picks, the two readings must agree, and rendering never fails.
#include "plugs/database/RedisValue.h"

#include <cstdint>
#include <cstdlib>

namespace {

QList<tmk::RedisValue> readAll(tmk::RespReader& reader, bool& broken)
{
    QList<tmk::RedisValue> out;
    while (true) {
        tmk::RedisValue value;
        const tmk::RespReader::Status status = reader.next(value);
        if (status == tmk::RespReader::Status::Reply) {
            out.append(value);
            continue;
        }
        broken = status == tmk::RespReader::Status::Broken;
        return out;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    tmk::RespReader whole;
    whole.feed(bytes);
    bool wholeBroken = false;
    const QList<tmk::RedisValue> replies = readAll(whole, wholeBroken);

    const qsizetype cut = size == 0 ? 0 : qsizetype(data[0]) % qsizetype(size + 1);
    tmk::RespReader pieces;
    pieces.feed(bytes.first(cut));
    bool firstBroken = false;
    QList<tmk::RedisValue> split = readAll(pieces, firstBroken);
    pieces.feed(bytes.sliced(cut));
    bool piecesBroken = false;
    split += readAll(pieces, piecesBroken);
    if (split != replies || (piecesBroken || firstBroken) != wholeBroken)
        std::abort();
    for (const tmk::RedisValue& reply : replies) {
        (void)tmk::redisValueText(reply);
        (void)tmk::redisJSONValue(reply);
    }
    return 0;
}
