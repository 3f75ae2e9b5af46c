#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.h"

namespace velmora::platform {

// Whether a read goes through a symbolic link to the file it leads to.
enum class Links { Follow, Refuse };

// One entry of a folder: its path and what the entry itself is (a link is a symlink, never what
// it leads to).
struct FolderEntry {
    std::filesystem::path path;
    std::filesystem::file_type type = std::filesystem::file_type::unknown;
};

// What a path leads to (links followed): its kind, its size and its permission bits.
struct FileAttributes {
    std::filesystem::file_type type = std::filesystem::file_type::unknown;
    std::uintmax_t size = 0;
    mode_t mode = 0;
};

// The file operations of the platform layer, behind one seam so that a test can make any of them
// fail. Every call reports failure by its result, with the reason. The plain implementation keeps
// no state: it is safe from any thread.
class FileManager {
public:
    // The plain file system, for the pieces made before a platform is installed or that work on a
    // thread of their own (the defaults file, the reports folder, the Linux backend's files).
    static FileManager& defaultManager();

    virtual ~FileManager() = default;
    // False also when the path cannot be looked at; fileExistence tells the two apart.
    virtual bool fileExistsAtPath(const std::filesystem::path& path) const;
    // False only when the path certainly names nothing (ENOENT, or ENOTDIR: a file where a
    // folder on the way should be). Any other failure (no permission, an unmounted or failing
    // disk, a loop of links) says nothing either way, and is an error.
    virtual Result<bool> fileExistence(const std::filesystem::path& path) const;
    virtual Status createDirectory(const std::filesystem::path& path);
    virtual Status removeItem(const std::filesystem::path& path);
    virtual Status copyItem(const std::filesystem::path& from, const std::filesystem::path& to);
    // Renames an item to a path where nothing is: never replaces what is there, and the error's
    // code is EEXIST when `to` is taken.
    virtual Status moveItem(const std::filesystem::path& from, const std::filesystem::path& to);
    // The errno of stat in the error's code (ENOENT when nothing is there).
    virtual Result<FileAttributes> attributesOfItem(const std::filesystem::path& path) const;

    // The whole content of a regular file, opened without blocking (a FIFO or a device is
    // refused, never waited on). An error when it cannot be opened or read, is not a regular
    // file, or holds more than maximumSize bytes; with Links::Refuse also when the path is a
    // symbolic link.
    virtual Result<std::string> contentsAtPath(const std::filesystem::path& path,
                                               std::size_t maximumSize, Links links) const;
    // At most the first `count` bytes of a regular file (fewer when it is shorter), opened as
    // contentsAtPath opens it.
    virtual Result<std::string> leadingBytesAtPath(const std::filesystem::path& path,
                                                   std::size_t count, Links links) const;
    // A new file holding `bytes`, made only where nothing is (a link there counts, and is not
    // followed): the error's code is EEXIST when the path is taken. The file and then its folder
    // are flushed to disk; nothing is left when a step fails. The file gets exactly `mode`.
    virtual Status createFileExclusively(const std::filesystem::path& path, std::string_view bytes,
                                         mode_t mode);
    // writeFileAtomically (platform/AtomicFile.h): the file holds either its old content or
    // `bytes`, whatever happens.
    virtual Status writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                       mode_t newFileMode);
    // The entries of a folder, in no particular order.
    virtual Result<std::vector<FolderEntry>> contentsOfDirectory(
        const std::filesystem::path& path) const;
};

}  // namespace velmora::platform
