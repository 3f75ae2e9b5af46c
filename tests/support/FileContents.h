#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::testing {

// A whole file as it is on disk; empty when it cannot be read.
std::string readText(const std::filesystem::path& file);

// The names of the entries in a folder, sorted.
std::vector<std::string> folderNames(const std::filesystem::path& folder);

// The largest resident set the process has had so far, in bytes.
std::int64_t peakMemory();

}  // namespace velmora::testing
