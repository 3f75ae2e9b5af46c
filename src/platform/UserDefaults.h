#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Cancellable.h"
#include "platform/Value.h"

namespace velmora::platform {

// The user defaults: a registration domain (registerDefaults; never persisted, gone with the
// process) under a persistent domain. Reads give the persistent value, else the registered one.
// Safe to use from any thread; observers run on the writing thread, after the write, for every
// write (also when the value is unchanged), with the effective old and new values.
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

    // Keeps a copy of a stored value outside the store, before a write replaces what the program
    // could not read of it, and never in place of an earlier copy. Gives where it went (for the
    // log), or none with *error set. Does not change the store.
    virtual std::optional<std::string> keepAside(const std::string& key, const Value& value,
                                                 std::string& error) = 0;

protected:
    explicit UserDefaults(Dictionary persistent = {});
    // Called with the whole persistent domain after each change, under the store's lock.
    virtual void persist(const Dictionary& persistent) = 0;

private:
    void change(const std::string& key, std::optional<Value> value);

    mutable std::mutex mutex_;
    Dictionary registered_;
    Dictionary persistent_;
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

    std::optional<std::string> keepAside(const std::string& key, const Value& value,
                                         std::string& error) override;
    std::vector<std::pair<std::string, Value>> keptAside() const;

protected:
    void persist(const Dictionary&) override {}

private:
    mutable std::mutex keptMutex_;
    std::vector<std::pair<std::string, Value>> kept_;
};

// Persists the persistent domain as one JSON object in a file, rewritten atomically on each
// change (temporary file in the same folder, fsync, rename, fsync of the folder), so that a
// crash or a second process never leaves a half-written file. The folder is created when
// writing. A missing file is an empty store. A file that cannot be read or does not decode is
// moved aside (to "<name>.corrupt-<unix time>", kept) and reported through reportFault; the store
// then starts empty. Write failures are reported the same way and the value stays in memory.
// reportFault is called from the constructor, and for write failures from inside a write, under
// the store's lock: it must not use this store.
//
// Values map to JSON as bool, integer, double, string, array and object; data is the object
// {"$data": "<base64>"}. So that no dictionary reads back as data, a dictionary key starting with
// "$" is written with one more "$" in front. JSON has no NaN or infinity: those are written as
// null, and null reads back as NaN. Text that is not UTF-8 is written with U+FFFD in its place.
//
// A file that is a symbolic link stays one: reads and writes go to the file it leads to (the
// temporary file is made in that file's folder), and a rewritten file keeps the mode it had.
//
// keepAside writes "<name>.<key>-<unix time>" (with "-2", "-3", ... when taken) beside the file
// as it is named here, in the file's own JSON form: one object holding the key and the value.
class FileUserDefaults final : public UserDefaults {
public:
    using FaultReporter = std::function<void(const std::string& message)>;

    FileUserDefaults(std::filesystem::path file, FaultReporter reportFault);

    const std::filesystem::path& file() const { return file_; }

    std::optional<std::string> keepAside(const std::string& key, const Value& value,
                                         std::string& error) override;

    // The JSON form of a persistent domain, and back (none when the text is not such an object).
    static std::string encode(const Dictionary& domain);
    static std::optional<Dictionary> decode(const std::string& text);

protected:
    void persist(const Dictionary& persistent) override;

private:
    std::filesystem::path file_;
    FaultReporter reportFault_;
};

}  // namespace velmora::platform
