/*
 * Appends a fixed relative path to the user's configuration folder.
 */
#include "platform/AIAppPaths.h"

#include "platform/PlatformPaths.h"

namespace tmk {

QString AIAppPaths::claudeDesktopConfig()
{
    return PlatformPaths::userConfigHome() + QStringLiteral("/Claude/claude_desktop_config.json");
}

} // namespace tmk
