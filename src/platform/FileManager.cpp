#include "platform/FileManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <system_error>

#include "platform/AtomicFile.h"

namespace velmora::platform {

namespace {

Status report(const std::error_code& ec) {
    if (!ec) return {};
    return Error{ec.message(), ec.value()};
}

// A regular file opened for reading without blocking (a FIFO or a device is refused, never
// waited on), with what fstat says of it. The caller closes it.
Result<int> openRegularFile(const std::filesystem::path& path, Links links, struct stat& info) {
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == Links::Refuse ? O_NOFOLLOW : 0);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) return Error::fromErrno(errno);
    Status checked;
    if (::fstat(fd, &info) != 0) {
        checked = Error::fromErrno(errno);
    } else if (!S_ISREG(info.st_mode)) {
        checked = Error{"not a regular file"};
    }
    if (checked) return fd;
    ::close(fd);
    return checked.error();
}

std::filesystem::file_type typeOf(mode_t mode) {
    using std::filesystem::file_type;
    if (S_ISREG(mode)) return file_type::regular;
    if (S_ISDIR(mode)) return file_type::directory;
    if (S_ISLNK(mode)) return file_type::symlink;
    if (S_ISBLK(mode)) return file_type::block;
    if (S_ISCHR(mode)) return file_type::character;
    if (S_ISFIFO(mode)) return file_type::fifo;
    if (S_ISSOCK(mode)) return file_type::socket;
    return file_type::unknown;
}

}  // namespace

FileManager& FileManager::defaultManager() {
    static FileManager plain;
    return plain;
}

bool FileManager::fileExistsAtPath(const std::filesystem::path& path) const {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

Result<bool> FileManager::fileExistence(const std::filesystem::path& path) const {
    struct stat status;
    if (::stat(path.c_str(), &status) == 0) return true;
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return Error::fromErrno(errno);
}

Status FileManager::createDirectory(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return report(ec);
}

Status FileManager::removeItem(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    return report(ec);
}

Status FileManager::copyItem(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    // Like the platform's copy: it fails when something is already at the destination.
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::none, ec);
    return report(ec);
}

Status FileManager::moveItem(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return Error::fromErrno(errno);
    // A file system without the no-replace rename: a hard link refuses to replace too.
    if (::link(from.c_str(), to.c_str()) != 0) return Error::fromErrno(errno);
    ::unlink(from.c_str());
    return {};
}

Result<FileAttributes> FileManager::attributesOfItem(const std::filesystem::path& path) const {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return Error::fromErrno(errno);
    return FileAttributes{typeOf(info.st_mode), static_cast<std::uintmax_t>(info.st_size),
                          static_cast<mode_t>(info.st_mode & 07777)};
}

Result<std::string> FileManager::leadingBytesAtPath(const std::filesystem::path& path,
                                                    std::size_t count, Links links) const {
    struct stat info {};
    const auto opened = openRegularFile(path, links, info);
    if (!opened) return opened.error();
    FileDescriptor file(*opened);
    std::string bytes(std::min<std::uintmax_t>(count, static_cast<std::uintmax_t>(info.st_size)),
                      '\0');
    const auto filled = readUpTo(file.get(), bytes.data(), bytes.size());
    if (filled < 0) return Error::fromErrno(errno);
    bytes.resize(static_cast<std::size_t>(filled));
    return bytes;
}

Status FileManager::createFileExclusively(const std::filesystem::path& path, std::string_view bytes,
                                          mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) return Error::fromErrno(errno);
    bool written = writeAll(fd, bytes) && ::fchmod(fd, mode & 07777) == 0 && ::fsync(fd) == 0;
    int writeError = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        writeError = errno;
    }
    if (!written) {
        ::unlink(path.c_str());
        return Error::fromErrno(writeError);
    }
    // So that the new name survives a crash too; a folder that cannot be flushed changes nothing.
    syncFolder(path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path())
        .ignore();
    return {};
}

Result<std::string> FileManager::contentsAtPath(const std::filesystem::path& path,
                                                std::size_t maximumSize, Links links) const {
    struct stat info {};
    const auto opened = openRegularFile(path, links, info);
    if (!opened) return opened.error();
    FileDescriptor file(*opened);
    auto tooLarge = [&] {
        return Error{"larger than " + std::to_string(maximumSize) + " bytes"};
    };
    if (static_cast<std::uintmax_t>(info.st_size) > maximumSize) return tooLarge();
    // One byte beyond the limit is enough to tell a file that is too large.
    const std::size_t limit = maximumSize == SIZE_MAX ? SIZE_MAX : maximumSize + 1;
    std::string text;
    // Sized by fstat, and read on to the end: the file may have grown since.
    text.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        const auto count = readUpTo(file.get(), text.data() + filled, text.size() - filled);
        if (count < 0) return Error::fromErrno(errno);
        filled += static_cast<std::size_t>(count);
        if (filled > maximumSize) return tooLarge();
        if (filled < text.size()) break;  // the end of the file
        text.resize(std::min(limit, text.size() * 2));
    }
    text.resize(filled);
    return text;
}

Status FileManager::writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                        mode_t newFileMode) {
    return platform::writeFileAtomically(path, bytes, newFileMode);
}

Result<std::vector<FolderEntry>> FileManager::contentsOfDirectory(
    const std::filesystem::path& path) const {
    std::error_code ec;
    std::vector<FolderEntry> entries;
    std::filesystem::directory_iterator it(path, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        entries.push_back({it->path(), it->symlink_status(typeError).type()});
    }
    if (ec) return Error{ec.message(), ec.value()};
    return entries;
}

}  // namespace velmora::platform
