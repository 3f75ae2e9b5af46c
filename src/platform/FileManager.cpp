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

bool report(const std::error_code& ec, std::string* error) {
    if (!ec) return true;
    if (error) *error = ec.message();
    return false;
}

std::nullopt_t fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return std::nullopt;
}

std::string errorText(int error) {
    return std::error_code(error, std::generic_category()).message();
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

FileExistence FileManager::fileExistence(const std::filesystem::path& path,
                                         std::string* error) const {
    struct stat status;
    if (::stat(path.c_str(), &status) == 0) return FileExistence::Exists;
    if (errno == ENOENT || errno == ENOTDIR) return FileExistence::Absent;
    if (error) *error = errorText(errno);
    return FileExistence::Unknown;
}

bool FileManager::createDirectory(const std::filesystem::path& path, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return report(ec, error);
}

bool FileManager::removeItem(const std::filesystem::path& path, std::string* error) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    return report(ec, error);
}

bool FileManager::copyItem(const std::filesystem::path& from, const std::filesystem::path& to,
                           std::string* error) {
    std::error_code ec;
    // Like the platform's copy: it fails when something is already at the destination.
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::none, ec);
    return report(ec, error);
}

std::optional<std::string> FileManager::contentsAtPath(const std::filesystem::path& path,
                                                       std::size_t maximumSize, Links links,
                                                       std::string* error) const {
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == Links::Refuse ? O_NOFOLLOW : 0);
    FileDescriptor file(::open(path.c_str(), flags));
    if (file.get() < 0) return fail(error, errorText(errno));
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return fail(error, errorText(errno));
    if (!S_ISREG(info.st_mode)) return fail(error, "not a regular file");
    auto tooLarge = [&] {
        return fail(error, "larger than " + std::to_string(maximumSize) + " bytes");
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
        if (count < 0) return fail(error, errorText(errno));
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
        if (filled > maximumSize) return tooLarge();
        if (filled == text.size()) text.resize(std::min(limit, text.size() * 2));
    }
    text.resize(filled);
    return text;
}

bool FileManager::writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                      mode_t newFileMode, std::string* error) {
    return platform::writeFileAtomically(path, bytes, error, newFileMode);
}

std::optional<std::vector<FolderEntry>> FileManager::contentsOfDirectory(
    const std::filesystem::path& path, std::string* error) const {
    std::error_code ec;
    std::vector<FolderEntry> entries;
    std::filesystem::directory_iterator it(path, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        entries.push_back({it->path(), it->symlink_status(typeError).type()});
    }
    if (ec) return fail(error, ec.message());
    return entries;
}

}  // namespace velmora::platform
