#pragma once

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "platform/SystemLog.h"

namespace velmora::platform {

// The system log on Linux: the systemd journal, or standard error where no journal runs.
//
// Journal entries carry MESSAGE, PRIORITY (fault 2, error 3, info 6, debug 7),
// SYSLOG_IDENTIFIER=velmora, VELMORA_SUBSYSTEM and VELMORA_CATEGORY. Without a journal socket each
// entry is one write of "<level> <subsystem> <category>: <text>" and a line break to the fallback
// stream; line breaks inside the text are followed by a tab, so a continued line stays visibly
// part of its entry. A fallback stream that cannot be written (a pipe whose reader has gone)
// loses the entry and never raises SIGPIPE.
//
// Debug entries are enabled only when the environment holds VELMORA_DEBUG=1; the other levels
// always are. The choice of sink and the debug switch are made once, at construction. Both calls
// are safe from any thread at the same time.
class JournalLog final : public SystemLog {
public:
    static constexpr const char* defaultSocketPath = "/run/systemd/journal/socket";

    // socketPath and fallback are there for tests: a missing socket selects the fallback stream,
    // which the log does not own and which must outlive it.
    explicit JournalLog(const std::map<std::string, std::string>& environment,
                        std::string socketPath = defaultSocketPath, std::FILE* fallback = stderr);

    bool isEnabled(const std::string& subsystem, const std::string& category,
                   LogLevel level) const override;
    void write(const LogEntry& entry) override;

    bool writesToJournal() const { return journal_; }

private:
    bool debugEnabled_;
    bool journal_;
    std::FILE* fallback_;
    std::mutex fallbackMutex_;
};

}  // namespace velmora::platform
