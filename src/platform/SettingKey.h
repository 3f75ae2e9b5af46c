#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Cancellable.h"
#include "platform/UserDefaults.h"
#include "platform/Value.h"

namespace velmora::platform {

// How a value type is kept in the user defaults. Specialise for each type a key holds:
//   static std::optional<Value> serialize(const T&);
//   static std::optional<T> deserialize(const Value&);
template <class T>
struct SettingSerializer;

template <>
struct SettingSerializer<bool> {
    static std::optional<Value> serialize(bool b) { return Value(b); }
    static std::optional<bool> deserialize(const Value& v) {
        if (auto b = v.asBool()) return *b;
        if (auto i = v.asInteger()) return *i != 0;
        return std::nullopt;
    }
};

template <>
struct SettingSerializer<std::int64_t> {
    static std::optional<Value> serialize(std::int64_t i) { return Value(i); }
    static std::optional<std::int64_t> deserialize(const Value& v) {
        if (auto i = v.asInteger()) return *i;
        // A double outside the integer range (or NaN) is no integer setting.
        if (auto d = v.asDouble(); d && std::isfinite(*d) && *d >= -9.2e18 && *d <= 9.2e18) {
            return static_cast<std::int64_t>(*d);
        }
        return std::nullopt;
    }
};

template <>
struct SettingSerializer<std::string> {
    static std::optional<Value> serialize(const std::string& s) { return Value(s); }
    static std::optional<std::string> deserialize(const Value& v) {
        if (auto s = v.asString()) return *s;
        return std::nullopt;
    }
};

// One change of a setting: the value before (none for the initial value of a stream) and after.
template <class T>
struct SettingChange {
    std::optional<T> oldValue;
    T newValue;
};

// A typed settings key: name, suite (the store it lives in) and default value. Creating it
// registers the serialized default in the suite's registration domain. Thread safety is the
// suite's.
template <class T>
class SettingKey {
public:
    SettingKey(std::string name, UserDefaults& suite, T defaultValue)
        : name_(std::move(name)), suite_(suite), defaultValue_(std::move(defaultValue)) {
        if (auto serialized = SettingSerializer<T>::serialize(defaultValue_)) {
            suite_.registerDefaults(Dictionary{{name_, *serialized}});
        }
    }

    const std::string& name() const { return name_; }
    UserDefaults& suite() const { return suite_; }
    const T& defaultValue() const { return defaultValue_; }

    // The stored value, or the default when nothing (readable) is stored.
    T get() const {
        if (auto value = suite_.object(name_)) {
            if (auto decoded = SettingSerializer<T>::deserialize(*value)) return *decoded;
        }
        return defaultValue_;
    }
    void set(const T& value) const {
        if (auto serialized = SettingSerializer<T>::serialize(value)) {
            suite_.set(name_, std::move(*serialized));
        }
    }
    void remove() const { suite_.remove(name_); }

    // Every write of the key, in order, on the writing thread. With initial set, the current value
    // is sent first, inside this call, with no old value.
    Cancellable changes(bool initial, std::function<void(const SettingChange<T>&)> receiver) const {
        auto shared =
            std::make_shared<std::function<void(const SettingChange<T>&)>>(std::move(receiver));
        if (initial) (*shared)(SettingChange<T>{std::nullopt, get()});
        auto defaultValue = defaultValue_;
        return suite_.observe(name_, [shared, defaultValue](const std::optional<Value>& oldValue,
                                                            const std::optional<Value>& newValue) {
            (*shared)(
                SettingChange<T>{decode(oldValue, defaultValue), *decode(newValue, defaultValue)});
        });
    }

private:
    static std::optional<T> decode(const std::optional<Value>& value, const T& fallback) {
        if (value) {
            if (auto decoded = SettingSerializer<T>::deserialize(*value)) return decoded;
        }
        return fallback;
    }

    std::string name_;
    UserDefaults& suite_;
    T defaultValue_;
};

}  // namespace velmora::platform
