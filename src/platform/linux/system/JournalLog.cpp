#include "platform/linux/system/JournalLog.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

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
    return 6;
}

// Writes without ever raising SIGPIPE, also before the crash handlers take it: a fallback stream
// that is a pipe whose reader has gone (velmora 2>&1 | head) must only lose the line. SIGPIPE is
// blocked on this thread for the write, and the one the write raised is taken back before the
// mask is restored; one that was pending already is left for its owner.
void writeWithoutBrokenPipe(std::FILE* stream, const std::string& line) {
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &brokenPipe, &previous);
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    const bool pendingBefore = sigismember(&pending, SIGPIPE) == 1;

    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
    if (std::ferror(stream)) {
        const int error = errno;
        std::clearerr(stream);
        if (error == EPIPE && !pendingBefore) {
            const timespec noWait{0, 0};
            while (::sigtimedwait(&brokenPipe, nullptr, &noWait) < 0 && errno == EINTR) {
            }
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

JournalLog::JournalLog(const std::map<std::string, std::string>& environment,
                       std::string socketPath, std::FILE* fallback)
    : journal_(::access(socketPath.c_str(), F_OK) == 0), fallback_(fallback) {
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
        if (c == '\n') line += '\t';
    }
    line += '\n';
    // One locked write a line, so entries from several threads never interleave.
    std::lock_guard lock(fallbackMutex_);
    writeWithoutBrokenPipe(fallback_, line);
}

}  // namespace velmora::platform
