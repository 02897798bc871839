/*
 * Supplies the version, the build number and two views of the running program's path.
 * executablePath resolves the link to a real file, while commandPath keeps the link's text and
 * only strips the kernel's suffix.
 */
#include "platform/AppInfo.h"

#include "AppVersion.h"

#include <QFileInfo>

#include <unistd.h>

namespace tmk {

QString appVersion()
{
    const QString version = QStringLiteral(TMK_APP_VERSION);
    return version.isEmpty() ? QStringLiteral("1.0") : version;
}

QString buildNumber()
{
    const QString number = QStringLiteral(TMK_BUILD_NUMBER);
    return number.isEmpty() ? QStringLiteral("1") : number;
}

QString executablePath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString commandPathFromLink(const QString& linkText)
{
    // The leading space belongs to the suffix: "/opt/app (deleted)" becomes "/opt/app".
    static const QString deleted = QStringLiteral(" (deleted)");
    return linkText.endsWith(deleted) ? linkText.chopped(deleted.size()) : linkText;
}

QString commandPath()
{
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink cuts long text silently, so a completely filled buffer counts as failure.
    if (length <= 0 || size_t(length) >= sizeof buffer)
        return {};
    return commandPathFromLink(QString::fromLocal8Bit(buffer, qsizetype(length)));
}

} // namespace tmk
