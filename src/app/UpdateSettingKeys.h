#pragma once

#include <cstdint>

#include "platform/SettingKey.h"

namespace velmora {

// The update framework's own two settings, on the standard user defaults of the installed
// platform; the updater runs its scheduled checks by them. Each key is created on its first use in
// a run, which registers its default; tests get fresh ones through
// ProcessWideRegistry::resetAllForTesting. Safe under concurrent first use.

// "automaticUpdateChecks": scheduled checks on or off. Default: true.
platform::SettingKey<bool>& automaticUpdateChecksKey();

// "updateCheckInterval": seconds between scheduled checks. Default: 86400 (a day).
platform::SettingKey<std::int64_t>& updateCheckIntervalKey();

}  // namespace velmora
