#pragma once

#include <optional>
#include <string>

#include "platform/Value.h"

namespace velmora::platform {

// The JSON form of the user defaults' persistent domain: one object of property-list values.
//
// Values map to JSON as bool, integer, double, string, array and object; data is the object
// {"$data": "<base64>"}. So that no dictionary reads back as data, a dictionary key starting with
// "$" is written with one more "$" in front. JSON has no NaN or infinity: those are written as
// null, and null reads back as NaN. Text that is not UTF-8 is written with U+FFFD in its place.
std::string encodeDefaults(const Dictionary& domain);

// Back from that form; none when the text is not such an object (nesting deeper than the program
// ever writes included, so that a hostile file cannot exhaust the stack).
std::optional<Dictionary> decodeDefaults(const std::string& text);

}  // namespace velmora::platform
