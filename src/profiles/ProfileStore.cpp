#include "profiles/ProfileStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "foundation/AppLogger.h"
#include "platform/AtomicFile.h"
#include "platform/ColorSyncProfile.h"
#include "platform/Platform.h"
#include "profiles/ColorSyncOperations.h"
#include "profiles/ProfileOperations.h"
#include "profiles/ScreenExtensions.h"
#include "profiles/SettingKeys.h"

namespace velmora {

namespace {

constexpr const char* kStoreFolderName = "Velmora";

// The last path component of a file URL as a plain file name. The component is decoded, so an
// escaped "%2F" would come back as "/": only what follows the last one is kept, which is also the
// name of the file the path leads to.
std::string importedFileName(const platform::Url& url) {
    std::string name = url.lastPathComponent();
    if (auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
    return name;
}

// The first `size` bytes of an open file into a new file at `to`, with the source's mode; nothing
// is left at `to` when it fails.
bool copyFirstBytes(int from, mode_t mode, std::uint64_t size, const std::filesystem::path& to) {
    platform::FileDescriptor out(
        ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IWUSR));
    if (out.get() < 0) return false;
    std::vector<char> buffer(65536);
    bool ok = true;
    while (ok && size > 0) {
        const ssize_t count =
            ::read(from, buffer.data(),
                   static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size())));
        if (count < 0 && errno == EINTR) continue;
        ok = count > 0 &&
             platform::writeAll(out.get(),
                                std::string_view(buffer.data(), static_cast<std::size_t>(count)));
        if (ok) size -= static_cast<std::uint64_t>(count);
    }
    ok = ok && ::fchmod(out.get(), mode & 07777) == 0;
    if (!ok) ::unlink(to.c_str());
    return ok;
}

// Copies the profile in a file into the store. A file that holds more than its profile (bytes
// after the size its header gives, which the ID leaves out too) gives a copy of the profile alone,
// so that padding never fills the store nor is read again at every re-apply; any other file is
// copied as it is, by the file manager. Failures are the caller's to ignore.
void copyProfile(const std::filesystem::path& from, const std::filesystem::path& to) {
    auto& fileManager = platform::Platform::current().fileManager;
    platform::FileDescriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    std::uint8_t header[4];
    if (source.get() < 0 || ::fstat(source.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        ::read(source.get(), header, sizeof header) != sizeof header) {
        return;
    }
    const std::uint64_t size = std::uint64_t{header[0]} << 24 | std::uint64_t{header[1]} << 16 |
                               std::uint64_t{header[2]} << 8 | header[3];
    if (static_cast<std::uint64_t>(info.st_size) <= size) {
        fileManager.copyItem(from, to).ignore();
        return;
    }
    // Changed since it was read as a profile: no copy, and the record fails on the missing file.
    if (size > platform::ColorSyncProfile::maximumSize) return;
    if (::lseek(source.get(), 0, SEEK_SET) != 0) return;
    copyFirstBytes(source.get(), info.st_mode, size, to);
}

}  // namespace

platform::Url profileStore() {
    return platform::Url::fileURL(platform::Platform::current().paths.dataHome / kStoreFolderName /
                                  "");
}

std::optional<DeviceProfile> importProfile(const platform::Url& url,
                                           const platform::Url& storeFolder,
                                           const platform::Screen& screen) {
    auto md5 = profileFileMD5(url);
    if (!md5) return std::nullopt;

    auto destination = storeFolder.appendingPathComponent(*md5 + "-" + importedFileName(url));
    const std::filesystem::path destinationPath = destination.path();
    auto& fileManager = platform::Platform::current().fileManager;
    // Either failure leaves whatever is at the destination; opening it below tells.
    if (fileManager.fileExistsAtPath(destinationPath))
        fileManager.removeItem(destinationPath).ignore();
    copyProfile(url.path(), destinationPath);

    return deviceProfileForScreen(destination, screen);
}

bool hasRGBColorSpace(const DeviceProfile& profile) {
    std::optional<platform::ColorSpaceModel> model;
    if (auto opened = profile.colorSyncProfile()) model = opened->colorSpaceModel();
    if (model == platform::ColorSpaceModel::RGB) return true;
    AppLogger::fault("Invalid color space for " + profile.url.path() + ": " +
                     (model ? platform::toString(*model) : std::string("no color space")));
    return false;
}

void importColorProfiles(const std::vector<platform::Url>& urls, const platform::Screen& screen,
                         bool apply) {
    if (urls.empty()) return;

    const auto store = profileStore();
    auto& fileManager = platform::Platform::current().fileManager;
    const std::filesystem::path storePath = store.path();
    // A store that cannot be made shows as copies that fail, one fault line each.
    if (!fileManager.fileExistsAtPath(storePath)) fileManager.createDirectory(storePath).ignore();

    std::vector<DeviceProfile> imported;
    imported.reserve(urls.size());
    for (const auto& url : urls) {
        if (auto profile = importProfile(url, store, screen))
            imported.push_back(std::move(*profile));
    }
    if (imported.empty()) return;

    auto device = displayUuidValue(screen);
    if (!device) return;

    std::set<std::string> ids;
    for (const auto& profile : imported) ids.insert(profile.id);

    auto& key = profileKey();
    auto profiles = key.get();
    std::erase_if(profiles, [&](const DeviceProfile& stored) {
        return stored.device == *device && ids.count(stored.id) != 0;
    });
    for (const auto& profile : imported) {
        if (hasRGBColorSpace(profile)) profiles.push_back(profile);
    }
    key.set(profiles);

    // Counted before the colour-space test: a single non-RGB import is still handed on, and
    // ColorSync refuses it there.
    if (apply && imported.size() == 1) applyProfile(imported.front());
}

}  // namespace velmora
