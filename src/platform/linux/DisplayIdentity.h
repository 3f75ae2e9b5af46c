#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Uuid.h"
#include "platform/linux/Edid.h"

namespace velmora::linuxdesktop {

// A version-5 (SHA-1, name-based) UUID of `name` in Velmora's own namespace: the same name gives
// the same UUID on every machine and every run.
platform::Uuid nameBasedUuid(std::string_view name);

// The name a display's UUID is made from. With an EDID: the vendor, product and serial, so the
// UUID follows the monitor across restarts, reboots and ports. Without one: the output name.
std::string displayIdentityName(const std::optional<Edid>& edid, std::string_view outputName);

// What the program shows for a display: the EDID's monitor name, else the output name.
std::string displayName(const std::optional<Edid>& edid, std::string_view outputName);

}  // namespace velmora::linuxdesktop
