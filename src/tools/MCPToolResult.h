#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace tmk {

// The reply of one tool call.
struct MCPToolResult {
    struct Image {
        QString mime;
        QString base64; // standard Base64
        bool operator==(const Image&) const = default;
    };

    QString text;
    std::optional<QJsonObject> structured;
    bool isError = false;
    QList<Image> images;

    bool operator==(const MCPToolResult&) const = default;

    static MCPToolResult error(QString text) { return MCPToolResult{std::move(text), std::nullopt, true, {}}; }
    static MCPToolResult ok(QString text) { return MCPToolResult{std::move(text), std::nullopt, false, {}}; }

    // The JSON form sent to the AI app: content (text item first, then images), isError,
    // structuredContent only when present.
    QJsonObject toJson() const;
};

} // namespace tmk
