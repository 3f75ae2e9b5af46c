#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SettingKey.h"
#include "platform/Value.h"
#include "profiles/DeviceProfile.h"

namespace velmora {

// One record as the stored list holds it: the compact JSON object
//   {"id":"…","name":"…","url":"…","device":"…","active":true}
// with standard JSON escaping, every "/" written as "\/", and the device in upper case. Text that
// is not well-formed UTF-8 is written with U+FFFD in its place, so the result always parses.
std::string encodeDeviceProfile(const DeviceProfile& profile);

// One stored string back into a record: the text between "[" and "]" must be a JSON array whose
// every element is a record object (all five members of the right JSON type; others ignored;
// "url" a URL, "device" UUID text in either case); the first of them is the record. Anything
// else gives none, without a message.
std::optional<DeviceProfile> decodeDeviceProfile(std::string_view stored);

}  // namespace velmora

namespace velmora::platform {

// The "profile" setting: a property-list array of strings, one encodeDeviceProfile string per
// record, in list order. Reading skips every string that does not decode, keeping the order of the
// rest, and gives none (the key's default, the empty list) for a value that is not an array of
// strings. Pure: no platform, no log; any thread.
template <>
struct SettingSerializer<std::vector<DeviceProfile>> {
    static std::optional<Value> serialize(const std::vector<DeviceProfile>& profiles);
    static std::optional<std::vector<DeviceProfile>> deserialize(const Value& value);
};

}  // namespace velmora::platform
