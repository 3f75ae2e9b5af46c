#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileManager.h"

namespace velmora::platform::reporting {

// The reports folder: reports waiting to be sent ("<time>-<event id>.json", each the body that is
// posted) and crash reports left by crashed processes ("<time>-<pid>.crash"). Names start with
// the time in nanoseconds since 1970 in 20 digits, so they sort by age. The folder holds at most
// `capacity` of them together; storing into a full folder removes the oldest.
//
// Not thread-safe: the reporter's sending thread is its one user.
class Outbox {
public:
    static constexpr std::size_t defaultCapacity = 50;

    // Every file operation goes through `files` (the plain file system unless a test gives one
    // that fails).
    explicit Outbox(std::filesystem::path folder, std::size_t capacity = defaultCapacity,
                    FileManager& files = FileManager::defaultManager());

    const std::filesystem::path& folder() const { return folder_; }

    // Creates the folder when missing. False when it cannot be made.
    bool prepare() const;

    // Writes body as a new waiting report (atomically: a report is whole or absent) and trims the
    // folder to its capacity. None when the file cannot be written.
    std::optional<std::filesystem::path> store(const std::string& body, double timestamp,
                                               const std::string& eventId) const;

    // Oldest first.
    std::vector<std::filesystem::path> waitingReports() const;
    std::vector<std::filesystem::path> crashReports() const;

    // Removes the oldest files beyond the capacity.
    void trim() const;

    // Removes the files of writes that never finished (a crash while writing) begun before
    // `startedAt` (seconds since 1970, the time in their names). One begun since is left alone:
    // it is this process's own crash report, still being written by its crash handler.
    void removeUnfinished(double startedAt) const;

    // The time a report's name gives, in seconds since 1970; 0 for a name without one.
    static double timeOf(const std::filesystem::path& file);

    // Far above any report this program writes (a crash report is at most a few hundred
    // kilobytes); a larger file is not one of ours.
    static constexpr std::size_t maximumReportSize = std::size_t{4} << 20;

    // Reports are the regular files themselves: a symbolic link, a FIFO or a folder is neither
    // listed nor read. read() gives none for those and for a file larger than maximumReportSize.
    std::optional<std::string> read(const std::filesystem::path& file) const;
    void remove(const std::filesystem::path& file) const;

private:
    std::vector<std::filesystem::path> filesWithExtension(const char* extension) const;

    std::filesystem::path folder_;
    std::size_t capacity_;
    FileManager& files_;
};

}  // namespace velmora::platform::reporting
