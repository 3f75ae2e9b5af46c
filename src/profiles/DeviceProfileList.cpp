#include "profiles/DeviceProfileList.h"

#include <cmath>
#include <set>
#include <variant>

#include <nlohmann/json.hpp>

#include "profiles/Utf8Text.h"

namespace velmora {

namespace {

using Json = nlohmann::json;

void appendEscaped(std::string& out, std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    out += '"';
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.front());
        if (c >= 0x80) {
            std::size_t length = utf8SequenceLength(text);
            if (length == 0) {
                out += "\xEF\xBF\xBD";
                length = 1;
            } else {
                out.append(text.substr(0, length));
            }
            text.remove_prefix(length);
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '/':
                out += "\\/";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += digits[c >> 4];
                    out += digits[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
        text.remove_prefix(1);
    }
    out += '"';
}

const std::string* stringMember(const Json& object, const char* key) {
    auto member = object.find(key);
    if (member == object.end() || !member->is_string()) return nullptr;
    return member->get_ptr<const std::string*>();
}

std::optional<DeviceProfile> recordFromJson(const Json& object) {
    if (!object.is_object()) return std::nullopt;
    const auto* id = stringMember(object, "id");
    const auto* name = stringMember(object, "name");
    const auto* url = stringMember(object, "url");
    const auto* device = stringMember(object, "device");
    auto active = object.find("active");
    if (!id || !name || !url || !device || active == object.end() || !active->is_boolean()) {
        return std::nullopt;
    }
    auto parsedUrl = platform::Url::parse(*url);
    auto parsedDevice = platform::Uuid::parse(*device);
    if (!parsedUrl || !parsedDevice) return std::nullopt;
    return DeviceProfile{*id, *name, std::move(*parsedUrl), *parsedDevice, active->get<bool>()};
}

}  // namespace

std::string encodeDeviceProfile(const DeviceProfile& profile) {
    std::string out;
    out.reserve(96 + profile.name.size() + profile.url.absoluteString().size());
    out += "{\"id\":";
    appendEscaped(out, profile.id);
    out += ",\"name\":";
    appendEscaped(out, profile.name);
    out += ",\"url\":";
    appendEscaped(out, profile.url.absoluteString());
    out += ",\"device\":";
    appendEscaped(out, profile.device.toString());
    out += profile.active ? ",\"active\":true}" : ",\"active\":false}";
    return out;
}

std::optional<DeviceProfile> decodeDeviceProfile(std::string_view stored) {
    std::string text;
    text.reserve(stored.size() + 2);
    text += '[';
    text += stored;
    text += ']';
    // A member named twice leaves the record ambiguous (which "id" is it?): no record.
    std::vector<std::set<std::string>> members;
    bool repeated = false;
    const Json::parser_callback_t noteMembers = [&](int, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::object_start) {
            members.emplace_back();
        } else if (event == Json::parse_event_t::object_end && !members.empty()) {
            members.pop_back();
        } else if (event == Json::parse_event_t::key && !members.empty() &&
                   !members.back().insert(parsed.get<std::string>()).second) {
            repeated = true;
        }
        return true;
    };
    Json array = Json::parse(text, noteMembers, /*allow_exceptions=*/false);
    if (repeated || !array.is_array() || array.empty()) return std::nullopt;
    // The text decodes as a list of records or not at all; the list's first record is the one.
    std::optional<DeviceProfile> first;
    for (const auto& element : array) {
        auto record = recordFromJson(element);
        if (!record) return std::nullopt;
        if (!first) first = std::move(record);
    }
    return first;
}

}  // namespace velmora

namespace velmora::platform {

std::optional<Value> SettingSerializer<std::vector<DeviceProfile>>::serialize(
    const std::vector<DeviceProfile>& profiles) {
    Array strings;
    strings.reserve(profiles.size());
    for (const auto& profile : profiles) strings.emplace_back(encodeDeviceProfile(profile));
    return Value(std::move(strings));
}

std::optional<std::vector<DeviceProfile>>
SettingSerializer<std::vector<DeviceProfile>>::deserialize(const Value& value) {
    const auto* array = value.asArray();
    if (!array) return std::nullopt;
    // One entry that is no record costs that entry alone, never its neighbours.
    std::vector<DeviceProfile> profiles;
    profiles.reserve(array->size());
    for (const auto& element : *array) {
        const auto* text = element.asString();
        if (!text) continue;
        if (auto profile = decodeDeviceProfile(*text)) profiles.push_back(std::move(*profile));
    }
    return profiles;
}

namespace {

std::string kindOf(const Value& value) {
    struct Visitor {
        std::string operator()(bool) const { return "a boolean"; }
        std::string operator()(std::int64_t) const { return "a number"; }
        // The defaults file stores null as NaN: that is what a null entry reads as.
        std::string operator()(double d) const { return std::isnan(d) ? "null" : "a number"; }
        std::string operator()(const std::string&) const {
            return "a string that is no profile record";
        }
        std::string operator()(const Data&) const { return "data"; }
        std::string operator()(const Array&) const { return "an array"; }
        std::string operator()(const Dictionary&) const { return "an object"; }
    };
    return std::visit(Visitor{}, value.storage());
}

}  // namespace

std::vector<std::string> SettingSerializer<std::vector<DeviceProfile>>::skippedParts(
    const Value& value) {
    const auto* array = value.asArray();
    if (!array) return {"the whole value, " + kindOf(value) + " instead of a list"};
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < array->size(); ++i) {
        const auto& element = (*array)[i];
        if (const auto* text = element.asString(); text && decodeDeviceProfile(*text)) continue;
        parts.push_back("entry " + std::to_string(i + 1) + " (" + kindOf(element) + ")");
    }
    return parts;
}

}  // namespace velmora::platform
