#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Cancellable.h"
#include "platform/UserDefaults.h"
#include "platform/Value.h"

namespace velmora::platform {

// How a value type is kept in the user defaults. Specialise for each type a key holds:
//   static std::optional<Value> serialize(const T&);
//   static std::optional<T> deserialize(const Value&);
//
// A serializer whose reads may leave out parts of a stored value (a list that skips the entries it
// cannot read) also names those parts while reading, so that nothing the user stored goes without
// a word:
//   static std::optional<T> deserialize(const Value&, std::vector<std::string>* skipped);
template <class T>
struct SettingSerializer;

template <class T>
concept NamesSkippedParts = requires(const Value& value, std::vector<std::string>* skipped) {
    { SettingSerializer<T>::deserialize(value, skipped) } -> std::same_as<std::optional<T>>;
};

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

template <class T>
class SettingKey;

// One change of a setting: the value before (none for the initial value of a stream) and after.
// A change that a write sends decodes each of them from the store on its first read, once: an
// observer that only wants to know that the key was written decodes nothing. Such a change reads
// the written values in place, so it is used within the observer's call, on that thread; a copy
// holds its values decoded and may be kept.
template <class T>
class SettingChange {
public:
    SettingChange(std::optional<T> oldValue, T newValue)
        : oldValue_(std::move(oldValue)), newValue_(std::move(newValue)) {}
    SettingChange(const SettingChange& other)
        : oldValue_(other.oldValue()), newValue_(other.newValue()) {}
    SettingChange& operator=(const SettingChange& other) {
        oldValue_ = other.oldValue();
        newValue_ = other.newValue();
        written_ = nullptr;
        return *this;
    }

    const std::optional<T>& oldValue() const {
        if (written_ && !oldValue_) {
            // A write that changed nothing hands over one value as both.
            const bool same = &written_->oldValue == &written_->newValue;
            oldValue_ = same ? newValue() : decode(written_->oldValue);
        }
        return oldValue_;
    }
    const T& newValue() const {
        if (written_ && !newValue_) newValue_ = decode(written_->newValue);
        return *newValue_;
    }
    // Whether the write stored something other than what was there: told without decoding, so an
    // observer that only refreshes can skip a write of the value already held.
    bool changed() const {
        if (written_) {
            if (&written_->oldValue == &written_->newValue) return false;
            return written_->oldValue != written_->newValue;
        }
        return !oldValue_ || !(*oldValue_ == *newValue_);
    }

private:
    friend class SettingKey<T>;

    struct Written {
        const std::optional<Value>& oldValue;
        const std::optional<Value>& newValue;
        const T& fallback;
    };
    explicit SettingChange(const Written& written) : written_(&written) {}

    T decode(const std::optional<Value>& value) const {
        if (value) {
            if (auto decoded = SettingSerializer<T>::deserialize(*value))
                return std::move(*decoded);
        }
        return written_->fallback;
    }

    // Set while the values are still to be read from the write.
    const Written* written_ = nullptr;
    mutable std::optional<T> oldValue_;
    mutable std::optional<T> newValue_;
};

// A typed settings key: name, suite (the store it lives in) and default value. Creating it
// registers the serialized default in the suite's registration domain. Thread safety is the
// suite's.
//
// For a value type whose reads may leave parts out (NamesSkippedParts), the key says so through
// report: once for each stored value a read finds with such parts, naming them; and before a
// write replaces that value, it keeps the stored value aside (UserDefaults::keepAside), so that
// no write drops what the read could not make sense of. When the copy cannot be made, the write
// is not done and the stored value stays as it is.
template <class T>
class SettingKey {
public:
    using Reporter = std::function<void(const std::string& message)>;

    SettingKey(std::string name, UserDefaults& suite, T defaultValue, Reporter report = {})
        : name_(std::move(name)),
          suite_(suite),
          defaultValue_(std::move(defaultValue)),
          report_(std::move(report)) {
        if (auto serialized = SettingSerializer<T>::serialize(defaultValue_)) {
            suite_.registerDefaults(Dictionary{{name_, *serialized}});
        }
    }

    const std::string& name() const { return name_; }
    UserDefaults& suite() const { return suite_; }
    const T& defaultValue() const { return defaultValue_; }

