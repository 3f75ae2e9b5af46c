/*
 * Turns system notifications into work on the displays' profiles. Sleep, wake, lock and unlock set
 * two shared flags at once, while a wake also starts a debounced handler that re-applies the
 * profiles and renews the re-applier. A ColorSync notification goes through handleColorSyncEvent,
 * which finds the active record for the named display and applies it only if the display's current
 * profile differs.
 */
#include "app/ProfileObservers.h"

#include <string>

#include "foundation/AppLogger.h"
#include "foundation/Repeater.h"
#include "platform/Debounce.h"
#include "platform/Platform.h"
#include "platform/Uuid.h"
#include "profiles/ColorSyncOperations.h"
#include "profiles/ProfileOperations.h"
#include "profiles/ProfileReapplier.h"
#include "profiles/ScreenExtensions.h"
#include "profiles/SettingKeys.h"

namespace velmora {

namespace {

// Displays report a burst of wake notifications; re-applying once, after they have settled, is what
// keeps the profile.
constexpr double kWakeQuietSeconds = 2.0;

// The receiver keeps a reference to the flag, so the flag must outlive the subscription; the value
// is copied.
platform::Cancellable setFlag(platform::NotificationCenter& center, const char* name, bool& flag,
                              bool value) {
    return center.subscribe(name, [&flag, value](const platform::Notification&) { flag = value; });
}

}  // namespace

void subscribeProfileObservers(std::vector<platform::Cancellable>& observers) {
    auto& current = platform::Platform::current();
    auto& workspace = current.workspaceCenter;
    auto& distributed = current.distributedCenter;

    observers.push_back(
        setFlag(workspace, platform::NSWorkspaceScreensDidWakeNotification, screensAsleep, false));
    observers.push_back(
        setFlag(workspace, platform::NSWorkspaceScreensDidSleepNotification, screensAsleep, true));
    observers.push_back(
        setFlag(distributed, platform::screenIsLockedNotification, screenLocked, true));
    observers.push_back(
        setFlag(distributed, platform::screenIsUnlockedNotification, screenLocked, false));
    // The second subscription to the wake notification: the first clears the flag without delay,
    // this one waits for quiet. Wakes at 0, 0.5 and 1.2 s lead to one call of handleScreensWake,
    // at about 3.2 s.
    observers.push_back(
        platform::subscribeDebounced(workspace, platform::NSWorkspaceScreensDidWakeNotification,
                                     current.mainLoop, kWakeQuietSeconds, handleScreensWake));
    observers.push_back(distributed.subscribe(platform::kColorSyncDisplayDeviceProfilesNotification,
                                              handleColorSyncEvent));
}

void handleScreensWake(const platform::Notification&) {
    screensAsleep = false;
    reapplyProfiles();
    replaceProfileReapplier(makeProfileReapplier());
}

void handleColorSyncEvent(const platform::Notification& notification) {
    if (!notification.userInfo) return;
    auto entry = notification.userInfo->find("DeviceID");
    if (entry == notification.userInfo->end()) return;
    const std::string* deviceID = entry->second.asString();
    if (!deviceID) return;
    auto uuid = platform::Uuid::parse(*deviceID);
    if (!uuid) return;

    auto& current = platform::Platform::current();
    // The screen found here serves the log label only. A DeviceID in lower-case letters still
    // parses to the right UUID and has its profile applied, but matches no screen text and is
    // logged as "UUID" and the text.
    auto screen = screenWithUUID(current.screens.screens(), *deviceID);
    const std::string label =
        screen ? screen->localizedName + " with UUID " + *deviceID : "UUID " + *deviceID;
    AppLogger::info("ColorSync event for " + label);

    // The first active record in stored order; records compare UUID values, so the case of the
    // notification's text plays no part here.
    const auto profiles = profileKey().snapshot();
    // Points into the list held by profiles, so that snapshot has to stay alive until applyProfile
    // has been called below.
    const DeviceProfile* active = nullptr;
    for (const auto& profile : *profiles) {
        if (profile.active && profile.device == *uuid) {
            active = &profile;
            break;
        }
    }
    if (!active) {
        AppLogger::info("No active profile to apply for " + label);
        return;
    }

    // Asks for the profile the display uses now, since the notification is read only for the
    // display's identity.
    auto currentProfile = current.colorSync.createDeviceProfile(displayDeviceClass(), *uuid,
                                                                deviceDefaultProfileID());
    if (!currentProfile) {
        AppLogger::error("No current profile for " + label);
        return;
    }
    // Our own set posts this notification too; the MD5 comparison is what ends that round.
    if (md5Hex(currentProfile->md5()) == active->id) {
        // Ending here matters: applying the same profile again would post the notification again,
        // and the round would repeat. The record's id is compared as text with the hex digest, so
        // both must be written in the same form.
        AppLogger::info("Current profile matches active profile for " + label + ": " +
                        active->name);
        return;
    }
    applyProfile(*active);
}

std::optional<platform::Screen> screenWithUUID(const std::vector<platform::Screen>& screens,
                                               std::string_view uuid) {
    auto& displays = platform::Platform::current().displays;
    for (const auto& screen : screens) {
        auto displayUuid = displays.createUUIDFromDisplayID(displayID(screen));
        // Returns a copy of the screen, so the result stays valid when the caller passed a
        // temporary list.
        if (displayUuid && displayUuid->toString() == uuid) return screen;
    }
    return std::nullopt;
}

}  // namespace velmora
