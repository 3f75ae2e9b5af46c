#include "platform/FileUserDefaults.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <utility>

#include "platform/AtomicFile.h"

namespace velmora::platform {

namespace {

namespace fs = std::filesystem;

// Puts something under `base`, or under "<base>-2", "<base>-3", ... when that is taken (place
// fails with EEXIST), so that an earlier copy is never replaced. Gives the name, or why the last
// try failed.
template <class Place>
Result<std::string> underFreeName(const std::string& base, Place place) {
    Status placed;
    for (int attempt = 1; attempt < 1000; ++attempt) {
        std::string name = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        placed = place(name);
        if (placed) return name;
        if (placed.error().code != EEXIST) break;
    }
    return placed.error();
}

// Moves the file to "<name>.corrupt-<unix time>". Gives the new path, or the error.
Result<std::string> moveAside(const fs::path& file, FileManager& files) {
    return underFreeName(file.string() + ".corrupt-" + std::to_string(std::time(nullptr)),
                         [&](const std::string& target) { return files.moveItem(file, target); });
}

Dictionary load(const fs::path& file, const FileUserDefaults::FaultReporter& reportFault,
                FileManager& files) {
    auto report = [&](const std::string& message) {
        if (reportFault) reportFault(message);
    };
    const auto attributes = files.attributesOfItem(file);
    if (!attributes) {
        // No file, also when a folder on the way is missing or is a file: an empty store.
        const int error = attributes.error().code;
        if (error != ENOENT && error != ENOTDIR) {
            report("Could not read the defaults file " + file.string() + ": " +
                   attributes.error().message + "; starting with empty defaults");
        }
        return {};
    }
    if (attributes->type != fs::file_type::regular) {
        report("The defaults file " + file.string() +
               " is not a regular file; starting with empty defaults");
        return {};
    }
    std::string problem;
    const auto text = files.contentsAtPath(file, SIZE_MAX, Links::Follow);
    if (!text) {
        // Gone since the stat: another process replaced it in between; nothing to keep.
        const auto exists = files.fileExistence(file);
        if (exists && !*exists) return {};
        problem = "could not be read (" + text.error().message + ")";
    } else if (auto domain = decodeDefaults(*text)) {
        return std::move(*domain);
    } else {
        problem = "does not hold a JSON object of property-list values";
    }
    // Through a link, the file itself goes aside: the link stays for the next write.
    if (auto aside = moveAside(followLinks(file), files)) {
        report("The defaults file " + file.string() + " " + problem + "; moved it to " + *aside +
               " and started with empty defaults");
    } else {
        report("The defaults file " + file.string() + " " + problem +
               "; could not move it aside (" + aside.error().message +
               "); started with empty defaults");
    }
    return {};
}

}  // namespace

FileUserDefaults::FileUserDefaults(std::filesystem::path file, FaultReporter reportFault,
                                   FileManager& files)
    : UserDefaults(load(file, reportFault, files)),
      file_(std::move(file)),
      reportFault_(std::move(reportFault)),
      files_(files) {}

Result<std::string> FileUserDefaults::keepAside(const std::string& key, const Value& value) {
    std::string safeKey = key;
    for (auto& c : safeKey) {
        if (c == '/') c = '_';
    }
    const fs::path folder = file_.parent_path().empty() ? fs::path(".") : file_.parent_path();
    if (auto made = files_.createDirectory(folder); !made) {
        return Error{"could not create the folder " + folder.string() + ": " +
                     made.error().message};
    }
    std::string text;
    try {
        text = encodeDefaults(Dictionary{{key, value}});
    } catch (const std::exception& e) {
        return Error{e.what()};
    }
    auto made =
        underFreeName(file_.string() + "." + safeKey + "-" + std::to_string(std::time(nullptr)),
                      [&](const std::string& target) {
                          // Exclusive and without following a link: an earlier copy, or anything
                          // else there, stays.
                          return files_.createFileExclusively(target, text, 0600);
                      });
    if (!made && made.error().code == EEXIST) return Error{"every name for the copy is taken"};
    return made;
}

bool FileUserDefaults::persist(const Dictionary& persistent) {
    Status written;
    try {
        written = files_.writeFileAtomically(file_, encodeDefaults(persistent), 0600);
    } catch (const std::exception& e) {
        written = Error{e.what()};
    }
    if (!written && reportFault_)
        reportFault_("Could not write the defaults file " + file_.string() + ": " +
                     written.error().message);
    return written.ok();
}

}  // namespace velmora::platform
