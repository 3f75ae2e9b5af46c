#pragma once

// What more than one fuzz target needs.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::fuzzing {

// A folder of this process's own under TMPDIR ("<name>-<pid>"), made empty on first use and
// removed when the process ends; each target uses one name.
inline const std::filesystem::path& scratchFolder(const char* name) {
    // Never destroyed: the removal at exit runs after the statics' destructors would have.
    static const auto* path = [name] {
        const char* base = std::getenv("TMPDIR");
        auto* made =
            new std::filesystem::path(std::filesystem::path(base && *base ? base : "/tmp") /
                                      (std::string(name) + "-" + std::to_string(::getpid())));
        std::filesystem::remove_all(*made);
        std::filesystem::create_directories(*made);
        std::atexit([] { std::filesystem::remove_all(scratchFolder(nullptr)); });
        return made;
    }();
    return *path;
}

// Whether the text begins or ends with white space (a space, tab, line feed or carriage return).
inline bool hasEdgeSpace(std::string_view text) {
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    };
    return !text.empty() && (isSpace(text.front()) || isSpace(text.back()));
}

}  // namespace velmora::fuzzing
