/*
 * Creates a unique folder and points the process's home, XDG and display environment into it.
 * setPrivateFolders() must run before Qt or other code reads these variables.
 */
#include "PrivateFolders.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

namespace tmk::test {

std::string makePrivateRoot()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tmk-test-XXXXXX";
    // mkdtemp replaces the six X's in place and returns a pointer into pattern, so the return
    // below copies the text out.
    char* made = mkdtemp(pattern.data());
    if (!made) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    return made;
}

void setPrivateFolders(const std::string& root)
{
    const std::string home = root + "/home";
    const std::string runtime = root + "/runtime";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(runtime);
    // The XDG rules want the runtime folder open to its owner alone.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
}

} // namespace tmk::test
