/*
 * Passes the shared JSON calls on to the platform's json functions and fixes the written form:
 * compact, with slashes escaped.
 */
#include "state/SharedJSON.h"

#include "platform/Json.h"

namespace tmk::sharedJSON {

std::optional<QByteArray> encode(const QJsonValue& value)
{
    return json::write(value, {json::Style::Compact, json::Slash::Escaped});
}

Result<QJsonValue> decode(QByteArrayView bytes)
{
    return json::parse(bytes);
}

Result<QJsonValue> decodeFramed(QByteArray&& framed)
{
    return json::parseFramed(std::move(framed));
}

} // namespace tmk::sharedJSON
