/*
 * Keeps settings in two layers, stored values over registered defaults, and tells observers of
 * writes to their key. set and remove both go through change, which updates the stored layer and
 * persists it under mutex_, then calls the observers once the lock is released. The change count
 * rises with each registration and each write that alters the stored layer, so a reader such as
 * SettingKey can keep a decoded value until the count moves. rewrite uses that count to confirm a
 * write of the value already there without receiving the value again.
 */
#include "platform/UserDefaults.h"

#include <utility>
#include <vector>

namespace velmora::platform {

namespace {

// A stored value hides the registered one. It takes no lock itself, so callers hold mutex_.
std::optional<Value> lookup(const Dictionary& persistent, const Dictionary& registered,
                            const std::string& key) {
    if (auto it = persistent.find(key); it != persistent.end()) return it->second;
    if (auto it = registered.find(key); it != registered.end()) return it->second;
    return std::nullopt;
}

}  // namespace

UserDefaults::UserDefaults(Dictionary persistent) : persistent_(std::move(persistent)) {}

UserDefaults::~UserDefaults() = default;

void UserDefaults::registerDefaults(const Dictionary& defaults) {
    std::lock_guard lock(mutex_);
    for (const auto& [key, value] : defaults) registered_.insert_or_assign(key, value);
    // Observers are not told of a new default, but the count still moves, so values cached under
    // the old one are read again.
    ++changeCount_;
}

std::optional<Value> UserDefaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return lookup(persistent_, registered_, key);
}

void UserDefaults::set(const std::string& key, Value value) {
    change(key, std::move(value));
}

void UserDefaults::remove(const std::string& key) {
    change(key, std::nullopt);
}

Dictionary UserDefaults::persistentDomain() const {
    std::lock_guard lock(mutex_);
    return persistent_;
}

std::uint64_t UserDefaults::changeCount() const {
    std::lock_guard lock(mutex_);
    return changeCount_;
}

// Copies are appended, so a second one for the same key leaves the first in place. SettingKey puts
// the returned text in its report as the place of the copy.
Result<std::string> MemoryUserDefaults::keepAside(const std::string& key, const Value& value) {
    std::lock_guard lock(keptMutex_);
    kept_.emplace_back(key, value);
    return std::string("memory");
}

std::vector<std::pair<std::string, Value>> MemoryUserDefaults::keptAside() const {
    std::lock_guard lock(keptMutex_);
    return kept_;
}

Cancellable UserDefaults::observe(const std::string& key, Observer observer) {
    std::lock_guard lock(mutex_);
    auto id = nextObserver_++;
    observers_.emplace(id, ObserverEntry{key, std::make_shared<Observer>(std::move(observer))});
    return Cancellable([this, id, alive = std::weak_ptr<bool>(alive_)] {
        // The handle may outlive the store; then there is nothing left to unsubscribe from.
        if (!alive.lock()) return;
        std::lock_guard guard(mutex_);
        observers_.erase(id);
    });
}

// Called with mutex_ held. The shared pointers keep each observer callable after the lock is
// released, even if it is unsubscribed during its own call.
UserDefaults::Targets UserDefaults::observersOf(const std::string& key) const {
    Targets targets;
    for (const auto& [id, entry] : observers_) {
        if (entry.key == key) targets.emplace_back(id, entry.observer);
    }
    return targets;
}

void UserDefaults::change(const std::string& key, std::optional<Value> value) {
    std::optional<Value> oldValue;
    std::optional<Value> newValue;
    bool changed;
    Targets targets;
    {
        std::lock_guard lock(mutex_);
        targets = observersOf(key);
        auto stored = persistent_.find(key);
        // Only the stored layer is compared: with 3 registered and nothing stored, setting 3 is a
        // change and stores it.
        changed = value ? stored == persistent_.end() || stored->second != *value
                        : stored != persistent_.end();
        // The values go to observers only, and only an observer's values are copied.
        if (!targets.empty()) {
            if (changed && stored != persistent_.end()) {
                // Moving is fine here because the entry is overwritten or erased below, before
                // anything reads it again.
                oldValue = std::move(stored->second);
            } else {
                oldValue = lookup(persistent_, registered_, key);
            }
        }
        if (changed) {
            ++changeCount_;
            if (value) {
                persistent_.insert_or_assign(key, std::move(*value));
            } else {
                persistent_.erase(key);
            }
            // Looked up afresh because a removal uncovers the default: with 5 stored over a
            // registered 3, observers get 5, then 3.
            if (!targets.empty()) newValue = lookup(persistent_, registered_, key);
        }
        // Nothing changed: the store already holds the domain, unless its last write failed.
        if (changed || !persisted_) persisted_ = persist(persistent_);
    }
    // A write that changed nothing hands the one value over as both.
    tell(targets, oldValue, changed ? newValue : oldValue);
}

bool UserDefaults::rewrite(const std::string& key, std::uint64_t changeCount) {
    std::optional<Value> value;
    Targets targets;
    {
        std::lock_guard lock(mutex_);
        auto stored = persistent_.find(key);
        // On false nothing was done or sent, and SettingKey::set goes on to an ordinary write.
        if (changeCount != changeCount_ || stored == persistent_.end()) return false;
        targets = observersOf(key);
        if (!targets.empty()) value = stored->second;
        if (!persisted_) persisted_ = persist(persistent_);
    }
    tell(targets, value, value);
    return true;
}

// Outside the lock, so that an observer may read, write or unsubscribe.
void UserDefaults::tell(const Targets& targets, const std::optional<Value>& oldValue,
                        const std::optional<Value>& newValue) const {
    for (const auto& [id, observer] : targets) {
        bool subscribed;
        {
            std::lock_guard lock(mutex_);
            // Checked anew before each call, since an observer called earlier in this loop may
            // have unsubscribed this one.
            subscribed = observers_.count(id) != 0;
        }
        if (subscribed) (*observer)(oldValue, newValue);
    }
}

}  // namespace velmora::platform
