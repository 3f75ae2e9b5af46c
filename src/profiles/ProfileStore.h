#pragma once

#include <optional>
#include <vector>

#include "platform/Screens.h"
#include "platform/Url.h"
#include "profiles/DeviceProfile.h"

namespace velmora {

// The profile store and the import of ICC files into it. Importing copies each file into the store
// under "<md5>-<file name>" and records the copy for a display; from then on the program reads only
// the copies, so a stored profile keeps working when the user moves or deletes the original.
// Nothing here ever deletes a file from the store.
//
// File-system failures (creating the store, removing an older copy, copying) are ignored without a
// message: they show up later, when no profile can be read from the copy. Everything goes through
// the installed platform's FileManager. Main thread only; no locks.

// The store folder: "Velmora" in the user's data folder ($XDG_DATA_HOME, else ~/.local/share), as a
// folder URL (with a trailing "/"). Created by the first import, never by this call.
platform::Url profileStore();

// Imports every file, in order, for the screen's display: creates the store when it is missing,
// copies each file that opens as a profile, then in one read and one write of the "profile" list
// replaces the display's records of the imported profiles with the new records that are RGB (in
// import order, at the end). When apply is set and exactly one file was imported, that record is
// applied, also when it was not stored because it is not RGB. An empty list touches nothing; so
// does an import that yields no record or a display without a UUID (beyond the copies).
void importColorProfiles(const std::vector<platform::Url>& urls, const platform::Screen& screen,
                         bool apply);

// Copies one file into storeFolder as "<md5>-<last path component>", replacing what was there, and
// gives the inactive record of the copy for the screen's display. The copy holds the profile
// alone: bytes after the size its header gives are left out (the MD5 leaves them out too), and a
// profile larger than ColorSyncProfile::maximumSize is refused unread, as any other file that is
// not a profile. None (after a fault line) when
// the file is not a profile (nothing is copied then), when the display has no UUID, or when the
// copy cannot be opened. The name never holds a "/", so the copy always lands in storeFolder.
std::optional<DeviceProfile> importProfile(const platform::Url& url,
                                           const platform::Url& storeFolder,
                                           const platform::Screen& screen);

// Whether the record's profile gives an RGB colour space. Otherwise logs "Invalid color space for
// <path>: <model>" at fault level ("no color space" when the file cannot be opened or gives none).
bool hasRGBColorSpace(const DeviceProfile& profile);

}  // namespace velmora
