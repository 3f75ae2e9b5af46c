/*
 * Answers a display change in two steps: a mask decides whether the call counts, then separate
 * branches deal with displays that appeared and displays that went away. Both branches re-apply
 * the profiles before restarting the re-applier, and the first adds work for the one display,
 * partly through delayed main-loop callbacks that outlive the call. The remaining code turns the
 * flag bits into log text.
 */
#include "profiles/DisplayReconfiguration.h"

#include <cstdio>
#include <utility>

#include "foundation/AppLogger.h"
#include "platform/Platform.h"
#include "profiles/ProfileOperations.h"
#include "profiles/ProfileReapplier.h"
#include "profiles/ScreenExtensions.h"

namespace velmora {

namespace {

// Each entry must be a single bit, since flagName compares for equality with one bit at a time; a
// combined mask would never match.
constexpr std::pair<std::uint32_t, const char*> kFlagNames[] = {
    {platform::kCGDisplayBeginConfigurationFlag, "kCGDisplayBeginConfigurationFlag"},
    {platform::kCGDisplayMovedFlag, "kCGDisplayMovedFlag"},
    {platform::kCGDisplaySetMainFlag, "kCGDisplaySetMainFlag"},
    {platform::kCGDisplaySetModeFlag, "kCGDisplaySetModeFlag"},
    {platform::kCGDisplayAddFlag, "kCGDisplayAddFlag"},
    {platform::kCGDisplayRemoveFlag, "kCGDisplayRemoveFlag"},
    {platform::kCGDisplayEnabledFlag, "kCGDisplayEnabledFlag"},
    {platform::kCGDisplayDisabledFlag, "kCGDisplayDisabledFlag"},
    {platform::kCGDisplayMirrorFlag, "kCGDisplayMirrorFlag"},
    {platform::kCGDisplayUnMirrorFlag, "kCGDisplayUnMirrorFlag"},
    {platform::kCGDisplayDesktopShapeChangedFlag, "kCGDisplayDesktopShapeChangedFlag"},
};

const char* flagName(std::uint32_t bit) {
    for (const auto& [flag, name] : kFlagNames) {
        if (flag == bit) return name;
    }
    return nullptr;
}

std::string flagsMessage(const char* prefix, platform::DisplayID display, std::uint32_t flags) {
    return std::string(prefix) + "CGDisplayRegisterReconfigurationCallback flags [" +
           displayChangeFlagsText(flags) + "] for display ID " + std::to_string(display);
}

}  // namespace

std::string displayChangeFlagsText(std::uint32_t flags) {
    std::string text;
    for (int shift = 0; shift < 32; ++shift) {
        // The one is unsigned so that shifting it by 31 stays well defined. For flags 0x50, shift
        // 4 gives "kCGDisplayAddFlag" and shift 6, which has no name, gives "0x40".
        const std::uint32_t bit = std::uint32_t{1} << shift;
        if (!(flags & bit)) continue;
        if (!text.empty()) text += ", ";
        if (const char* name = flagName(bit)) {
            text += name;
        } else {
            // The longest text is "0x80000000", ten characters and the terminator, so it always
            // fits.
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(bit));
            text += hex;
        }
    }
    return text;
}

void displayReconfigured(platform::DisplayID display, std::uint32_t flags) {
    // Flags 0x3 leave nothing under the mask and stop here, while 0x11 leaves 0x10 and goes on. A
    // counted bit that is in neither group below, such as set mode, gets its log line and no more.
    if ((flags & kCountedDisplayChangeFlags) == 0) {
        AppLogger::debug(flagsMessage("Skipping ", display, flags));
        return;
    }
    AppLogger::debug(flagsMessage("", display, flags));

    if (flags & kDisplayAppearedFlags) {
        // A display without a UUID is no ColorSync device: it has nothing stored to apply.
        if (auto uuid = platform::Platform::current().displays.createUUIDFromDisplayID(display)) {
            AppLogger::debug("New display id " + std::to_string(display) + " with UUID " +
                             uuid->toString());
            reapplyProfiles();
            restartProfileReapplier();
            // The delayed calls below copy the UUID because this local is gone when they run. Both
            // are queued now, so they fall 2000 and 5000 ms from this moment, not one after the
            // other.
            applyActiveProfiles(*uuid);
            // Not kept, never cancelled: they run whether or not the display is still there.
            for (auto delay : kAppearedReapplyDelaysMs)
                mainAsyncAfter(delay, [device = *uuid] { applyActiveProfiles(device); });
        }
    }

    // Not an else: a call with both kinds of flag runs both branches. No UUID is needed here, as
    // nothing is applied to the departed display itself.
    if (flags & kDisplayWentAwayFlags) {
        AppLogger::debug("Removed display id " + std::to_string(display));
        reapplyProfiles();
        restartProfileReapplier();
    }
}

}  // namespace velmora
