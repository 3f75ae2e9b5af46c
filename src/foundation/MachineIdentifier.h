#pragma once

#include <string>

namespace velmora {

// An anonymous identifier of this machine, the user id of crash reports: SHA-256 of the hardware
// serial number (white space and line breaks trimmed from both ends), its first 20 bytes in
// standard base64 with "." in place of "/" and "+": 28 characters ending in "=". "unknown" when the
// platform has no serial number. Computed on first use from the installed platform and kept for
// the process; safe from any thread.
const std::string& hashedSerialNumber();

// The process runs inside the development environment's preview host: the environment holds
// XCODE_RUNNING_FOR_PREVIEWS with exactly the value "1". Computed once, like the identifier.
bool isPreview();

// The identifier of one serial number, without the once-per-process cache.
std::string hashSerialNumber(const std::string& serialNumber);

}  // namespace velmora
