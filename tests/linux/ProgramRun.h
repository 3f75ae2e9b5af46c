#pragma once

// The real velmora program on a DesktopStack: its home (the XDG folders, the profile store and the
// settings file, written as the program's import writes them), the program started on the stack's
// environment with its standard error read line by line and stamped on arrival, and stopped by its
// pid. Header-only, for the end-to-end tests and the Linux bench.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "linux/DesktopStack.h"
#include "platform/FileUserDefaults.h"
#include "platform/Uuid.h"
#include "platform/linux/DisplayIdentity.h"
#include "platform/linux/Edid.h"
#include "profiles/DeviceProfile.h"
#include "profiles/DeviceProfileList.h"
#include "support/BoundedWait.h"
#include "support/ChildProcess.h"

namespace velmora::testing {

using ProgramClock = std::chrono::steady_clock;

inline double secondsBetween(ProgramClock::time_point from, ProgramClock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The UUID the program gives the display on `output` with this EDID (none: no EDID).
inline platform::Uuid expectedDisplayUuid(const std::string& output,
                                          const std::vector<std::uint8_t>& edid = {}) {
    std::optional<linuxdesktop::Edid> parsed;
    if (!edid.empty()) parsed = linuxdesktop::Edid::parse(edid);
    return linuxdesktop::nameBasedUuid(linuxdesktop::displayIdentityName(parsed, output));
}

// The folders of one user of the program, under `root`.
class ProgramHome {
public:
    explicit ProgramHome(std::filesystem::path root) : root_(std::move(root)) {
        std::filesystem::create_directories(store());
        std::filesystem::create_directories(root_ / "config" / "velmora");
        std::filesystem::create_directories(root_ / "runtime");
        std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all);
    }

    std::filesystem::path store() const { return root_ / "data" / "Velmora"; }
    std::filesystem::path defaultsFile() const {
        return root_ / "config" / "velmora" / "defaults.json";
    }

    // What the import does: the file copied into the store as <md5>-<file name>, and its record
    // for the display. Written to the settings by writeDefaults().
    std::optional<DeviceProfile> import(const std::filesystem::path& file,
                                        const platform::Uuid& device, bool active) {
        auto original = deviceProfileFromFile(platform::Url::fileURL(file), device, active);
        if (!original) return std::nullopt;
        auto copy = store() / (original->id + "-" + file.filename().string());
        std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
        auto record = deviceProfileFromFile(platform::Url::fileURL(copy), device, active);
        if (record) records_.push_back(*record);
        return record;
    }

    // Another setting for writeDefaults() ("showMenubarIcon", say).
    void setDefault(const std::string& key, platform::Value value) {
        settings_[key] = std::move(value);
    }

    bool writeDefaults() const {
        platform::Array list;
        for (const auto& record : records_) list.emplace_back(encodeDeviceProfile(record));
        platform::Dictionary defaults = settings_;
        defaults["profile"] = platform::Value(list);
        std::ofstream out(defaultsFile());
        out << platform::FileUserDefaults::encode(defaults);
        return static_cast<bool>(out.flush());
    }

    // The program's environment on that desktop: ours, the desktop's, the XDG folders here, Qt on
    // the desktop's X server, debug lines on.
    std::map<std::string, std::string> environment(const DesktopStack& stack) const {
        auto out = currentEnvironment();
        for (const auto& [key, value] : stack.environment()) out[key] = value;
        out.erase("DBUS_SESSION_BUS_ADDRESS");
        out.erase("WAYLAND_DISPLAY");
        out.erase("VELMORA_BACKEND");
        out["QT_QPA_PLATFORM"] = "xcb";
        out["VELMORA_DEBUG"] = "1";
        out["HOME"] = root_.string();
        out["XDG_CONFIG_HOME"] = (root_ / "config").string();
        out["XDG_DATA_HOME"] = (root_ / "data").string();
        out["XDG_CACHE_HOME"] = (root_ / "cache").string();
        out["XDG_RUNTIME_DIR"] = (root_ / "runtime").string();
        return out;
    }

    // The program, copied here: a second instance ends every other one of the same executable
    // file, so a run beside another test's must not be that file.
    std::optional<std::filesystem::path> program(const std::filesystem::path& built) const {
        auto copy = root_ / "velmora";
        std::error_code error;
        if (!std::filesystem::exists(copy)) std::filesystem::copy_file(built, copy, error);
        if (error || ::access(copy.c_str(), X_OK) != 0) return std::nullopt;
        return copy;
    }

private:
    std::filesystem::path root_;
    std::vector<DeviceProfile> records_;
    platform::Dictionary settings_;
};

// One line of the program's log: "<level> <subsystem> <category>: <text>", with the time it came.
struct ProgramLine {
    ProgramClock::time_point at;
    std::string level;  // "debug", "info", "error", "fault"; empty for a line of another kind
    std::string text;   // the entry's text (its first line), or the whole line
};

class ProgramRun {
public:
    ProgramRun(const std::filesystem::path& program, const std::map<std::string, std::string>& env,
               std::vector<std::string> arguments = {}) {
        ChildProcess::Command command;
        command.argv = {program.string()};
        command.argv.insert(command.argv.end(), arguments.begin(), arguments.end());
        command.environment = env;
        command.output = ChildProcess::Stream::pipe();
        started_ = ProgramClock::now();
        child_ = ChildProcess::spawn(command);
        if (child_) reader_ = std::thread([this, fd = child_->takeOutput()] { readLines(fd); });
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;
    ~ProgramRun() { stop(); }

    pid_t pid() const { return child_ ? child_->pid() : -1; }
    ProgramClock::time_point started() const { return started_; }
    bool running() { return child_ && child_->running(); }

    // SIGINT to our child alone, up to 5 s, then SIGKILL; its last lines are read. Idempotent.
    // SIGINT ends the program in the ordinary way, so a sanitizer build checks its exit as well.
    void stop() {
        if (child_) child_->stop();
        if (reader_.joinable()) reader_.join();
    }

    std::vector<ProgramLine> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    // The lines since `from` whose text starts with `prefix`.
    std::vector<ProgramLine> linesStarting(const std::string& prefix,
                                           ProgramClock::time_point from = {}) const {
        std::vector<ProgramLine> out;
        for (const auto& line : lines()) {
            if (line.at >= from && line.text.rfind(prefix, 0) == 0) out.push_back(line);
        }
        return out;
    }

    // Waits (polling, at most `seconds`) for a line since `from` that starts with `prefix`.
    std::optional<ProgramLine> waitForLine(const std::string& prefix, double seconds,
                                           ProgramClock::time_point from = {}) const {
        return waitFor(seconds, [&]() -> std::optional<ProgramLine> {
            auto found = linesStarting(prefix, from);
            if (found.empty()) return std::nullopt;
            return found.front();
        });
    }

    std::string transcript() const {
        std::string text;
        for (const auto& line : lines()) {
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "%8.3f ", secondsBetween(started_, line.at));
            text += stamp + (line.level.empty() ? "" : line.level + ": ") + line.text + "\n";
        }
        return text;
    }

private:
    void readLines(int fd) {
        std::string pending;
        char buffer[4096];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            const auto now = ProgramClock::now();
            pending.append(buffer, static_cast<std::size_t>(n));
            for (auto end = pending.find('\n'); end != std::string::npos;
                 end = pending.find('\n')) {
                add(pending.substr(0, end), now);
                pending.erase(0, end + 1);
            }
        }
        if (!pending.empty()) add(pending, ProgramClock::now());
        ::close(fd);
    }

    void add(const std::string& raw, ProgramClock::time_point at) {
        // A continued entry's further lines start with a tab: they belong to the line before.
        if (!raw.empty() && raw[0] == '\t') return;
        ProgramLine line{at, {}, raw};
        for (const char* level : {"debug ", "info ", "error ", "fault "}) {
            if (raw.rfind(level, 0) != 0) continue;
            auto colon = raw.find(": ");
            if (colon == std::string::npos) break;
            line.level = std::string(level, std::strlen(level) - 1);
            line.text = raw.substr(colon + 2);
            // Every entry ends with one space (the text as the log formats it).
            if (!line.text.empty() && line.text.back() == ' ') line.text.pop_back();
            break;
        }
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }

    std::unique_ptr<ChildProcess> child_;
    ProgramClock::time_point started_;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::vector<ProgramLine> lines_;
};

}  // namespace velmora::testing
