#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Cancellable.h"
#include "platform/Result.h"
#include "platform/Value.h"

namespace velmora::platform {

// The user defaults: a registration domain (registerDefaults; never persisted, gone with the
// process) under a persistent domain. Reads give the persistent value, else the registered one.
// Safe to use from any thread; observers run on the writing thread, after the write, for every
// write (also when the value is unchanged), with the effective old and new values. A write that
// leaves the persistent domain as it was is not persisted again.
class UserDefaults {
public:
    using Observer = std::function<void(const std::optional<Value>& oldValue,
                                        const std::optional<Value>& newValue)>;

    virtual ~UserDefaults();

    void registerDefaults(const Dictionary& defaults);
    std::optional<Value> object(const std::string& key) const;
    void set(const std::string& key, Value value);
    void remove(const std::string& key);
    Cancellable observe(const std::string& key, Observer observer);

    // The persistent domain alone.
    Dictionary persistentDomain() const;

    // How many times the values have changed (a write that changed one, a removal, a
    // registration): a reader that keeps what it made of a value knows by the count alone that
    // the value is still the one it read.
    std::uint64_t changeCount() const;
    // A write of the stored value of a key as it stands, when nothing has changed since the count
    // was read: what set() does with that value, without the value. False (and nothing done) when
    // something has changed or the key has no stored value.
    bool rewrite(const std::string& key, std::uint64_t changeCount);

    // Keeps a copy of a stored value outside the store, before a write replaces what the program
    // could not read of it, and never in place of an earlier copy. Gives where it went (for the
    // log), or why it could not. Does not change the store.
    virtual Result<std::string> keepAside(const std::string& key, const Value& value) = 0;

protected:
    explicit UserDefaults(Dictionary persistent = {});
    // Called with the whole persistent domain after each change of it, under the store's lock,
    // and after a write that changed nothing when the last call failed. Gives whether it was kept.
    virtual bool persist(const Dictionary& persistent) = 0;

private:
    using Targets = std::vector<std::pair<std::uint64_t, std::shared_ptr<Observer>>>;
    void change(const std::string& key, std::optional<Value> value);
    Targets observersOf(const std::string& key) const;
    void tell(const Targets& targets, const std::optional<Value>& oldValue,
              const std::optional<Value>& newValue) const;

    mutable std::mutex mutex_;
    Dictionary registered_;
    Dictionary persistent_;
    bool persisted_ = true;  // the last persist kept persistent_
    std::uint64_t changeCount_ = 0;
    struct ObserverEntry {
        std::string key;
        std::shared_ptr<Observer> observer;
    };
    std::map<std::uint64_t, ObserverEntry> observers_;
    std::uint64_t nextObserver_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Keeps everything in memory: for tests and the simulated platform. Values kept aside stay in
// memory too, in order, as long as the store lives.
class MemoryUserDefaults final : public UserDefaults {
public:
    explicit MemoryUserDefaults(Dictionary persistent = {}) : UserDefaults(std::move(persistent)) {}

    Result<std::string> keepAside(const std::string& key, const Value& value) override;
    std::vector<std::pair<std::string, Value>> keptAside() const;

protected:
    bool persist(const Dictionary&) override { return true; }

private:
    mutable std::mutex keptMutex_;
    std::vector<std::pair<std::string, Value>> kept_;
};

}  // namespace velmora::platform
