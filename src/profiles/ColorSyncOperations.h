#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Screens.h"
#include "platform/Url.h"
#include "platform/Uuid.h"

namespace velmora {

// The program's thin layer over ColorSync and the display-UUID conversions. No state beyond the
// four constants; nothing here touches the settings. Failures are logged (fault level) and end the
// operation; nothing is thrown. Main thread.

// The ColorSync constants the program uses, each read once, on first use.
const std::string& displayDeviceClass();      // kColorSyncDisplayDeviceClass
const std::string& deviceDefaultProfileID();  // kColorSyncDeviceDefaultProfileID
const std::string& factoryProfilesKey();      // kColorSyncFactoryProfiles
const std::string& deviceProfileURLKey();     // kColorSyncDeviceProfileURL

// How log lines name a display: "<localizedName> with UUID <UUID>" for the first connected screen
// with that UUID, else "UUID <UUID>".
std::string displayLabel(const platform::Uuid& uuid);

// Makes the profile at url the custom default profile of the display, then checks the display's
// gamma tables (restoreIfBlackGamma). True when that check had to restore the ColorSync settings:
// the profile blackened the display and must not become the display's choice. A failure (file
// not a profile, no device info, not RGB, ColorSync refuses) is logged, nothing is set and the
// answer is false.
bool setCustomProfile(const platform::Url& url, const platform::Uuid& uuid);

// The file of the display's factory profile: the first entry of its factory profiles (in the
// device info's order) that holds a URL. None, after a fault line, when there is none.
std::optional<platform::Url> factoryProfileURL(const platform::Uuid& uuid);

// The MD5 of the profile in the file as 32 lower-case hex digits; the profile's identity
// everywhere. None, after a fault line with the reason, when the file is not a profile.
std::optional<std::string> profileFileMD5(const platform::Url& url);

// The display UUID of each screen, in order; none where CoreGraphics has none.
std::vector<std::optional<platform::Uuid>> connectedDisplayUUIDs(
    const std::vector<platform::Screen>& screens);

}  // namespace velmora
