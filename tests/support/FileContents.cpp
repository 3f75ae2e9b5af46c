/*
 * Reads the file system and the process's resource usage afresh on each call and keeps no state
 * between calls.
 */
#include "support/FileContents.h"

#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace velmora::testing {

std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> folderNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration order is unspecified, so sorting makes results comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::int64_t peakMemory() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux counts ru_maxrss in kilobytes: 2048 becomes 2097152 bytes.
    return std::int64_t{usage.ru_maxrss} * 1024;
}

}  // namespace velmora::testing
