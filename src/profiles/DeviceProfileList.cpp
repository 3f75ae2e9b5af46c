#include "profiles/DeviceProfileList.h"

#include <cmath>
#include <cstring>
#include <set>
#include <variant>

#include <nlohmann/json.hpp>

#include "profiles/Utf8Text.h"

namespace velmora {

namespace {

using Json = nlohmann::json;

// The bytes a JSON string holds as they are: printable ASCII but for the quotation mark and the
// backslash.
constexpr bool isPlainByteByRule(unsigned char c) {
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}
// Looked up rather than tested: every byte of every stored record goes through it.
struct PlainBytes {
    bool plain[256] = {};
    constexpr PlainBytes() {
        for (int c = 0; c < 256; ++c) plain[c] = isPlainByteByRule(static_cast<unsigned char>(c));
    }
};
constexpr PlainBytes plainBytes;
inline bool isPlainByte(unsigned char c) {
    return plainBytes.plain[c];
}

void appendEscaped(std::string& out, std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    out += '"';
    while (!text.empty()) {
        // Runs of plain bytes (all of an id, most of a name or URL) go over in one piece.
        std::size_t plain = 0;
        while (plain < text.size() && isPlainByte(static_cast<unsigned char>(text[plain])) &&
               text[plain] != '/') {
            ++plain;
        }
        out.append(text.data(), plain);
        text.remove_prefix(plain);
        if (text.empty()) break;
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
                out += "\\u00";
                out += digits[c >> 4];
                out += digits[c & 15];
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

// What the escapes the writer uses stand for; 0 for one it never writes (\u...).
constexpr char unescaped(char c) {
    switch (c) {
        case '"':
            return '"';
        case '\\':
            return '\\';
        case '/':
            return '/';
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        default:
            return 0;
    }
}

// Reads the form the writer gives, without the general parser: one compact object with the five
// members once each, in any order, and strings whose escapes are the writer's. The list is read
// on every get, and this is most of the reading. Anything else (whitespace, \u escapes, other
// members, a second object, ...) is left undecided for the general parser, so that both read
// every text alike.
class WrittenForm {
public:
    explicit WrittenForm(std::string_view text)
        : p_(text.data()), end_(text.data() + text.size()) {}

    // False when undecided; otherwise record holds what the text gives (none for a record whose
    // url or device does not parse).
    bool read(std::optional<DeviceProfile>& record) {
        if (!take('{')) return false;
        std::string idText, nameText, urlText, deviceText;
        bool isActive = false;
        unsigned seen = 0;
        for (;;) {
            const auto key = member();
            if (key == Key::unknown || (seen & key) != 0) return false;
            seen |= key;
            bool ok = false;
            switch (key) {
                case Key::id:
                    ok = string(idText);
                    break;
                case Key::name:
                    ok = string(nameText);
                    break;
                case Key::url:
                    ok = string(urlText);
                    break;
                case Key::device:
                    ok = string(deviceText);
                    break;
                case Key::active:
                    ok = boolean(isActive);
                    break;
                default:
                    break;
            }
            if (!ok) return false;
            if (take('}')) break;
            if (!take(',')) return false;
        }
        if (p_ != end_ || seen != Key::all) return false;
        auto parsedUrl = platform::Url::parseOwned(std::move(urlText));
        auto parsedDevice = platform::Uuid::parse(deviceText);
        if (parsedUrl && parsedDevice) {
            record.emplace(DeviceProfile{std::move(idText), std::move(nameText),
                                         std::move(*parsedUrl), *parsedDevice, isActive});
        } else {
            record.reset();
        }
        return true;
    }

private:
    enum Key : unsigned {
        unknown = 0,
        id = 1,
        name = 2,
        url = 4,
        device = 8,
        active = 16,
        all = 31
    };

    bool take(char c) {
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }

    // `"name":` for one of the five names, as the writer spells them.
    Key member() {
        if (!take('"')) return Key::unknown;
        const char* start = p_;
        while (p_ != end_ && isPlainByte(static_cast<unsigned char>(*p_))) ++p_;
        const std::string_view word(start, static_cast<std::size_t>(p_ - start));
        if (!take('"') || !take(':')) return Key::unknown;
        if (word == "id") return Key::id;
        if (word == "name") return Key::name;
        if (word == "url") return Key::url;
        if (word == "device") return Key::device;
        if (word == "active") return Key::active;
        return Key::unknown;
    }

    bool string(std::string& out) {
        if (!take('"')) return false;
        const char* start = p_;
        bool escaped = false;
        while (p_ != end_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (isPlainByte(c)) {
                ++p_;
            } else if (c == '"') {
                break;
            } else if (c == '\\') {
                if (end_ - p_ < 2 || unescaped(p_[1]) == 0) return false;
                escaped = true;
                p_ += 2;
            } else if (c >= 0x80) {
                // The general parser takes well-formed UTF-8 only; so does this.
                const auto length =
                    utf8SequenceLength(std::string_view(p_, static_cast<std::size_t>(end_ - p_)));
                if (length == 0) return false;
                p_ += length;
            } else {
                return false;  // a raw control character
            }
        }
        if (p_ == end_) return false;
        if (!escaped) {
            out.assign(start, p_);
        } else {
            // Unescaping only shortens: write into room for the raw text, then trim.
            out.resize(static_cast<std::size_t>(p_ - start));
            char* written = out.data();
            for (const char* q = start; q != p_;) {
                const auto* backslash = static_cast<const char*>(
                    std::memchr(q, '\\', static_cast<std::size_t>(p_ - q)));
                const char* runEnd = backslash ? backslash : p_;
                std::memcpy(written, q, static_cast<std::size_t>(runEnd - q));
                written += runEnd - q;
                if (!backslash) break;
                *written++ = unescaped(backslash[1]);
                q = backslash + 2;
            }
            out.resize(static_cast<std::size_t>(written - out.data()));
        }
        ++p_;
        return true;
    }

    bool boolean(bool& out) {
        const auto rest = std::string_view(p_, static_cast<std::size_t>(end_ - p_));
        if (rest.starts_with("true")) {
            out = true;
            p_ += 4;
        } else if (rest.starts_with("false")) {
            out = false;
            p_ += 5;
        } else {
            return false;
        }
        return true;
    }

    const char* p_;
    const char* end_;
};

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
    out += ",\"device\":\"";
    profile.device.appendTo(out);
    out += '"';
    out += profile.active ? ",\"active\":true}" : ",\"active\":false}";
    return out;
}

std::optional<DeviceProfile> decodeDeviceProfile(std::string_view stored) {
    std::optional<DeviceProfile> record;
    if (WrittenForm(stored).read(record)) return record;
    return decodeDeviceProfileInGeneral(stored);
}

std::optional<DeviceProfile> decodeDeviceProfileInGeneral(std::string_view stored) {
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

std::optional<std::vector<DeviceProfile>>
SettingSerializer<std::vector<DeviceProfile>>::deserialize(const Value& value,
                                                           std::vector<std::string>* skipped) {
    const auto* array = value.asArray();
    if (!array) {
        if (skipped) skipped->push_back("the whole value, " + kindOf(value) + " instead of a list");
        return std::nullopt;
    }
    // One entry that is no record costs that entry alone, never its neighbours.
    std::vector<DeviceProfile> profiles;
    profiles.reserve(array->size());
    for (std::size_t i = 0; i < array->size(); ++i) {
        const auto& element = (*array)[i];
        if (const auto* text = element.asString()) {
            if (auto profile = decodeDeviceProfile(*text)) {
                profiles.push_back(std::move(*profile));
                continue;
            }
        }
        if (skipped) {
            skipped->push_back("entry " + std::to_string(i + 1) + " (" + kindOf(element) + ")");
        }
    }
    return profiles;
}

std::optional<std::vector<DeviceProfile>>
SettingSerializer<std::vector<DeviceProfile>>::deserialize(const Value& value) {
    return deserialize(value, nullptr);
}

}  // namespace velmora::platform
