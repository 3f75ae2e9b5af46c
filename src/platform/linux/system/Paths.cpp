// The XDG base folders, as the desktop's rules find them in the environment.

#include "platform/Paths.h"

namespace velmora::platform {

Paths Paths::fromEnvironment(const std::map<std::string, std::string>& environment) {
    auto lookup = [&](const char* key) -> std::string {
        auto it = environment.find(key);
        return it == environment.end() ? std::string() : it->second;
    };
    std::filesystem::path home = lookup("HOME");
    auto folder = [&](const char* key, const char* fallback) {
        auto value = lookup(key);
        // The XDG rules ignore relative values.
        if (!value.empty() && value.front() == '/') return std::filesystem::path(value);
        return home / fallback;
    };
    return Paths{folder("XDG_CONFIG_HOME", ".config"), folder("XDG_DATA_HOME", ".local/share"),
                 folder("XDG_CACHE_HOME", ".cache")};
}

}  // namespace velmora::platform
