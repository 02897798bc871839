#pragma once

#include <QString>

namespace tmk {

// The application version: the CMake project version, "1.0" when it is empty.
QString appVersion();
// The build number: the TMK_BUILD_NUMBER build setting, "1" when it is empty.
QString buildNumber();

// The path of the running executable (/proc/self/exe), empty when it cannot be read.
QString executablePath();

} // namespace tmk
