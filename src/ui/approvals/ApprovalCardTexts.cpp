/*
 * Turns the fields of an approval request into the wording and display choices of its card. The
 * functions keep no state and read no clock, so the same arguments give the same result.
 * moreRowsText() asks previewBody() first, so its line appears only where a table does.
 */
#include "ui/approvals/ApprovalCardTexts.h"

#include <cmath>

namespace tmk::approvalCard {

// Seconds are cut off, not rounded: 125.7 s left gives "2:05". With 19.9 s left the value is 19
// and already urgent; a passed deadline gives "0:00", also urgent.
Countdown countdown(const QDateTime& deadline, const QDateTime& now)
{
    const double left = double(now.msecsTo(deadline)) / 1000.0;
    const qint64 s = qint64(std::trunc(left));
    const qint64 shown = s < 1 ? 0 : s;
    const QString text = QString::asprintf("%lld:%02d", static_cast<long long>(shown / 60), int(shown % 60));
    return {text, s <= 19};
}

QString inputLabel(const QString& plug, const QString& tool)
{
    if (plug == QLatin1String("servers") && tool == QLatin1String("ssh_exec"))
        return QStringLiteral("Command");
    if (plug == QLatin1String("data"))
        return QStringLiteral("SQL");
    return QStringLiteral("Request");
}

PreviewBody previewBody(const ApprovalPreview& preview)
{
    if (preview.before && preview.after)
        return PreviewBody::Diff;
    if (!preview.columns.isEmpty() && !preview.rows.isEmpty())
        return PreviewBody::Table;
    return PreviewBody::None;
}

std::optional<QString> moreRowsText(const ApprovalPreview& preview)
{
    if (previewBody(preview) != PreviewBody::Table || !preview.affectedCount)
        return std::nullopt;
    // An affected count of 12 with 5 listed rows gives 7 more; a count no higher than the listed
    // rows gives no line.
    const qint64 more = *preview.affectedCount - preview.rows.size();
    if (more <= 0)
        return std::nullopt;
    return QStringLiteral("\u2026and ") + QString::asprintf("%lld", static_cast<long long>(more))
        + (more == 1 ? QStringLiteral(" more row") : QStringLiteral(" more rows"));
}

QString programText(const QString& identity, const QString& home)
{
    if (identity.isEmpty())
        return notVerifiedText;
    // With home "/home/u", "/home/u/bin/agent" becomes "~/bin/agent". The home needs to come
    // without a trailing slash, because the character after it must be one.
    QString shown = identity;
    // Only a whole leading folder becomes "~": "<home>x/agent" is another folder.
    if (!home.isEmpty() && home != QLatin1String("/") && identity.startsWith(home)
        && (identity.size() == home.size() || identity.at(home.size()) == u'/'))
        shown = QLatin1Char('~') + identity.mid(home.size());
    return QStringLiteral("Program: ") + shown;
}

QString alwaysAllowTooltip(const QString& clientName, const QString& connectionName)
{
    return QStringLiteral("Allow ") + clientName + QStringLiteral(" to do this on ")
        + (connectionName.isEmpty() ? QStringLiteral("this") : connectionName) + QStringLiteral(" without asking again");
}

} // namespace tmk::approvalCard
