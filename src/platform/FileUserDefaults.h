#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/DefaultsCodec.h"
#include "platform/FileManager.h"
#include "platform/UserDefaults.h"

namespace velmora::platform {

// Persists the persistent domain as one JSON object in a file, rewritten atomically on each
// change (temporary file in the same folder, fsync, rename, fsync of the folder), so that a
// crash or a second process never leaves a half-written file. A write of the value already
// stored leaves the file alone, unless the last write of the file failed. The folder is created
// when writing. A missing file is an empty store. A file that cannot be read or does not decode is
// moved aside (to "<name>.corrupt-<unix time>", kept) and reported through reportFault; the store
// then starts empty. Write failures are reported the same way and the value stays in memory.
// reportFault is called from the constructor, and for write failures from inside a write, under
// the store's lock: it must not use this store.
//
// The file holds the JSON form of platform/DefaultsCodec.h. Every file operation goes through
// `files` (the plain file system unless a test gives one that fails).
//
// A file that is a symbolic link stays one: reads and writes go to the file it leads to (the
// temporary file is made in that file's folder), and a rewritten file keeps the mode it had.
//
// keepAside writes "<name>.<key>-<unix time>" (with "-2", "-3", ... when taken) beside the file
// as it is named here, in the file's own JSON form: one object holding the key and the value.
class FileUserDefaults final : public UserDefaults {
public:
    using FaultReporter = std::function<void(const std::string& message)>;

    FileUserDefaults(std::filesystem::path file, FaultReporter reportFault,
                     FileManager& files = FileManager::defaultManager());

    const std::filesystem::path& file() const { return file_; }

    std::optional<std::string> keepAside(const std::string& key, const Value& value,
                                         std::string& error) override;

    // The JSON form of a persistent domain, and back (none when the text is not such an object).
    static std::string encode(const Dictionary& domain) { return encodeDefaults(domain); }
    static std::optional<Dictionary> decode(const std::string& text) {
        return decodeDefaults(text);
    }

protected:
    bool persist(const Dictionary& persistent) override;

private:
    std::filesystem::path file_;
    FaultReporter reportFault_;
    FileManager& files_;
};

}  // namespace velmora::platform
