/*
 * Keeps reports as files in one folder, where the name carries the age. timePrefix puts the time
 * in front of a name and timeOf reads it back; listing, trimming and cleaning up all rely on that
 * pair agreeing. store writes a report and then trims, so a caller may find its own file gone
 * again. The object caches nothing: each listing reads the folder afresh.
 */
#include "platform/reporting/Outbox.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/AtomicFile.h"

namespace velmora::platform::reporting {

namespace {

std::string timePrefix(double timestamp) {
    // A time before 1970 becomes 0, since a negative double must not be converted to an unsigned
    // integer. For example 1.5 seconds gives 1500000000 and the prefix "00000000001500000000".
    const double nanoseconds = std::max(0.0, std::floor(timestamp * 1e9));
    char text[32];
    std::snprintf(text, sizeof text, "%020llu", static_cast<unsigned long long>(nanoseconds));
    return text;
}

}  // namespace

Outbox::Outbox(std::filesystem::path folder, std::size_t capacity, FileManager& files)
    : folder_(std::move(folder)), capacity_(capacity), files_(files) {}

bool Outbox::prepare() const {
    // Made, and a folder this process can list.
    return files_.createDirectory(folder_) && files_.contentsOfDirectory(folder_);
}

std::optional<std::filesystem::path> Outbox::store(const std::string& body, double timestamp,
                                                   const std::string& eventId) const {
    if (!prepare()) return std::nullopt;
    const auto name = timePrefix(timestamp) + "-" + eventId + ".json";
    const auto file = folder_ / name;
    // Mode 0600 lets only the owner read the report, which may hold a user id.
    if (!files_.writeFileAtomically(file, body, 0600)) return std::nullopt;
    // A report stamped earlier than those in a full folder, say after the clock was set back, is
    // itself removed here, hence the check that follows.
    trim();
    if (!files_.fileExistsAtPath(file)) return std::nullopt;  // it was the oldest
    return file;
}

std::vector<std::filesystem::path> Outbox::filesWithExtension(const char* extension) const {
    std::vector<std::filesystem::path> files;
    // A folder that cannot be listed counts as empty.
    for (const auto& [path, type] : files_.contentsOfDirectory(folder_).valueOr({})) {
        // The entry itself, not what a link leads to: only the files written here are reports.
        if (path.extension() == extension && path.filename().string().front() != '.' &&
            type == std::filesystem::file_type::regular) {
            files.push_back(path);
        }
    }
    // The prefix has a fixed width with leading zeros, so comparing names as text compares their
    // times.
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
    // The capacity covers both kinds together. Joining two sorted lists does not give a sorted
    // one, so the result is sorted again below.
    files.insert(files.end(), crashes.begin(), crashes.end());
    if (files.size() <= capacity_) return;
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.filename() < b.filename(); });
    // Adding to i avoids subtracting unsigned sizes. With 53 files and a capacity of 50, indexes 0
    // to 2 go, the three oldest.
    for (std::size_t i = 0; i + capacity_ < files.size(); ++i) files_.removeItem(files[i]).ignore();
}

double Outbox::timeOf(const std::filesystem::path& file) {
    const auto name = file.filename().string();
    unsigned long long nanoseconds = 0;
    const auto [end, error] = std::from_chars(
        name.data(), name.data() + std::min<std::size_t>(20, name.size()), nanoseconds);
    // All 20 characters must be digits and the number must fit 64 bits. A short name such as
    // "123.crash" stops early and gives 0, which callers treat as very old.
    if (error != std::errc() || end != name.data() + 20) return 0;
    return static_cast<double>(nanoseconds) / 1e9;
}

void Outbox::removeUnfinished(double startedAt) const {
    for (const auto& [path, type] : files_.contentsOfDirectory(folder_).valueOr({})) {
        const auto name = path.filename().string();
        // Also ".<name>.tmp": how the crash handler writes, and earlier versions wrote, reports.
        const bool hidden = name.starts_with(".") && name.ends_with(".tmp");
        if (type != std::filesystem::file_type::regular || !(hidden || isUnfinishedWrite(path)))
            continue;
        // The leading dot is cut off first, or the digits would not be found. A leftover with no
        // time in its name reads as 0 and is removed too.
        if (timeOf(hidden ? std::filesystem::path(name.substr(1)) : path) >= startedAt) continue;
        files_.removeItem(path).ignore();
    }
}

std::optional<std::string> Outbox::read(const std::filesystem::path& file) const {
    // Not through a link, not blocking on a FIFO, and never more than a report can be.
    auto text = files_.contentsAtPath(file, maximumReportSize, Links::Refuse);
    if (!text) return std::nullopt;
    return std::move(*text);
}

void Outbox::remove(const std::filesystem::path& file) const {
    // A failed removal is ignored; the file is then listed again by the next scan.
    files_.removeItem(file).ignore();
}

}  // namespace velmora::platform::reporting
