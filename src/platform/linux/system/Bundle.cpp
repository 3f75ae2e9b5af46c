// The program and its process as Linux shows them: /proc/self/exe, environ and getpid.

#include "platform/Bundle.h"

#include <unistd.h>

#include <filesystem>
#include <string_view>
#include <system_error>

#include "BuildInfo.h"

extern char** environ;

namespace velmora::platform {

namespace {

std::string selfExecutablePath() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    // After an update has replaced the file, the link names the old one " (deleted)"; the path
    // itself now holds the new executable, which is the one a restart should run.
    std::string text = path.string();
    constexpr std::string_view deleted = " (deleted)";
    if (text.ends_with(deleted)) text.resize(text.size() - deleted.size());
    return text;
}

Dictionary buildInfoDictionary() {
    return Dictionary{{"CFBundleVersion", Value(build::bundleVersion)},
                      {"CFBundleShortVersionString", Value(build::shortVersion)}};
}

}  // namespace

Bundle Bundle::forProgram() {
    Bundle bundle = outsideBundle();
    bundle.bundleIdentifier = build::bundleIdentifier;
    return bundle;
}

Bundle Bundle::outsideBundle() {
    return Bundle{std::nullopt, selfExecutablePath(), buildInfoDictionary()};
}

ProcessInfo ProcessInfo::current(int argc, const char* const* argv) {
    ProcessInfo info;
    for (int i = 0; i < argc; ++i) info.arguments.emplace_back(argv[i]);
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        // The first definition wins, as getenv() would find it.
        info.environment.emplace(std::string(text.substr(0, equals)),
                                 std::string(text.substr(equals + 1)));
    }
    info.processIdentifier = static_cast<int>(::getpid());
    return info;
}

}  // namespace velmora::platform
