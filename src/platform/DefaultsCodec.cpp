#include "platform/DefaultsCodec.h"

#include <cstdint>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/Crypto.h"

namespace velmora::platform {

namespace {

using Json = nlohmann::json;

constexpr const char* dataMarker = "$data";
// Deeper nesting than this is not something the program writes; refusing it keeps a hostile
// file from exhausting the stack.
constexpr int maxDepth = 256;

// Dictionary keys starting with "$" get one more "$" on disk, so that no dictionary can be
// mistaken for the {"$data": ...} form and every key reads back as it was.
std::string escapeKey(const std::string& key) {
    return key.starts_with('$') ? "$" + key : key;
}
std::string unescapeKey(const std::string& key) {
    return key.starts_with("$$") ? key.substr(1) : key;
}

Json toJson(const Value& value);

Json toJson(const Dictionary& dictionary) {
    Json object = Json::object();
    for (const auto& [key, item] : dictionary) object[escapeKey(key)] = toJson(item);
    return object;
}

Json toJson(const Value& value) {
    struct Visitor {
        Json operator()(bool b) const { return b; }
        Json operator()(std::int64_t i) const { return i; }
        Json operator()(double d) const { return d; }
        Json operator()(const std::string& s) const { return s; }
        Json operator()(const Data& d) const { return Json{{dataMarker, base64(d)}}; }
        Json operator()(const Array& a) const {
            Json array = Json::array();
            for (const auto& item : a) array.push_back(toJson(item));
            return array;
        }
        Json operator()(const Dictionary& d) const { return toJson(d); }
    };
    return std::visit(Visitor{}, value.storage());
}

std::optional<Dictionary> dictionaryFromJson(const Json& object, int depth);

bool isDataForm(const Json& object) {
    return object.size() == 1 && object.contains(dataMarker);
}

std::optional<Value> fromJson(const Json& json, int depth) {
    if (depth > maxDepth) return std::nullopt;
    switch (json.type()) {
        case Json::value_t::null:
            // What the writer makes of a NaN or an infinity: JSON has no number for them.
            return Value(std::numeric_limits<double>::quiet_NaN());
        case Json::value_t::boolean:
            return Value(json.get<bool>());
        case Json::value_t::number_integer:
            return Value(json.get<std::int64_t>());
        case Json::value_t::number_unsigned: {
            auto u = json.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return Value(static_cast<std::int64_t>(u));
            }
            return Value(static_cast<double>(u));
        }
        case Json::value_t::number_float:
            return Value(json.get<double>());
        case Json::value_t::string:
            return Value(json.get<std::string>());
        case Json::value_t::array: {
            Array array;
            array.reserve(json.size());
            for (const auto& item : json) {
                auto value = fromJson(item, depth + 1);
                if (!value) return std::nullopt;
                array.push_back(std::move(*value));
            }
            return Value(std::move(array));
        }
        case Json::value_t::object: {
            if (isDataForm(json)) {
                const auto& text = json[dataMarker];
                if (!text.is_string()) return std::nullopt;
                auto data = fromBase64(text.get<std::string>());
                if (!data) return std::nullopt;
                return Value(std::move(*data));
            }
            auto dictionary = dictionaryFromJson(json, depth);
            if (!dictionary) return std::nullopt;
            return Value(std::move(*dictionary));
        }
        default:
            return std::nullopt;
    }
}

std::optional<Dictionary> dictionaryFromJson(const Json& object, int depth) {
    Dictionary dictionary;
    for (const auto& [key, item] : object.items()) {
        auto value = fromJson(item, depth + 1);
        if (!value) return std::nullopt;
        dictionary.insert_or_assign(unescapeKey(key), std::move(*value));
    }
    return dictionary;
}

}  // namespace

std::string encodeDefaults(const Dictionary& domain) {
    // Text that is not UTF-8 is written with U+FFFD in its place: refusing it would stop every
    // later write of the whole store.
    return toJson(domain).dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<Dictionary> decodeDefaults(const std::string& text) {
    auto json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object() || isDataForm(json)) return std::nullopt;
    return dictionaryFromJson(json, 0);
}

}  // namespace velmora::platform
