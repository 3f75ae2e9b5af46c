#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/SystemLog.h"

namespace velmora::platform {

// Keeps every entry in memory: the log of the simulated platform and of every test.
class MemoryLog final : public SystemLog {
public:
    explicit MemoryLog(bool debugEnabled = true) : debugEnabled_(debugEnabled) {}

    bool isEnabled(const std::string&, const std::string&, LogLevel level) const override {
        return level != LogLevel::Debug || debugEnabled_;
    }
    void write(const LogEntry& entry) override {
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
    }

    void setDebugEnabled(bool enabled) { debugEnabled_ = enabled; }
    std::vector<LogEntry> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    // Just the texts, in order: what most tests compare.
    std::vector<std::string> texts() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& e : entries_) out.push_back(e.text);
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    mutable std::mutex mutex_;
    bool debugEnabled_;
    std::vector<LogEntry> entries_;
};

}  // namespace velmora::platform
