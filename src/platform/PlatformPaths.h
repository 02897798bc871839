#pragma once

#include "platform/Result.h"

#include <QString>

namespace tmk {

// Where Tandemark keeps its files on Linux. Each call makes sure the folder exists (it is made
// again when someone deleted it) and returns its absolute path.
class PlatformPaths {
public:
    // $XDG_DATA_HOME/Tandemark, by default ~/.local/share/Tandemark.
    static Result<QString> dataFolder();
    // $XDG_RUNTIME_DIR/tandemark (0700) when that folder is ours and closed to others; otherwise
    // the folder "Run" inside the data folder. Never the shared /tmp.
    static Result<QString> runtimeFolder();
    // $XDG_CONFIG_HOME/Tandemark, by default ~/.config/Tandemark.
    static Result<QString> configFolder();
    // The user's own $XDG_CONFIG_HOME, by default ~/.config, where other programs keep their
    // settings. Never made here.
    static QString userConfigHome();

    // Makes every missing part of an absolute path with mode 0700; parts that exist keep their mode.
    static Result<void> makeFolder(const QString& path);
};

} // namespace tmk
