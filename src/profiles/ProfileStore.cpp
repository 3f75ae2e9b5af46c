#include "profiles/ProfileStore.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "foundation/AppLogger.h"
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
        fileManager.removeItem(destinationPath, nullptr);
    fileManager.copyItem(url.path(), destinationPath, nullptr);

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
    if (!fileManager.fileExistsAtPath(storePath)) fileManager.createDirectory(storePath, nullptr);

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
