#pragma once

#include <string>

namespace velmora::platform {

enum class LogLevel { Fault, Error, Info, Debug };

const char* toString(LogLevel level);

struct LogEntry {
    std::string subsystem;
    std::string category;
    LogLevel level;
    std::string text;

    friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

// The system log: entries with subsystem, category, level and text. Both calls are safe from any
// thread at the same time. Callers ask isEnabled first, so a disabled level costs no formatting.
class SystemLog {
public:
    virtual ~SystemLog() = default;
    virtual bool isEnabled(const std::string& subsystem, const std::string& category,
                           LogLevel level) const = 0;
    virtual void write(const LogEntry& entry) = 0;
};

}  // namespace velmora::platform
