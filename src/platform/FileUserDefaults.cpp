#include "platform/FileUserDefaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <utility>

#include "platform/AtomicFile.h"

namespace velmora::platform {

namespace {

namespace fs = std::filesystem;

std::string errorText(int error) {
    return std::error_code(error, std::generic_category()).message();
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

Dictionary load(const fs::path& file, const FileUserDefaults::FaultReporter& reportFault,
                FileManager& files) {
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
    std::string error;
    std::string problem;
    const auto text = files.contentsAtPath(file, SIZE_MAX, Links::Follow, &error);
    if (!text) {
        // Gone since the stat: another process replaced it in between; nothing to keep.
        if (files.fileExistence(file, nullptr) == FileExistence::Absent) return {};
        problem = "could not be read (" + error + ")";
    } else if (auto domain = decodeDefaults(*text)) {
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

}  // namespace

FileUserDefaults::FileUserDefaults(std::filesystem::path file, FaultReporter reportFault,
                                   FileManager& files)
    : UserDefaults(load(file, reportFault, files)),
      file_(std::move(file)),
      reportFault_(std::move(reportFault)),
      files_(files) {}

std::optional<std::string> FileUserDefaults::keepAside(const std::string& key, const Value& value,
                                                       std::string& error) {
    std::string safeKey = key;
    for (auto& c : safeKey) {
        if (c == '/') c = '_';
    }
    const fs::path folder = file_.parent_path().empty() ? fs::path(".") : file_.parent_path();
    std::string folderError;
    if (!files_.createDirectory(folder, &folderError)) {
        error = "could not create the folder " + folder.string() + ": " + folderError;
        return std::nullopt;
    }
    std::string text;
    try {
        text = encodeDefaults(Dictionary{{key, value}});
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

bool FileUserDefaults::persist(const Dictionary& persistent) {
    std::string error;
    bool written = false;
    try {
        written = files_.writeFileAtomically(file_, encodeDefaults(persistent), 0600, &error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!written && reportFault_)
        reportFault_("Could not write the defaults file " + file_.string() + ": " + error);
    return written;
}

}  // namespace velmora::platform
