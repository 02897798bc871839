#pragma once

#include <QString>

namespace tmk {

// The application version: the CMake project version, "1.0" when it is empty.
QString appVersion();
// The build number: the TMK_BUILD_NUMBER build setting, "1" when it is empty.
QString buildNumber();

// The path of the running executable (/proc/self/exe), empty when it cannot be read.
QString executablePath();

// The path to write into files that start Tandemark later (the desktop entry, quick install, AI
// apps' settings): what /proc/self/exe links to, without the " (deleted)" the kernel appends
// once the file was replaced by an update.
QString commandPath();
// The same rule over a link's text.
QString commandPathFromLink(const QString& linkText);

} // namespace tmk
