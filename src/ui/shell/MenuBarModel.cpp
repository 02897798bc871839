/*
 * Turns the services' values into the texts, symbols and colours of the tray popover and icon. The
 * functions keep no state of their own, so a caller simply calls them again after a change. Where
 * several conditions hold at once, the order of the tests decides which one is shown.
 */
#include "ui/shell/MenuBarModel.h"

#include "ui/shell/Theme.h"

namespace tmk::menuBar {

// Paused is tested first, so the client count does not appear during a pause; unpaused and
// running, 1 gives "1 AI app active" and 0 gives "0 AI apps active".
QString statusText(bool paused, bool socketRunning, int liveClients)
{
    if (paused)
        return QStringLiteral("Paused");
    if (socketRunning)
        return QStringLiteral("%1 AI app%2 active").arg(liveClients).arg(liveClients == 1 ? QString() : QStringLiteral("s"));
    return QStringLiteral("Not running");
}

QString headerSymbol(bool paused)
{
    return paused ? QStringLiteral("pause.fill") : QStringLiteral("powerplug.portrait.fill");
}

QColor headerColour(bool paused, const Theme& theme)
{
    return paused ? theme.systemGray : Theme::accent();
}

QString runSwitchToolTip(bool paused)
{
    return paused ? QStringLiteral("Resume") : QStringLiteral("Pause all AI apps");
}

QString autoApproveText(const std::optional<QString>& summary)
{
    return summary ? QStringLiteral("Auto-approve: ") + *summary : QStringLiteral("Auto-approve is off");
}

QString autoApproveSymbol(bool active)
{
    return active ? QStringLiteral("bolt.shield.fill") : QStringLiteral("bolt.shield");
}

QString autoApproveMenuTitle(bool active)
{
    return active ? QStringLiteral("Change") : QStringLiteral("Turn On");
}

// mid() stops at the end of a shorter list: two pending give two cards, five give the first three.
// Nothing is sorted here, so the order is the caller's.
QList<ApprovalRequest> cards(const QList<ApprovalRequest>& pending)
{
    return pending.mid(0, maxCards);
}

QList<ActivityEvent> recent(const QList<ActivityEvent>& events)
{
    return events.mid(0, maxRecent);
}

QString cardDetail(const ApprovalRequest& request)
{
    return request.preview ? request.preview->summary : request.reason;
}

QColor statusColour(ActivityEvent::Status status, const Theme& theme)
{
    switch (status) {
    case ActivityEvent::Status::Waiting: return Theme::amber();
    case ActivityEvent::Status::Running: return Theme::accent();
    case ActivityEvent::Status::Done: return Theme::green();
    case ActivityEvent::Status::Failed: return Theme::red();
    case ActivityEvent::Status::Denied: return theme.secondary;
    case ActivityEvent::Status::Undone: return Theme::violet();
    }
    // Covers a status value outside the named cases, with the same neutral colour as a denied
    // call.
    return theme.secondary;
}

// The first condition that holds wins: a pending approval during a pause shows the exclamation
// mark, and a pause hides an active auto-approve.
QString trayIconSymbol(bool anyPending, bool paused, bool autoApproveActive)
{
    if (anyPending)
        return QStringLiteral("exclamationmark.shield.fill");
    if (paused)
        return QStringLiteral("powerplug");
    if (autoApproveActive)
        return QStringLiteral("bolt.shield.fill");
    return QStringLiteral("powerplug.portrait.fill");
}

} // namespace tmk::menuBar
