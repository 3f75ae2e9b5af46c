#pragma once

#include <vector>

#include "platform/SettingKey.h"
#include "profiles/DeviceProfileList.h"

namespace velmora {

// The program's settings keys on the standard user defaults of the installed platform. Each is
// created on its first use in a run, which registers its default; tests get fresh ones through
// ProcessWideRegistry::resetAllForTesting. Safe under concurrent first use.

// "profile": every stored DeviceProfile, in the order they were added. Default: the empty list.
platform::SettingKey<std::vector<DeviceProfile>>& profileKey();

// "showMenubarIcon": whether the status-bar menu is shown. Default: true.
platform::SettingKey<bool>& showMenubarIconKey();

}  // namespace velmora
