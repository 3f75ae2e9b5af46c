#pragma once

#include <filesystem>
#include <string>

namespace velmora::platform {

// The file operations of the profile store and the launch sequence, behind one seam so that a
// test can make any of them fail. Every call reports failure by its result (and *error).
class FileManager {
public:
    virtual ~FileManager() = default;
    virtual bool fileExistsAtPath(const std::filesystem::path& path) const;
    virtual bool createDirectory(const std::filesystem::path& path, std::string* error);
    virtual bool removeItem(const std::filesystem::path& path, std::string* error);
    virtual bool copyItem(const std::filesystem::path& from, const std::filesystem::path& to,
                          std::string* error);
};

}  // namespace velmora::platform
