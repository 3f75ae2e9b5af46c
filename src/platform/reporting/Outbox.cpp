#include "platform/reporting/Outbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace velmora::platform::reporting {

namespace {

std::string timePrefix(double timestamp) {
    const double nanoseconds = std::max(0.0, std::floor(timestamp * 1e9));
    char text[32];
    std::snprintf(text, sizeof text, "%020llu", static_cast<unsigned long long>(nanoseconds));
    return text;
}

bool writeFile(const std::filesystem::path& file, const std::string& body) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const char* data = body.data();
    std::size_t left = body.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // A report is small and not worth an fsync: losing the last one to a power cut is acceptable.
    return ::close(fd) == 0 && ok;
}

}  // namespace

Outbox::Outbox(std::filesystem::path folder, std::size_t capacity)
    : folder_(std::move(folder)), capacity_(capacity) {}

bool Outbox::prepare() const {
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    return std::filesystem::is_directory(folder_, error);
}

std::optional<std::filesystem::path> Outbox::store(const std::string& body, double timestamp,
                                                   const std::string& eventId) const {
    if (!prepare()) return std::nullopt;
    const auto name = timePrefix(timestamp) + "-" + eventId + ".json";
    const auto file = folder_ / name;
    const auto temporary = folder_ / ("." + name + ".tmp");
    std::error_code error;
    if (!writeFile(temporary, body)) {
        std::filesystem::remove(temporary, error);
        return std::nullopt;
    }
    std::filesystem::rename(temporary, file, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return std::nullopt;
    }
    trim();
    if (!std::filesystem::exists(file, error)) return std::nullopt;  // it was the oldest
    return file;
}

std::vector<std::filesystem::path> Outbox::filesWithExtension(const char* extension) const {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder_, error), end; !error && it != end;
         it.increment(error)) {
        const auto& path = it->path();
        // The entry itself, not what a link leads to: only the files written here are reports.
        if (path.extension() == extension && path.filename().string().front() != '.' &&
            it->symlink_status(error).type() == std::filesystem::file_type::regular) {
            files.push_back(path);
        }
    }
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.filename() < b.filename(); });
    return files;
}

std::vector<std::filesystem::path> Outbox::waitingReports() const {
    return filesWithExtension(".json");
}

std::vector<std::filesystem::path> Outbox::crashReports() const {
    return filesWithExtension(".crash");
}

void Outbox::trim() const {
    auto files = waitingReports();
    auto crashes = crashReports();
    files.insert(files.end(), crashes.begin(), crashes.end());
    if (files.size() <= capacity_) return;
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.filename() < b.filename(); });
    std::error_code error;
    for (std::size_t i = 0; i + capacity_ < files.size(); ++i)
        std::filesystem::remove(files[i], error);
}

double Outbox::timeOf(const std::filesystem::path& file) {
    const auto name = file.filename().string();
    unsigned long long nanoseconds = 0;
    const auto [end, error] = std::from_chars(
        name.data(), name.data() + std::min<std::size_t>(20, name.size()), nanoseconds);
    if (error != std::errc() || end != name.data() + 20) return 0;
    return static_cast<double>(nanoseconds) / 1e9;
}

void Outbox::removeUnfinished() const {
    std::error_code error;
    std::vector<std::filesystem::path> unfinished;
    for (std::filesystem::directory_iterator it(folder_, error), end; !error && it != end;
         it.increment(error)) {
        const auto name = it->path().filename().string();
        if (name.starts_with(".") && name.ends_with(".tmp")) unfinished.push_back(it->path());
    }
    for (const auto& file : unfinished) std::filesystem::remove(file, error);
}

std::optional<std::string> Outbox::read(const std::filesystem::path& file) {
    // Not through a link, not blocking on a FIFO, and never more than a report can be.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::optional<std::string> text;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uintmax_t>(info.st_size) <= maximumReportSize) {
        // One byte more than fstat gave: reports are written whole and renamed into place, so a
        // file that still grows is not one.
        std::string bytes(static_cast<std::size_t>(info.st_size) + 1, '\0');
        std::size_t filled = 0;
        for (;;) {
            const ssize_t count = ::read(fd, bytes.data() + filled, bytes.size() - filled);
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) break;
            if (count == 0) {
                bytes.resize(filled);
                text = std::move(bytes);
                break;
            }
            filled += static_cast<std::size_t>(count);
            if (filled == bytes.size()) break;
        }
    }
    ::close(fd);
    return text;
}

void Outbox::remove(const std::filesystem::path& file) {
    std::error_code error;
    std::filesystem::remove(file, error);
}

}  // namespace velmora::platform::reporting
