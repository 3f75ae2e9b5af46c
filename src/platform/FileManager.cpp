#include "platform/FileManager.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace velmora::platform {

namespace {

bool report(const std::error_code& ec, std::string* error) {
    if (!ec) return true;
    if (error) *error = ec.message();
    return false;
}

}  // namespace

bool FileManager::fileExistsAtPath(const std::filesystem::path& path) const {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

FileExistence FileManager::fileExistence(const std::filesystem::path& path,
                                         std::string* error) const {
    struct stat status;
    if (::stat(path.c_str(), &status) == 0) return FileExistence::Exists;
    if (errno == ENOENT || errno == ENOTDIR) return FileExistence::Absent;
    if (error) *error = std::error_code(errno, std::generic_category()).message();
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

}  // namespace velmora::platform
