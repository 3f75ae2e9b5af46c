/*
 * Sends each entry to the systemd journal or, if the socket path did not exist at construction, as
 * text to the fallback stream. That choice is made once and holds for the object's life. write()
 * does not consult isEnabled(), so filtering debug entries is left to the caller.
 */
#include "platform/JournalLog.h"

#include <unistd.h>

#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

namespace velmora::platform {

namespace {

int priority(LogLevel level) {
    switch (level) {
        case LogLevel::Fault:
            return 2;  // LOG_CRIT
        case LogLevel::Error:
            return 3;  // LOG_ERR
        case LogLevel::Info:
            return 6;  // LOG_INFO
        case LogLevel::Debug:
            return 7;  // LOG_DEBUG
    }
    // A level that no case names is logged as Info.
    return 6;
}

}  // namespace

JournalLog::JournalLog(const std::map<std::string, std::string>& environment,
                       std::string socketPath, std::FILE* fallback)
    : journal_(::access(socketPath.c_str(), F_OK) == 0), fallback_(fallback) {
    // Only the exact value "1" turns debug on; "true" or an unset variable leaves it off.
    auto debug = environment.find("VELMORA_DEBUG");
    debugEnabled_ = debug != environment.end() && debug->second == "1";
}

bool JournalLog::isEnabled(const std::string&, const std::string&, LogLevel level) const {
    return level != LogLevel::Debug || debugEnabled_;
}

void JournalLog::write(const LogEntry& entry) {
    if (journal_) {
        // sd_journal_send is thread-safe and takes printf formats: the texts go in as arguments,
        // never as formats.
        sd_journal_send("MESSAGE=%s", entry.text.c_str(), "PRIORITY=%d", priority(entry.level),
                        "SYSLOG_IDENTIFIER=velmora", "VELMORA_SUBSYSTEM=%s",
                        entry.subsystem.c_str(), "VELMORA_CATEGORY=%s", entry.category.c_str(),
                        nullptr);
        return;
    }
    std::string line;
    line.reserve(entry.subsystem.size() + entry.category.size() + entry.text.size() + 16);
    line += toString(entry.level);
    line += ' ';
    line += entry.subsystem;
    line += ' ';
    line += entry.category;
    line += ": ";
    for (char c : entry.text) {
        line += c;
        // The tab marks continuation lines: the text "a\nb" comes out as "a", then a tab and "b",
        // still recognisable as one entry.
        if (c == '\n') line += '\t';
    }
    line += '\n';
    // One locked write a line, so entries from several threads never interleave.
    std::lock_guard lock(fallbackMutex_);
    std::fwrite(line.data(), 1, line.size(), fallback_);
    // Flushed per entry, so a crash afterwards does not lose lines still in the stream's buffer.
    std::fflush(fallback_);
}

}  // namespace velmora::platform
