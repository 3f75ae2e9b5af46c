#pragma once

#include <set>
#include <string>

#include "platform/SystemLog.h"

namespace velmora::linuxdesktop {

// The log lines of the Linux backend, under the program's subsystem and the category "linux".
// Lines about a lost service go through once(): a service that stays away is reported once, and
// again only after it came back (clear).
class BackendLog {
public:
    explicit BackendLog(platform::SystemLog& log) : log_(log) {}

    void write(platform::LogLevel level, const std::string& text) {
        if (log_.isEnabled(subsystem, category, level)) {
            log_.write({subsystem, category, level, text});
        }
    }
    void info(const std::string& text) { write(platform::LogLevel::Info, text); }
    void error(const std::string& text) { write(platform::LogLevel::Error, text); }
    void debug(const std::string& text) { write(platform::LogLevel::Debug, text); }

    void once(const std::string& key, platform::LogLevel level, const std::string& text) {
        if (reported_.insert(key).second) write(level, text);
    }
    void clear(const std::string& key) { reported_.erase(key); }

    static constexpr const char* subsystem = "com.brackwater.Velmora";
    static constexpr const char* category = "linux";

private:
    platform::SystemLog& log_;
    std::set<std::string> reported_;
};

}  // namespace velmora::linuxdesktop
