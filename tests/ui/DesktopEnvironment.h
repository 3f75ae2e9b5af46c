#pragma once

#include <filesystem>
#include <string>

#include "support/ChildProcess.h"

namespace velmora::testing {

// What a program of ours needs to run on a private X display as on a desktop of its own: the
// display, Qt on xcb, no session bus (so a tray icon is an XEmbed one), every XDG folder under
// home, and the simulated display world (whose four displays the screenshots show) in place of
// Xvfb's one RandR output.
inline Environment desktopEnvironment(const std::string& display,
                                      const std::filesystem::path& home) {
    Environment environment = currentEnvironment();
    environment["DISPLAY"] = display;
    environment["QT_QPA_PLATFORM"] = "xcb";
    environment["VELMORA_BACKEND"] = "simulated";
    environment.erase("DBUS_SESSION_BUS_ADDRESS");
    environment.erase("WAYLAND_DISPLAY");
    environment["HOME"] = home.string();
    environment["XDG_CONFIG_HOME"] = (home / "config").string();
    environment["XDG_DATA_HOME"] = (home / "data").string();
    environment["XDG_CACHE_HOME"] = (home / "cache").string();
    environment["XDG_RUNTIME_DIR"] = (home / "runtime").string();
    std::filesystem::create_directories(home / "runtime");
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    return environment;
}

}  // namespace velmora::testing
