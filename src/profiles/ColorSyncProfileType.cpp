#include "profiles/ColorSyncProfileType.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstring>

namespace velmora {

namespace {

constexpr std::size_t kSignatureOffset = 36;
constexpr char kSignature[] = "acsp";

bool hasProfileExtension(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".icc" || extension == ".icm";
}

// Opened without blocking and read only when it is a regular file: a FIFO or a device dragged over
// the window must not hang it.
bool hasProfileSignature(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    std::array<char, kSignatureOffset + 4> header{};
    const bool read =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        ::pread(fd, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size());
    ::close(fd);
    return read && std::memcmp(header.data() + kSignatureOffset, kSignature, 4) == 0;
}

}  // namespace

bool ColorSyncProfileType::conforms(const std::filesystem::path& file) const {
    return hasProfileExtension(file) || hasProfileSignature(file);
}

bool ColorSyncProfileType::conforms(const platform::Url& url) const {
    return url.isFileURL() && conforms(std::filesystem::path(url.path()));
}

const ColorSyncProfileType& colorSyncProfileType() {
    static const ColorSyncProfileType type;
    return type;
}

}  // namespace velmora
