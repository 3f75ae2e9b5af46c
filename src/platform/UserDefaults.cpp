#include "platform/UserDefaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora::platform {

namespace {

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

std::optional<std::string> MemoryUserDefaults::keepAside(const std::string& key, const Value& value,
                                                         std::string&) {
    std::lock_guard lock(keptMutex_);
    kept_.emplace_back(key, value);
    return "memory";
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

void UserDefaults::change(const std::string& key, std::optional<Value> value) {
    std::optional<Value> oldValue;
    std::optional<Value> newValue;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Observer>>> targets;
    {
        std::lock_guard lock(mutex_);
        oldValue = lookup(persistent_, registered_, key);
        if (value) {
            persistent_.insert_or_assign(key, std::move(*value));
        } else {
            persistent_.erase(key);
        }
        newValue = lookup(persistent_, registered_, key);
        persist(persistent_);
        for (const auto& [id, entry] : observers_) {
            if (entry.key == key) targets.emplace_back(id, entry.observer);
        }
    }
    // Outside the lock, so that an observer may read, write or unsubscribe.
    for (const auto& [id, observer] : targets) {
        bool subscribed;
        {
            std::lock_guard lock(mutex_);
            subscribed = observers_.count(id) != 0;
        }
        if (subscribed) (*observer)(oldValue, newValue);
    }
}

// ---------------------------------------------------------------------------------------------
// FileUserDefaults

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* dataMarker = "$data";
// Deeper nesting than this is not something the program writes; refusing it keeps a hostile
// file from exhausting the stack.
constexpr int maxDepth = 256;

std::string errorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

const char base64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string encodeBase64(const Data& data) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < data.size(); i += 3) {
        std::uint32_t group = std::uint32_t(data[i]) << 16;
        if (i + 1 < data.size()) group |= std::uint32_t(data[i + 1]) << 8;
        if (i + 2 < data.size()) group |= data[i + 2];
        out += base64Digits[group >> 18 & 63];
        out += base64Digits[group >> 12 & 63];
        out += i + 1 < data.size() ? base64Digits[group >> 6 & 63] : '=';
        out += i + 2 < data.size() ? base64Digits[group & 63] : '=';
    }
    return out;
}

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Strict: padded to a multiple of four, padding only at the end.
std::optional<Data> decodeBase64(const std::string& text) {
    if (text.size() % 4 != 0) return std::nullopt;
    Data out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int padding = 0;
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            char c = text[i + j];
            int digit = base64Value(c);
            if (c == '=' && last && j >= 2) {
                ++padding;
                digit = 0;
            } else if (digit < 0 || padding > 0) {
                return std::nullopt;
            }
            group = group << 6 | static_cast<std::uint32_t>(digit);
        }
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(group));
    }
    return out;
}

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
        Json operator()(const Data& d) const { return Json{{dataMarker, encodeBase64(d)}}; }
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
                auto data = decodeBase64(text.get<std::string>());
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

// The file a path leads to, following symbolic links (a relative link from its own folder); the
// path itself when it is no link. A link to nothing leads to the file it names, which a write
// then creates. Gives up after as many links as the kernel follows.
fs::path followLinks(fs::path path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        std::error_code ec;
        fs::path target = fs::read_symlink(path, ec);
        if (ec) return path;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

// Some file on disk as one string; false with errno's text when it cannot be read.
bool readFile(const fs::path& file, std::string& text, int& error) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

// Moves the file to "<name>.corrupt-<unix time>" (with "-2", "-3", ... when that is taken, so
// that an earlier copy is never replaced). Gives the new path, or the error.
std::optional<fs::path> moveAside(const fs::path& file, std::string& error) {
    std::string base = file.string() + ".corrupt-" + std::to_string(std::time(nullptr));
    for (int attempt = 1; attempt < 1000; ++attempt) {
        std::string target = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            return fs::path(target);
        }
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) break;
        // A file system without the no-replace rename: a hard link refuses to replace too.
        if (::link(file.c_str(), target.c_str()) == 0) {
            ::unlink(file.c_str());
            return fs::path(target);
        }
        if (errno == EEXIST) continue;
        break;
    }
    error = errorText(errno);
    return std::nullopt;
}

