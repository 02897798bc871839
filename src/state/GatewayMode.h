#pragma once

#include <QString>

#include <optional>

namespace tmk {

// How tools/list offers the tools: decided by the app, the gateway tools only, or every tool.
enum class GatewayMode { Automatic, Gateway, Full };

// "automatic", "gateway", "full"
QString rawValue(GatewayMode mode);
std::optional<GatewayMode> gatewayModeFromRawValue(const QString& text);

} // namespace tmk
