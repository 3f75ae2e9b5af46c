#pragma once

#include <cstdint>
#include <string>

namespace velmora::platform::updates {

// The names of the updater's settings in the standard user defaults.
namespace keys {
inline constexpr const char* automaticUpdateChecks = "automaticUpdateChecks";  // Bool
inline constexpr const char* updateCheckInterval = "updateCheckInterval";      // seconds
// Seconds since 1970 when the last check (of either kind) began.
inline constexpr const char* lastUpdateCheckTime = "lastUpdateCheckTime";
// A stored text replaces the built-in feed address; an empty one turns update checks off.
inline constexpr const char* updateFeedURL = "updateFeedURL";
// The version of the release the user chose to skip.
inline constexpr const char* skippedUpdateVersion = "skippedUpdateVersion";
}  // namespace keys

inline constexpr bool defaultAutomaticUpdateChecks = true;
inline constexpr std::int64_t defaultUpdateCheckInterval = 86400;

// The feed address the program was built with (the build option VELMORA_UPDATE_FEED_URL);
// empty when none was given.
std::string builtInFeedURL();

}  // namespace velmora::platform::updates
