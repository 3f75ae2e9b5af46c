#pragma once

#include <filesystem>
#include <string>

namespace velmora::platform {

// What a look at a path found. Only Absent is certain that nothing is there: Unknown (no
// permission, an unmounted or failing disk, a loop of links) says nothing either way.
enum class FileExistence { Exists, Absent, Unknown };

// The file operations of the profile store and the launch sequence, behind one seam so that a
// test can make any of them fail. Every call reports failure by its result (and *error).
class FileManager {
public:
    virtual ~FileManager() = default;
    // False also when the path cannot be looked at; fileExistence tells the two apart.
    virtual bool fileExistsAtPath(const std::filesystem::path& path) const;
    // Absent only when the path certainly names nothing (ENOENT, or ENOTDIR: a file where a
    // folder on the way should be); any other failure is Unknown, with *error saying why.
    virtual FileExistence fileExistence(const std::filesystem::path& path,
                                        std::string* error) const;
    virtual bool createDirectory(const std::filesystem::path& path, std::string* error);
    virtual bool removeItem(const std::filesystem::path& path, std::string* error);
    virtual bool copyItem(const std::filesystem::path& from, const std::filesystem::path& to,
                          std::string* error);
};

}  // namespace velmora::platform
