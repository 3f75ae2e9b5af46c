#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace velmora::platform {

// The XDG base folders the program keeps its files in.
struct Paths {
    std::filesystem::path configHome;  // $XDG_CONFIG_HOME, else ~/.config
    std::filesystem::path dataHome;    // $XDG_DATA_HOME, else ~/.local/share
    std::filesystem::path cacheHome;   // $XDG_CACHE_HOME, else ~/.cache

    // The desktop's rules, on the system's side of the build.
    static Paths fromEnvironment(const std::map<std::string, std::string>& environment);
    // Every folder below one root (config, data, cache): for tests and the simulated platform.
    static Paths under(const std::filesystem::path& root);
};

}  // namespace velmora::platform
