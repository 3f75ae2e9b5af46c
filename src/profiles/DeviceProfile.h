#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ColorSyncProfile.h"
#include "platform/Screens.h"
#include "platform/Url.h"
#include "platform/Uuid.h"

namespace velmora {

// The record of one ICC profile kept for one display. A value: records are copied freely and a
// copy knows nothing of the stored list it came from. Nothing changes a record once it is made;
// a record with another `active` flag is a new record (withActive).
//
// Its identity in the user interface's lists is `id`, so records of two displays holding the same
// profile share an identity; they are still not equal (operator== compares all five fields).
struct DeviceProfile {
    std::string id;         // the profile's MD5 as 32 lower-case hex digits
    std::string name;       // the profile's description, else the cleaned file name
    platform::Url url;      // the ICC file, in practice its copy in the profile store
    platform::Uuid device;  // the display the record belongs to
    bool active = false;    // the profile chosen for that display

    DeviceProfile withActive(bool isActive) const;

    // Opens the record's file afresh; logs a fault and gives none when that fails. The caller owns
    // what it gets.
    std::shared_ptr<const platform::ColorSyncProfile> colorSyncProfile() const;

    // id, name, url, device, active, in that order; the texts under canonical equivalence.
    friend bool operator==(const DeviceProfile& a, const DeviceProfile& b);
};

// A record for the profile in the file at url. Logs a fault and gives none when the file cannot be
// opened as a profile.
std::optional<DeviceProfile> deviceProfileFromFile(const platform::Url& url,
                                                   const platform::Uuid& device, bool active);

// The records of profiles that belong to the screen's display (device equal to its UUID), in
// stored order; none for a display without a UUID. What a display's tab and menu entry list.
std::vector<DeviceProfile> profilesOfScreen(const std::vector<DeviceProfile>& profiles,
                                            const platform::Screen& screen);

// An inactive record for the profile at url, for the screen's display. Logs a fault and gives none
// when the display has no UUID or the file cannot be opened.
std::optional<DeviceProfile> deviceProfileForScreen(const platform::Url& url,
                                                    const platform::Screen& screen);

// What a profile is called: its description, unchanged (also an empty one), else the cleaned file
// name of url.
std::string profileName(const platform::ColorSyncProfile& profile, const platform::Url& url);

// The file name of url without its last extension and without any store prefix (cleanedFileName).
std::string cleanedProfileName(const platform::Url& url);

// Removes, left to right and without overlaps, every run of 32 characters from [a-f0-9] followed
// by "-". So "<md5>-Office" gives "Office", and of 40 hex digits and "-" the first 8 stay.
std::string cleanedFileName(std::string_view fileName);

}  // namespace velmora
