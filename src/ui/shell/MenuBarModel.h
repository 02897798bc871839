#pragma once

#include "activity/ActivityEvent.h"
#include "safety/ApprovalRequest.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace tmk {

class Theme;

// What the tray popover and the tray icon show, as plain functions of the services' values.
namespace menuBar {

inline constexpr int maxCards = 3;
inline constexpr int maxRecent = 5;

inline const QString declinedText = QStringLiteral("Declined from the tray");
inline const QString noCallsText = QStringLiteral("No calls yet.");

// "Paused"; else while the socket runs "<n> AI app(s) active" (0 reads plural); else "Not running".
QString statusText(bool paused, bool socketRunning, int liveClients);
QString headerSymbol(bool paused);
QColor headerColour(bool paused, const Theme& theme);
QString runSwitchToolTip(bool paused);

QString autoApproveText(const std::optional<QString>& summary);
QString autoApproveSymbol(bool active);
QString autoApproveMenuTitle(bool active);

// The first three waiting, oldest first; the five latest calls, newest first.
QList<ApprovalRequest> cards(const QList<ApprovalRequest>& pending);
QList<ActivityEvent> recent(const QList<ActivityEvent>& events);
// The preview's summary, else the reason.
QString cardDetail(const ApprovalRequest& request);
QColor statusColour(ActivityEvent::Status status, const Theme& theme);

// The tray icon: waiting approvals, then paused, then an active auto-approve, else the plug.
QString trayIconSymbol(bool anyPending, bool paused, bool autoApproveActive);

} // namespace menuBar

} // namespace tmk
