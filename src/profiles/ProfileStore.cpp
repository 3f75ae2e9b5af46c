#include "profiles/ProfileStore.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "foundation/AppLogger.h"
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

// Copies the profile in a file into the store. A file that holds more than its profile (bytes
// after the size its header gives, which the ID leaves out too) gives a copy of the profile alone,
// with the file's mode, so that padding never fills the store nor is read again at every
// re-apply; any other file is copied as it is. Failures are the caller's to ignore.
void copyProfile(const std::filesystem::path& from, const std::filesystem::path& to) {
    auto& fileManager = platform::Platform::current().fileManager;
    const auto attributes = fileManager.attributesOfItem(from);
    if (!attributes || attributes->type != std::filesystem::file_type::regular) return;
    const auto header = fileManager.leadingBytesAtPath(from, 4, platform::Links::Follow);
    if (!header || header->size() != 4) return;
    auto byte = [&](std::size_t i) {
        return std::uint64_t{static_cast<std::uint8_t>((*header)[i])};
    };
    const std::uint64_t size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    if (attributes->size <= size) {
        fileManager.copyItem(from, to).ignore();
        return;
    }
    // Changed since it was read as a profile: no copy, and the record fails on the missing file.
    if (size > platform::ColorSyncProfile::maximumSize) return;
    const auto profile = fileManager.leadingBytesAtPath(from, size, platform::Links::Follow);
    if (!profile || profile->size() != size) return;
    fileManager.createFileExclusively(to, *profile, attributes->mode).ignore();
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
