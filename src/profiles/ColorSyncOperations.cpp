/*
 * Reads and changes which ColorSync profile a display uses, always addressing the device by
 * display class plus UUID. setCustomProfile checks the file and the device before it writes
 * anything, then hands over to the gamma check; factoryProfileURL walks the same kind of device
 * info to read a profile address back out. Screens are matched to UUIDs through their display ID.
 * A failure becomes a fault line and a false or empty result.
 */
#include "profiles/ColorSyncOperations.h"

#include "foundation/AppLogger.h"
#include "platform/Platform.h"
#include "profiles/DeviceProfile.h"
#include "profiles/GammaCheck.h"
#include "profiles/ScreenExtensions.h"

namespace velmora {

const std::string& displayDeviceClass() {
    // The local static is initialised on the first call, and the returned reference stays valid
    // for the rest of the run.
    static const std::string value = platform::kColorSyncDisplayDeviceClass;
    return value;
}

const std::string& deviceDefaultProfileID() {
    static const std::string value = platform::kColorSyncDeviceDefaultProfileID;
    return value;
}

const std::string& factoryProfilesKey() {
    static const std::string value = platform::kColorSyncFactoryProfiles;
    return value;
}

const std::string& deviceProfileURLKey() {
    static const std::string value = platform::kColorSyncDeviceProfileURL;
    return value;
}

std::string displayLabel(const platform::Uuid& uuid) {
    auto& current = platform::Platform::current();
    for (const auto& screen : current.screens.screens()) {
        // A screen that has no UUID gives an empty optional, which never equals uuid, so the loop
        // passes over it.
        if (current.displays.createUUIDFromDisplayID(displayID(screen)) == uuid) {
            return screen.localizedName + " with UUID " + uuid.toString();
        }
    }
    return "UUID " + uuid.toString();
}

bool setCustomProfile(const platform::Url& url, const platform::Uuid& uuid) {
    auto& current = platform::Platform::current();
    auto profile = platform::ColorSyncProfile::createWithURL(url);
    if (!profile) {
        AppLogger::fault("Failed to create profile from " + url.path());
        return false;
    }
    const std::string name = profileName(*profile, url);
    const std::string label = displayLabel(uuid);
    AppLogger::debug("Profile MD5: " + md5Hex(profile->md5()));

    // Looked up before the change, so that a display ColorSync has no device info for ends the
    // operation with its settings untouched.
    auto deviceInfo = current.colorSync.copyDeviceInfo(displayDeviceClass(), uuid);
    if (!deviceInfo) {
        AppLogger::fault("Failed to get device info for " + label);
        return false;
    }
    AppLogger::debug("Device info: " + deviceInfo->description());

    auto model = profile->colorSpaceModel();
    // An empty model also differs from RGB, so a profile that reports no color space is refused
    // here too; the message below tells the two cases apart.
    if (model != platform::ColorSpaceModel::RGB) {
        AppLogger::fault("Invalid color space for " + url.path() + ": " +
                         (model ? platform::toString(*model) : std::string("no color space")));
        return false;
    }

    AppLogger::info("Setting profile " + name + " for " + label);
    // ColorSync takes the profile as an absolute URL string, keyed by the default profile ID, not
    // as the loaded profile object.
    platform::Dictionary profiles{
        {deviceDefaultProfileID(), platform::Value(url.absoluteString())}};
    if (!current.colorSync.setCustomProfiles(displayDeviceClass(), uuid, profiles)) {
        AppLogger::fault("Failed to set custom profile '" + url.path() + "' for " + label);
        return false;
    }
    // A restore may bring back tables that look good (the factory ramps), so a later check alone
    // cannot tell that this profile was refused.
    return restoreIfBlackGamma(current.displays.getDisplayIDFromUUID(uuid));
}

std::optional<platform::Url> factoryProfileURL(const platform::Uuid& uuid) {
    auto deviceInfo =
        platform::Platform::current().colorSync.copyDeviceInfo(displayDeviceClass(), uuid);
    if (!deviceInfo) {
        AppLogger::fault("Failed to get device info when getting factory profiles for " +
                         uuid.toString());
        return std::nullopt;
    }
    AppLogger::debug("Device info: " + deviceInfo->description());

    // Points into deviceInfo, so it is valid only while that lives. It stays null when the info is
    // no dictionary, lacks the key or holds another type there; all three end in the same fault
    // line.
    const platform::Dictionary* factoryProfiles = nullptr;
    if (const auto* info = deviceInfo->asDictionary()) {
        auto entry = info->find(factoryProfilesKey());
        if (entry != info->end()) factoryProfiles = entry->second.asDictionary();
    }
    if (!factoryProfiles) {
        AppLogger::fault("Failed to get factory profiles");
        return std::nullopt;
    }

    // Entries of an unexpected shape are skipped, not treated as failures: if the first has no URL
    // key and the second holds a URL that parses, the second is returned.
    for (const auto& [profileID, value] : *factoryProfiles) {
        const auto* entry = value.asDictionary();
        if (!entry) continue;
        auto urlEntry = entry->find(deviceProfileURLKey());
        if (urlEntry == entry->end()) continue;
        const auto* text = urlEntry->second.asString();
        if (!text) continue;
        if (auto url = platform::Url::parse(*text)) return url;
    }
    AppLogger::fault("Failed to get first factory profile");
    return std::nullopt;
}

std::optional<std::string> profileFileMD5(const platform::Url& url) {
    // openURL is used because it carries an error message for the log, which createWithURL's
    // result is not asked for above.
    auto profile = platform::ColorSyncProfile::openURL(url);
    if (!profile) {
        const auto& error = profile.error().message;
        AppLogger::fault("Failed to create profile from " + url.path() + ": " +
                         (error.empty() ? std::string("Unknown error") : error));
        return std::nullopt;
    }
    return md5Hex((*profile)->md5());
}

std::vector<std::optional<platform::Uuid>> connectedDisplayUUIDs(
    const std::vector<platform::Screen>& screens) {
    auto& displays = platform::Platform::current().displays;
    std::vector<std::optional<platform::Uuid>> uuids;
    uuids.reserve(screens.size());
    // Empty results are stored as well, so that the UUID at index i belongs to the screen at index
    // i.
    for (const auto& screen : screens)
        uuids.push_back(displays.createUUIDFromDisplayID(displayID(screen)));
    return uuids;
}

}  // namespace velmora
