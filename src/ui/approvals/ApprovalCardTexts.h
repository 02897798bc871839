#pragma once

#include "safety/ApprovalPreview.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tmk {

// What an approval card says, worked out from the request alone, so tables test it without
// widgets.
namespace approvalCard {

inline const QString declinedByUser = QStringLiteral("Declined by the user");
inline const QString needsPassword = QStringLiteral("Needs your password");
inline const QString notVerifiedText = QStringLiteral("Not verified: this name is the app's own claim.");

struct Countdown {
    QString text;
    bool urgent = false; // red from 19 s down
};
// Time left to the deadline as "m:ss", never below 0:00; minutes uncapped.
Countdown countdown(const QDateTime& deadline, const QDateTime& now);

// The heading of the input block.
QString inputLabel(const QString& plug, const QString& tool);

enum class PreviewBody { None, Diff, Table };
PreviewBody previewBody(const ApprovalPreview& preview);
// "…and N more rows" under a table; none when all rows are shown.
std::optional<QString> moreRowsText(const ApprovalPreview& preview);

// "Program: " and the verified identity, the home folder as "~"; empty identity: the amber
// warning that the name is the app's own claim.
QString programText(const QString& identity, const QString& home);

QString alwaysAllowTooltip(const QString& clientName, const QString& connectionName);

} // namespace approvalCard

} // namespace tmk
