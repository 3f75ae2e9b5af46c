#pragma once

#include "platform/Screens.h"
#include "platform/Uuid.h"
#include "profiles/DeviceProfile.h"

namespace velmora {

// The operations that change which profile is in force on a display, and keep the `active` flags
// of the stored "profile" list in line with it. They log nothing of their own (the lines come from
// the ColorSync operations and the gamma check) and keep no state: each reads the whole list when
// it runs and writes the whole list back, also when nothing changed. Main thread only; no locks.

// Sets the record's profile on its display, then checks the display's gamma. Unless either check
// (setCustomProfile's own or this one) had to restore the ColorSync settings, rewrites the list so
// that among the records of that display exactly those with the record's id are active, whether or
// not ColorSync took the profile. Uses only the record's id, url and device.
void applyProfile(const DeviceProfile& profile);

// Removes every stored record with the record's id and device. The display keeps its current
// ColorSync profile and the file stays in the profile store.
void deleteProfile(const DeviceProfile& profile);

// Puts the screen's display back on its factory profile and marks none of its records active.
// Nothing happens for a display without a UUID, nor (after ColorSync's fault line) without a
// factory profile.
void resetToFactoryProfile(const platform::Screen& screen);

// Applies again, in stored order, every active record of a connected display.
void reapplyProfiles();

// Applies again, in stored order, every active record of the display with this UUID.
void applyActiveProfiles(const platform::Uuid& display);

}  // namespace velmora
