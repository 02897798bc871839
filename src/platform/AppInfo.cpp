#include "platform/AppInfo.h"

#include "AppVersion.h"

#include <QFileInfo>

namespace tmk {

QString appVersion()
{
    const QString version = QStringLiteral(TMK_APP_VERSION);
    return version.isEmpty() ? QStringLiteral("1.0") : version;
}

QString executablePath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

} // namespace tmk
