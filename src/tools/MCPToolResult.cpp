#include "tools/MCPToolResult.h"

#include <QJsonArray>

namespace tmk {

QJsonObject MCPToolResult::toJson() const
{
    QJsonArray content;
    // The text item always comes first, even when empty: apps read content[0] as the answer.
    content.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}});
    for (const Image& image : images) {
        content.append(QJsonObject{
            {QStringLiteral("type"), QStringLiteral("image")},
            {QStringLiteral("mimeType"), image.mime},
            {QStringLiteral("data"), image.base64},
        });
    }
    QJsonObject out{{QStringLiteral("content"), content}, {QStringLiteral("isError"), isError}};
    if (structured)
        out.insert(QStringLiteral("structuredContent"), *structured);
    return out;
}

} // namespace tmk
