#include "platform/AppInfo.h"

#include "AppVersion.h"

#include <QFileInfo>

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

} // namespace tmk
