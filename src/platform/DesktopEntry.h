#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace tmk {

// The desktop entry that lets the desktop start Tandemark and hand it tandemark: links:
// $XDG_DATA_HOME/applications/com.bluefinch.tandemark.desktop with its icon, and the scheme's
// handler, set only where no other program handles it. Main thread.
namespace desktopEntry {

inline const QString id = QStringLiteral("com.bluefinch.tandemark");
inline const QString scheme = QStringLiteral("x-scheme-handler/tandemark");

QString entryPath();
QString iconPath();
// The application's icon, as SVG.
QByteArray iconSvg();

// One Exec argument: quoted when it holds a reserved character, `"`, `` ` ``, `$` and `\`
// escaped inside the quotes, `%` written `%%`, then the file's own string escape of `\`.
QString execArgument(const QString& argument);
QString entryText(const QString& commandPath);

// Writes the entry and the icon when missing or different; an empty path writes nothing.
// True when the entry now holds `commandPath`.
bool write(const QString& commandPath);
// Makes the entry the scheme's handler when no other program is; nothing without xdg-mime.
QCoro::Task<> claimScheme();

} // namespace desktopEntry

} // namespace tmk
