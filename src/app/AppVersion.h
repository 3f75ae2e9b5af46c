#pragma once

#include <string>

#include "platform/Bundle.h"

namespace velmora {

// The version text the user interface shows: the bundle's "CFBundleShortVersionString" when it
// is a text, otherwise "1.0".
std::string appVersion(const platform::Bundle& bundle);

}  // namespace velmora
