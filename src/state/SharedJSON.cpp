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

} // namespace tmk::sharedJSON
