// Feeds arbitrary bytes to the decoder of the stored "profile" list, and checks that what it reads
// survives a write and a second read unchanged. The input is taken as the stored value when it is
// JSON (an array of strings, as the settings file holds it, an array with other entries, which
// are left out and named, or anything else that must read as the empty list), and always also as
// one stored string on its own, which must read the same through the general JSON parser alone.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Value.h"
#include "profiles/DeviceProfileList.h"

namespace {

using velmora::DeviceProfile;
using velmora::platform::Array;
using velmora::platform::Dictionary;
using velmora::platform::Value;
using Serializer = velmora::platform::SettingSerializer<std::vector<DeviceProfile>>;
using Json = nlohmann::json;

// JSON into the property-list value the settings file would give for it.
Value toValue(const Json& json, int depth = 0) {
    if (depth > 64) return Value(false);
    switch (json.type()) {
        case Json::value_t::string:
            return Value(json.get<std::string>());
        case Json::value_t::boolean:
            return Value(json.get<bool>());
        case Json::value_t::number_integer:
            return Value(json.get<std::int64_t>());
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return Value(json.get<double>());
        case Json::value_t::array: {
            Array array;
            for (const auto& element : json) array.push_back(toValue(element, depth + 1));
            return Value(std::move(array));
        }
        case Json::value_t::object: {
            Dictionary dictionary;
            for (const auto& [key, element] : json.items()) {
                dictionary.emplace(key, toValue(element, depth + 1));
            }
            return Value(std::move(dictionary));
        }
        default:
            return Value(false);
    }
}

// A list read back from its own written form must give the same records and the same bytes.
void checkRoundTrip(const std::vector<DeviceProfile>& read) {
    auto written = Serializer::serialize(read);
    if (!written || !written->asArray() || written->asArray()->size() != read.size()) {
        __builtin_trap();
    }
    auto again = Serializer::deserialize(*written);
    if (!again || *again != read) __builtin_trap();
    if (Serializer::serialize(*again) != written) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    Json json = Json::parse(input, nullptr, /*allow_exceptions=*/false);
    if (!json.is_discarded()) {
        const Value stored = toValue(json);
        std::vector<std::string> skipped;
        auto read = Serializer::deserialize(stored, &skipped);
        if (read != Serializer::deserialize(stored)) __builtin_trap();
        // Anything but an array is the key's default; every entry of an array is either read or
        // named as left out.
        if ((stored.asArray() != nullptr) != read.has_value()) __builtin_trap();
        if (read) {
            if (read->size() + skipped.size() != stored.asArray()->size()) __builtin_trap();
            checkRoundTrip(*read);
        } else if (skipped.size() != 1) {
            __builtin_trap();
        }
    }

    auto one = Serializer::deserialize(Value(Array{Value(std::string(input))}));
    if (!one || one->size() > 1) __builtin_trap();
    checkRoundTrip(*one);
    const auto decoded = velmora::decodeDeviceProfile(input);
    if (decoded.has_value() != !one->empty()) __builtin_trap();
    // The quick reader of the written form must read every text as the general parser does.
    if (decoded != velmora::decodeDeviceProfileInGeneral(input)) __builtin_trap();
    return 0;
}
