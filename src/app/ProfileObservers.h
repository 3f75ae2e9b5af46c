#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/Cancellable.h"
#include "platform/NotificationCenter.h"
#include "platform/Screens.h"

namespace velmora {

// The event side of keeping each display on its chosen profile. Everything here runs on the main
// thread (the workspace and distributed centres deliver there, the debounce runs on the main loop)
// and takes no lock: the flags, the "profile" setting and the re-applier slot are shared with the
// Repeater ticks and the user interface on that one thread.

// Makes the six subscriptions, in this order, adding each handle to observers right after making
// it: screens did wake (clears screensAsleep), screens did sleep (sets it), the screen locked (sets
// screenLocked), unlocked (clears it), screens did wake debounced by 2 s on the main loop
// (handleScreensWake), and ColorSync's display-profiles notification (handleColorSyncEvent). The
// handles end their subscriptions when they go.
void subscribeProfileObservers(std::vector<platform::Cancellable>& observers);

// After the displays woke: clears screensAsleep, re-applies the active stored profiles of every
// connected display once, and puts a new re-applier in the slot (cancelling the old one after). The
// notification is not read.
void handleScreensWake(const platform::Notification& notification);

// ColorSync changed a display's profiles: when the display's current profile is not the active
// stored one (by MD5), applies the stored one again. A notification without a "DeviceID" text
// holding a UUID is dropped silently; every other one logs "ColorSync event for <label>" and then
// one of "No active profile to apply for <label>", "No current profile for <label>" (error) or
// "Current profile matches active profile for <label>: <name>", or applies (which logs its own
// lines). The label is "<screen name> with UUID <DeviceID>" when a connected screen's UUID text is
// the DeviceID exactly, case included, else "UUID <DeviceID>"; the DeviceID is quoted as it came.
void handleColorSyncEvent(const platform::Notification& notification);

// The first of the screens whose display UUID, as upper-case text, equals uuid exactly; screens
// without a UUID are passed over. None when no screen matches.
std::optional<platform::Screen> screenWithUUID(const std::vector<platform::Screen>& screens,
                                               std::string_view uuid);

}  // namespace velmora