    // The stored value, or the default when nothing (readable) is stored. What a read made of
    // the stored value is kept until the store changes: the re-applier reads a long list twice a
    // second.
    T get() const { return *snapshot(); }
    // The same value, shared and read-only, for a reader that only looks at it: no copy is made.
    std::shared_ptr<const T> snapshot() const {
        const auto count = suite_.changeCount();
        {
            std::lock_guard lock(readMutex_);
            if (lastRead_ && lastRead_->count == count) return lastRead_->value;
        }
        auto read = readStored(count);
        std::lock_guard lock(readMutex_);
        lastRead_ = std::move(read);
        return lastRead_->value;
    }
    void set(const T& value) const {
        if (rewritesStored(value)) return;
        auto serialized = SettingSerializer<T>::serialize(value);
        if (!serialized) return;
        if constexpr (NamesSkippedParts<T>) {
            if (!keepAsideBeforeReplacing(*serialized)) return;
        }
        suite_.set(name_, std::move(*serialized));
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
            const typename SettingChange<T>::Written written{oldValue, newValue, defaultValue};
            (*shared)(SettingChange<T>(written));
        });
    }

private:
    struct Read {
        std::uint64_t count;  // the store's change count when it was read
        std::shared_ptr<const T> value;
        bool leftOut = false;    // the read left out parts of the stored value
        bool asWritten = false;  // the stored value is what writing this value stores
    };

    Read readStored(std::uint64_t count) const {
        Read read{count, nullptr};
        std::optional<T> decoded;
        if (auto value = suite_.object(name_)) {
            if constexpr (NamesSkippedParts<T>) {
                std::vector<std::string> skipped;
                decoded = SettingSerializer<T>::deserialize(*value, &skipped);
                if (!skipped.empty()) reportSkipped(*value, skipped);
                read.leftOut = !skipped.empty();
            } else {
                decoded = SettingSerializer<T>::deserialize(*value);
            }
            if (decoded) read.asWritten = SettingSerializer<T>::serialize(*decoded) == *value;
        }
        read.value = std::make_shared<const T>(decoded ? std::move(*decoded) : defaultValue_);
        return read;
    }

    // A write of the value last read, into a store unchanged since, stores what is there: the
    // store is told so without the value being encoded again (the re-applier writes back the
    // long list it read, twice a second).
    bool rewritesStored(const T& value) const {
        const auto count = suite_.changeCount();
        {
            std::lock_guard lock(readMutex_);
            if (!lastRead_ || lastRead_->count != count || !lastRead_->asWritten ||
                !(*lastRead_->value == value)) {
                return false;
            }
        }
        return suite_.rewrite(name_, count);
    }

    static std::string joined(const std::vector<std::string>& parts) {
        std::string text;
        for (const auto& part : parts) text += (text.empty() ? "" : ", ") + part;
        return text;
    }

    void reportSkipped(const Value& value, const std::vector<std::string>& parts) const {
        {
            // Reads are frequent (the re-applier reads twice a second): one line per stored value.
            std::lock_guard lock(reportMutex_);
            if (reported_ == value) return;
            reported_ = value;
        }
        say("Left out of the stored \"" + name_ +
            "\" setting what it cannot read: " + joined(parts));
    }

    // True when the write may go ahead: nothing stored would be lost, or it was kept aside.
    bool keepAsideBeforeReplacing(const Value& replacement) const {
        {
            // The stored value was read whole since the store last changed: nothing of it is lost.
            const auto count = suite_.changeCount();
            std::lock_guard lock(readMutex_);
            if (lastRead_ && !lastRead_->leftOut && lastRead_->count == count) return true;
        }
        // With nothing stored this is the registered default, which reads whole.
        const auto stored = suite_.object(name_);
        // Writing the stored value again replaces nothing.
        if (!stored || *stored == replacement) return true;
        std::vector<std::string> parts;
        SettingSerializer<T>::deserialize(*stored, &parts);
        if (parts.empty()) return true;
        auto where = suite_.keepAside(name_, *stored);
        if (where) {
            say("Kept the stored \"" + name_ + "\" setting in " + *where +
                " before replacing it, with what it cannot read: " + joined(parts));
            return true;
        }
        say("Could not keep the stored \"" + name_ + "\" setting aside (" + where.error().message +
            "); left it as it is instead of replacing it");
        return false;
    }

    void say(const std::string& message) const {
        if (report_) report_(message);
    }

    std::string name_;
    UserDefaults& suite_;
    T defaultValue_;
    Reporter report_;
    mutable std::mutex reportMutex_;
    mutable std::optional<Value> reported_;
    mutable std::mutex readMutex_;
    mutable std::optional<Read> lastRead_;
};

}  // namespace velmora::platform
