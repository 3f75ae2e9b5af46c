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
// "url" a URL, "device" UUID text in either case, no member named twice); the first of them is
// the record. Anything else gives none; the list's reader names it.
std::optional<DeviceProfile> decodeDeviceProfile(std::string_view stored);

// decodeDeviceProfile through the general JSON parser alone, without the quick reader of the
// written form: both give the same for every text.
std::optional<DeviceProfile> decodeDeviceProfileInGeneral(std::string_view stored);

}  // namespace velmora

namespace velmora::platform {

// The "profile" setting: a property-list array of strings, one encodeDeviceProfile string per
// record, in list order. Reading takes every string that decodes, in order, and leaves out each
// entry that does not (a string that is no record, a number, null, an object, ...); a value that
// is not an array gives none (the key's default, the empty list). The read with `skipped` names
// what it leaves out as it goes ("entry 3 (a number)"), so that the key reports it and keeps the
// value aside before a write drops it. Pure: no platform, no log; any thread.
template <>
struct SettingSerializer<std::vector<DeviceProfile>> {
    static std::optional<Value> serialize(const std::vector<DeviceProfile>& profiles);
    static std::optional<std::vector<DeviceProfile>> deserialize(const Value& value);
    static std::optional<std::vector<DeviceProfile>> deserialize(const Value& value,
                                                                 std::vector<std::string>* skipped);
};

}  // namespace velmora::platform
