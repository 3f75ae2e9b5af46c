#pragma once

#include <string>

#include "platform/SystemLog.h"

namespace velmora::testing {

// Keeps nothing; info and above count as enabled (so they are formatted, as in the program),
// debug does not. For benchmarks, where a captured log would grow without end.
class DiscardingLog final : public platform::SystemLog {
public:
    bool isEnabled(const std::string&, const std::string&,
                   platform::LogLevel level) const override {
        return level != platform::LogLevel::Debug;
    }
    void write(const platform::LogEntry&) override {}
};

}  // namespace velmora::testing
