#pragma once

#include <QString>

// The texts and rules of tools/list and the gateway tools (Hub::listTools, Hub::callTool).
namespace tmk::toolList {

// More tools than this (the hub's own three counted) give the gateway form in automatic mode.
inline constexpr qsizetype gatewayThreshold = 30;
// The one app that always gets the full form in automatic mode.
inline const QString fullFormApp = QStringLiteral("Claude Code");

inline const QString noMatchText =
    QStringLiteral("No tools match. Call find_tools with an empty query to see everything.");
inline const QString callsItselfText = QStringLiteral("call_tool can't call itself.");

QString noToolNamedText(const QString& name);

bool isGatewayTool(const QString& name);

} // namespace tmk::toolList
