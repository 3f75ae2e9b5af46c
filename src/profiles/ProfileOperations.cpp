#include "profiles/ProfileOperations.h"

#include <algorithm>
#include <vector>

#include "platform/Platform.h"
#include "profiles/ColorSyncOperations.h"
#include "profiles/GammaCheck.h"
#include "profiles/ScreenExtensions.h"
#include "profiles/SettingKeys.h"

namespace velmora {

void applyProfile(const DeviceProfile& profile) {
    const bool refused = setCustomProfile(profile.url, profile.device);
    const auto display =
        platform::Platform::current().displays.getDisplayIDFromUUID(profile.device);
    // A restore by either check means the profile did not take: the list keeps the previous
    // choice, which the next re-apply puts back. The second check runs also after a refusal,
    // since the restore itself may have left the display black.
    const bool restored = restoreIfBlackGamma(display);
    if (refused || restored) return;

    auto& key = profileKey();
    auto profiles = key.get();
    for (auto& stored : profiles) {
        if (stored.device == profile.device) stored = stored.withActive(stored.id == profile.id);
    }
    key.set(profiles);
}

void deleteProfile(const DeviceProfile& profile) {
    auto& key = profileKey();
    auto profiles = key.get();
    std::erase_if(profiles, [&](const DeviceProfile& stored) {
        return stored.id == profile.id && stored.device == profile.device;
    });
    key.set(profiles);
}

void resetToFactoryProfile(const platform::Screen& screen) {
    auto uuid = displayUuidValue(screen);
    if (!uuid) return;
    auto factory = factoryProfileURL(*uuid);
    if (!factory) return;
    setCustomProfile(*factory, *uuid);

    auto& key = profileKey();
    auto profiles = key.get();
    for (auto& stored : profiles) {
        if (stored.device == *uuid) stored = stored.withActive(false);
    }
    key.set(profiles);
}

namespace {

// The active stored records that `picked` takes, copied: each apply writes the list.
template <class Pick>
std::vector<DeviceProfile> activeRecords(Pick picked) {
    const auto stored = profileKey().snapshot();
    std::vector<DeviceProfile> records;
    for (const auto& record : *stored) {
        if (record.active && picked(record)) records.push_back(record);
    }
    return records;
}

}  // namespace

void reapplyProfiles() {
    std::vector<platform::Uuid> connected;
    for (const auto& uuid :
         connectedDisplayUUIDs(platform::Platform::current().screens.screens())) {
        if (uuid) connected.push_back(*uuid);
    }
    const auto profiles = activeRecords([&](const DeviceProfile& record) {
        return std::find(connected.begin(), connected.end(), record.device) != connected.end();
    });
    // Each apply reads and writes the list afresh; these are the records as read above.
    for (const auto& profile : profiles) applyProfile(profile);
}

void applyActiveProfiles(const platform::Uuid& display) {
    const auto profiles =
        activeRecords([&](const DeviceProfile& record) { return record.device == display; });
    for (const auto& profile : profiles) applyProfile(profile);
}

}  // namespace velmora
