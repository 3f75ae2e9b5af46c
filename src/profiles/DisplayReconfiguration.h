#pragma once

#include <cstdint>
#include <string>

#include "platform/Displays.h"

namespace velmora {

// The display reconfiguration callback: connecting, enabling, removing or disabling a display can
// cost displays their chosen profiles, so such a change re-applies the stored active profiles and
// restarts the "Color Profile Re-applier". A display that appears also gets its own active profiles
// applied at once and again 2 s and 5 s later (the display may still be settling). Every other
// change is only logged.
//
// Registered once by ScreenManager and never removed. The platform delivers it on the main loop, so
// all of its work runs on the main thread, like every other writer of the "profile" setting and the
// re-applier slot. It keeps no state.

// Bits that never make a call count: begin configuration, moved, set main, desktop shape changed.
inline constexpr std::uint32_t kCountedDisplayChangeFlags = 0xFFFFEFF8;
// A display that appeared: added or enabled.
inline constexpr std::uint32_t kDisplayAppearedFlags =
    platform::kCGDisplayAddFlag | platform::kCGDisplayEnabledFlag;
// A display that went away: removed or disabled.
inline constexpr std::uint32_t kDisplayWentAwayFlags =
    platform::kCGDisplayRemoveFlag | platform::kCGDisplayDisabledFlag;

// The delays of the two later applies of an appeared display's active profiles.
inline constexpr std::int64_t kAppearedReapplyDelaysMs[] = {2000, 5000};

// The flags as the log lines show them: the CoreGraphics names of the set bits in bit order, joined
// by ", " (e.g. "kCGDisplayAddFlag, kCGDisplayEnabledFlag"); a bit without a name as hex ("0x40");
// nothing at all for 0.
std::string displayChangeFlagsText(std::uint32_t flags);

// The callback. Logs at debug level "Skipping CGDisplayRegisterReconfigurationCallback flags
// [<flags>] for display ID <id>" and returns when no counted bit is set; otherwise logs
// "CGDisplayRegisterReconfigurationCallback flags [<flags>] for display ID <id>", then handles an
// appeared display (when it has a UUID: "New display id <id> with UUID <UUID>", re-apply, new
// re-applier, its active profiles now, after 2 s and after 5 s), then a display that went away
// ("Removed display id <id>", re-apply, new re-applier), in that order, both when both are set.
void displayReconfigured(platform::DisplayID display, std::uint32_t flags);

}  // namespace velmora
