#include "platform/FileManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "platform/AtomicFile.h"

namespace velmora::platform {

namespace {

Status report(const std::error_code& ec) {
    if (!ec) return {};
    return Error{ec.message(), ec.value()};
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

Result<std::string> FileManager::contentsAtPath(const std::filesystem::path& path,
                                                std::size_t maximumSize, Links links) const {
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == Links::Refuse ? O_NOFOLLOW : 0);
    FileDescriptor file(::open(path.c_str(), flags));
    if (file.get() < 0) return Error::fromErrno(errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return Error::fromErrno(errno);
    if (!S_ISREG(info.st_mode)) return Error{"not a regular file"};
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
        const ssize_t count = ::read(file.get(), text.data() + filled, text.size() - filled);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return Error::fromErrno(errno);
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
        if (filled > maximumSize) return tooLarge();
        if (filled == text.size()) text.resize(std::min(limit, text.size() * 2));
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
