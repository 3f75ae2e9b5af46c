#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ColorSyncProfile.h"
#include "platform/Uuid.h"
#include "platform/Value.h"

namespace velmora::platform {

inline constexpr const char* kColorSyncDisplayDeviceClass = "mntr";
inline constexpr const char* kColorSyncDeviceDefaultProfileID = "DeviceDefaultProfileID";
inline constexpr const char* kColorSyncFactoryProfiles = "FactoryProfiles";
inline constexpr const char* kColorSyncCustomProfiles = "CustomProfiles";
inline constexpr const char* kColorSyncDeviceProfileURL = "DeviceProfileURL";
inline constexpr const char* kColorSyncDisplayDeviceProfilesNotification =
    "com.brackwater.colorsync.DisplayDeviceProfilesChanged";

// ColorSync's device registry for displays. Main-thread only. Every change of a display's
// profile, by this program or another, posts kColorSyncDisplayDeviceProfilesNotification on the
// distributed centre with the user info "DeviceID" = the display's UUID text.
class ColorSyncDevices {
public:
    virtual ~ColorSyncDevices() = default;

    // ColorSyncDeviceCopyDeviceInfo: a dictionary holding the factory profiles under
    // kColorSyncFactoryProfiles ({ profile id: { kColorSyncDeviceProfileURL: URL string } }) and
    // the custom ones under kColorSyncCustomProfiles; none for an unknown device.
    virtual std::optional<Value> copyDeviceInfo(const std::string& deviceClass,
                                                const Uuid& device) const = 0;
    // ColorSyncDeviceSetCustomProfiles: profiles maps kColorSyncDeviceDefaultProfileID to a file
    // URL string. True when the registry took it.
    virtual bool setCustomProfiles(const std::string& deviceClass, const Uuid& device,
                                   const Dictionary& profiles) = 0;
    // ColorSyncProfileCreateDeviceProfile: the device's current profile for the profile id (the
    // custom one when set, else the factory one); none when there is none or it cannot be read.
    virtual std::shared_ptr<const ColorSyncProfile> createDeviceProfile(
        const std::string& deviceClass, const Uuid& device, const std::string& profileID) const = 0;
};

}  // namespace velmora::platform
