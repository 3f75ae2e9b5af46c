/*
 * Replaces a file by writing and flushing a temporary one in the same folder and renaming it over
 * the old, so that a reader finds either the old bytes or the new ones, whole. The read and write
 * loops below it retry interrupted calls and leave the reason for a failure in errno, which the
 * file-level steps turn into an Error naming the step.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

namespace velmora::platform {

namespace fs = std::filesystem;

namespace {

// createTemporary and isUnfinishedWrite share these two values: leftovers named under other values
// would no longer be recognised.
constexpr std::string_view temporaryMark = ".tmp-";
constexpr std::size_t suffixLength = 6;

// The step that failed, with the errno that says why.
Error failed(const std::string& step, int error) {
    return Error::fromErrno(error).within(step);
}

// A new file beside `file`, made exclusively so that nothing already there is reused.
int createTemporary(const fs::path& file, mode_t mode, std::string& temporary) {
    static constexpr char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    // sizeof counts the closing zero, 63 for 62 characters, so the last index is 61.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = file.filename().string() + std::string(temporaryMark);
        for (std::size_t i = 0; i < suffixLength; ++i) name += letters[pick(random)];
        temporary = (file.parent_path() / name).string();
        int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        // Only a taken name is worth another try; any other error goes straight to the caller.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

// Allocates nothing, so the crash restart can use it in signal context. On false, part of the
// bytes may already be written.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Nothing written and no error: trying again would only spin.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::int64_t readUpTo(int fd, void* buffer, std::size_t size) {
    auto* bytes = static_cast<char*>(buffer);
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t count = ::read(fd, bytes + filled, size - filled);
        // End of file: the result is then smaller than `size`, and not an error.
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        filled += static_cast<std::size_t>(count);
    }
    return static_cast<std::int64_t>(filled);
}

Status syncFolder(const fs::path& folder) {
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return failed("could not open the folder to flush it", errno);
    int synced = ::fsync(folderFd);
    int syncError = errno;
    ::close(folderFd);
    // EINVAL means that this folder's file system does not support the flush, which is let pass.
    if (synced != 0 && syncError != EINVAL) return failed("fsync of the folder", syncError);
    return {};
}

fs::path followLinks(fs::path path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status;
        // A missing path ends the walk too, so a dangling link leads to the file to be created.
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        std::error_code ec;
        fs::path target = fs::read_symlink(path, ec);
        if (ec) return path;
        // A relative target starts from the link's own folder: /a/x pointing to b/y gives /a/b/y.
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

bool isUnfinishedWrite(const fs::path& file) {
    const auto name = file.filename().string();
    const auto mark = name.rfind(temporaryMark);
    // In "defaults.json.tmp-aB3xY9" the mark is at 13, and 13 + 5 + 6 is the length, 24.
    return mark != name.npos && mark > 0 &&
           mark + temporaryMark.size() + suffixLength == name.size();
}

Status writeFileAtomically(const fs::path& named, std::string_view bytes, mode_t newFileMode) {
    // A link (as dotfile managers make) stays a link: the file it leads to is the one replaced.
    fs::path file = followLinks(named);
    // A bare name has an empty parent path, which could be neither created nor opened for the
    // flush.
    if (file.parent_path().empty()) file = fs::path(".") / file;
    const fs::path folder = file.parent_path();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return Error{"could not create the folder " + folder.string() + ": " + ec.message(),
                     ec.value()};
    struct stat existing;
    const bool keepMode = ::stat(file.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);

    std::string temporary;
    int fd = createTemporary(file, newFileMode, temporary);
    if (fd < 0) return failed("could not create a temporary file", errno);
    auto stepFailed = [&](const char* step) {
        // errno is read first, since close and unlink may change it.
        Error error = failed(step, errno);
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        return error;
    };
    if (!writeAll(fd, bytes)) return stepFailed("write");
    // The user's choice of mode (a read-only 0444, a shared 0640) outlives the rewrite.
    if (keepMode && ::fchmod(fd, existing.st_mode & 07777) != 0) return stepFailed("chmod");
    // Without this flush before the rename, a power loss could leave the final name on a file
    // lacking its bytes.
    if (::fsync(fd) != 0) return stepFailed("fsync");
    int closed = ::close(fd);
    // Keeps stepFailed from closing the same number again, which might by then belong to another
    // open file.
    fd = -1;
    if (closed != 0) return stepFailed("close");
    if (::rename(temporary.c_str(), file.c_str()) != 0) return stepFailed("rename");
    // An error from here comes after the rename: the new content is already in place, though the
    // rename may not survive a power loss.
    return syncFolder(folder);
}

}  // namespace velmora::platform