Dictionary load(const fs::path& file, const FileUserDefaults::FaultReporter& reportFault) {
    auto report = [&](const std::string& message) {
        if (reportFault) reportFault(message);
    };
    struct stat status;
    if (::stat(file.c_str(), &status) != 0) {
        // No file, also when a folder on the way is missing or is a file: an empty store.
        if (errno != ENOENT && errno != ENOTDIR) {
            report("Could not read the defaults file " + file.string() + ": " + errorText(errno) +
                   "; starting with empty defaults");
        }
        return {};
    }
    if (!S_ISREG(status.st_mode)) {
        report("The defaults file " + file.string() +
               " is not a regular file; starting with empty defaults");
        return {};
    }
    std::string text;
    int error = 0;
    std::string problem;
    if (!readFile(file, text, error)) {
        // Gone since the stat: another process replaced it in between; nothing to keep.
        if (error == ENOENT) return {};
        problem = "could not be read (" + errorText(error) + ")";
    } else if (auto domain = FileUserDefaults::decode(text)) {
        return std::move(*domain);
    } else {
        problem = "does not hold a JSON object of property-list values";
    }
    std::string moveError;
    // Through a link, the file itself goes aside: the link stays for the next write.
    if (auto aside = moveAside(followLinks(file), moveError)) {
        report("The defaults file " + file.string() + " " + problem + "; moved it to " +
               aside->string() + " and started with empty defaults");
    } else {
        report("The defaults file " + file.string() + " " + problem +
               "; could not move it aside (" + moveError + "); started with empty defaults");
    }
    return {};
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Replaces the file with text, so that every reader sees either the old or the new content,
// also when this process dies half way: the text goes to a temporary file in the same folder,
// which is flushed to disk and then renamed over the file; the folder is flushed last so that
// the rename itself survives a power loss. Gives the error, if any.
std::optional<std::string> writeAtomically(const fs::path& named, const std::string& text) {
    // A link (as dotfile managers make) stays a link: the file it leads to is the one replaced.
    const fs::path file = followLinks(named);
    fs::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return "could not create the folder " + folder.string() + ": " + ec.message();
    struct stat existing;
    const bool keepMode = ::stat(file.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);

    std::string temporary = file.string() + ".tmp-XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return "could not create a temporary file: " + errorText(errno);
    auto fail = [&](const char* step) {
        std::string message = std::string(step) + ": " + errorText(errno);
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        return message;
    };
    if (!writeAll(fd, text)) return fail("write");
    // The user's choice of mode (a read-only 0444, a shared 0640) outlives the rewrite.
    if (keepMode && ::fchmod(fd, existing.st_mode & 07777) != 0) return fail("chmod");
    if (::fsync(fd) != 0) return fail("fsync");
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return fail("close");
    if (::rename(temporary.c_str(), file.c_str()) != 0) return fail("rename");

    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return "could not open the folder to flush it: " + errorText(errno);
    int synced = ::fsync(folderFd);
    int syncError = errno;
    ::close(folderFd);
    // Some file systems cannot flush a folder; the rename has happened all the same.
    if (synced != 0 && syncError != EINVAL) return "fsync of the folder: " + errorText(syncError);
    return std::nullopt;
}

}  // namespace

FileUserDefaults::FileUserDefaults(std::filesystem::path file, FaultReporter reportFault)
    : UserDefaults(load(file, reportFault)),
      file_(std::move(file)),
      reportFault_(std::move(reportFault)) {}

std::string FileUserDefaults::encode(const Dictionary& domain) {
    // Text that is not UTF-8 is written with U+FFFD in its place: refusing it would stop every
    // later write of the whole store.
    return toJson(domain).dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<Dictionary> FileUserDefaults::decode(const std::string& text) {
    auto json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object() || isDataForm(json)) return std::nullopt;
    return dictionaryFromJson(json, 0);
}

std::optional<std::string> FileUserDefaults::keepAside(const std::string& key, const Value& value,
                                                       std::string& error) {
    std::string safeKey = key;
    for (auto& c : safeKey) {
        if (c == '/') c = '_';
    }
    const fs::path folder = file_.parent_path().empty() ? fs::path(".") : file_.parent_path();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        error = "could not create the folder " + folder.string() + ": " + ec.message();
        return std::nullopt;
    }
    std::string text;
    try {
        text = encode(Dictionary{{key, value}});
    } catch (const std::exception& e) {
        error = e.what();
        return std::nullopt;
    }
    const std::string base =
        file_.string() + "." + safeKey + "-" + std::to_string(std::time(nullptr));
    for (int attempt = 1; attempt < 1000; ++attempt) {
        std::string target = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        // Exclusive and without following a link: an earlier copy, or anything else there, stays.
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            error = errorText(errno);
            return std::nullopt;
        }
        bool written = writeAll(fd, text) && ::fsync(fd) == 0;
        int writeError = errno;
        if (::close(fd) != 0 && written) {
            written = false;
            writeError = errno;
        }
        if (!written) {
            ::unlink(target.c_str());
            error = errorText(writeError);
            return std::nullopt;
        }
        int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderFd >= 0) {
            ::fsync(folderFd);
            ::close(folderFd);
        }
        return target;
    }
    error = "every name for the copy is taken";
    return std::nullopt;
}

void FileUserDefaults::persist(const Dictionary& persistent) {
    std::optional<std::string> error;
    try {
        error = writeAtomically(file_, encode(persistent));
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (error && reportFault_)
        reportFault_("Could not write the defaults file " + file_.string() + ": " + *error);
}

}  // namespace velmora::platform
