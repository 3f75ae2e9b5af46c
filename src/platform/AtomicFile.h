#pragma once

#include <sys/types.h>

#include <cstdint>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Result.h"

namespace velmora::platform {

// Replaces a file with `bytes` so that every reader sees either the old or the new content, also
// when this process dies half way or the power goes: the bytes go to a temporary file in the same
// folder ("<name>.tmp-XXXXXX"), which is flushed to disk and renamed over the file; the
// folder is flushed last so that the rename itself survives. The folder is created when missing.
//
// A file that is a symbolic link stays one: the file it leads to is the one replaced, with the
// temporary file in that file's folder. A file that exists keeps its mode; a new one gets
// `newFileMode` (less the umask). An error saying which step failed and why when the file could
// not be replaced; the old content is then untouched and no temporary file is left.
Status writeFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                           mode_t newFileMode = 0600);

// Whether a name is that of a temporary file writeFileAtomically left behind (a crash while
// writing). Only a folder nobody writes into may be cleaned of them.
bool isUnfinishedWrite(const std::filesystem::path& file);

// The file a path leads to, following symbolic links (a relative link from its own folder); the
// path itself when it is no link. A link to nothing leads to the file it names, which a write
// then creates. Gives up after as many links as the kernel follows.
std::filesystem::path followLinks(std::filesystem::path path);

// Closes the file descriptor it holds (a negative one is none) when it goes.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Writes all of `bytes` to an open file, retrying what a signal interrupted. False with errno set
// when a write fails. Async-signal-safe.
bool writeAll(int fd, std::string_view bytes);

// Reads up to `size` bytes from an open file's current position, retrying what a signal
// interrupted: fewer only at the file's end. -1 with errno set when a read fails.
std::int64_t readUpTo(int fd, void* buffer, std::size_t size);

// Flushes a folder, so that the names made or replaced in it survive a crash. A file system that
// cannot flush a folder counts as done.
Status syncFolder(const std::filesystem::path& folder);

}  // namespace velmora::platform
