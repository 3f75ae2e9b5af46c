#include "platform/reporting/CrashReportFile.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace velmora::platform::reporting {

namespace {

constexpr std::string_view firstLine = "velmora crash report 1";
constexpr std::size_t headerCapacity = 64 * 1024;
constexpr int maximumFrames = 128;

// Everything the hook touches, made ready before it can run. Two header buffers, so that a new
// header (a new user, a newly loaded library) is written beside the one the hook may be reading
// and then published with one atomic store.
struct WriterState {
    char folder[4096];
    std::size_t folderLength = 0;
    char header[2][headerCapacity];
    std::size_t headerLength[2] = {0, 0};
    std::atomic<int> current{0};
    std::atomic<bool> armed{false};
    std::atomic<bool> writing{false};
    void* frames[maximumFrames];
    char path[4096 + 64];
    char temporaryPath[4096 + 64];
};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

WriterState writerState;
std::mutex armMutex;

// --- Async-signal-safe formatting: no allocation, no locale, no stdio.

struct Line {
    char text[160];
    std::size_t length = 0;
    void add(const char* s, std::size_t n) {
        for (std::size_t i = 0; i < n && length < sizeof text; ++i) text[length++] = s[i];
    }
    void add(const char* s) { add(s, std::strlen(s)); }
    void addDecimal(unsigned long long value, int width = 0) {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        for (int i = count; i < width; ++i) add("0", 1);
        while (count > 0) add(&digits[--count], 1);
    }
    void addHex(unsigned long long value) {
        static const char alphabet[] = "0123456789abcdef";
        char digits[20];
        int count = 0;
        do {
            digits[count++] = alphabet[value & 0xF];
            value >>= 4;
        } while (value != 0);
        add("0x", 2);
        while (count > 0) add(&digits[--count], 1);
    }
};

void writeAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
}

// --- Reading back.

std::optional<std::uintptr_t> parseHex(std::string_view text) {
    if (!text.starts_with("0x")) return std::nullopt;
    text.remove_prefix(2);
    std::uintptr_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Seconds since 1970 as the writer puts them, read without the locale's decimal point. Anything
// else (a huge, negative or non-finite number) would date the event outside what its stored file
// name can hold: such a time is unknown, 0, as when the line is missing.
double parseTime(std::string_view text) {
    constexpr double latest = 1e10;  // 2286: the 20 digits of nanoseconds in a stored name
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds) ||
        seconds < 0 || seconds > latest) {
        return 0;
    }
    return seconds;
}

std::string demangleType(const std::string& mangled) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : mangled;
}

std::string signalName(int signalNumber) {
    if (const char* abbreviation = ::sigabbrev_np(signalNumber))
        return std::string("SIG") + abbreviation;
    return "signal " + std::to_string(signalNumber);
}

std::string signalDescription(int signalNumber) {
    if (const char* description = ::sigdescr_np(signalNumber)) return description;
    return "Signal " + std::to_string(signalNumber);
}

}  // namespace

void CrashReportWriter::arm(const std::filesystem::path& folder, const std::string& release,
                            const std::string& distribution, const std::string& userId,
                            const std::vector<LoadedModule>& modules) {
    // backtrace() loads the unwinder on its first use, which is not safe inside a signal handler:
    // make that first use here.
    void* warmUp[1];
    (void)::backtrace(warmUp, 1);

    std::string header(firstLine);
    header += "\nrelease " + release + "\ndistribution " + distribution + "\nuser " + userId + "\n";
    for (const auto& module : modules) {
        Line line;
        line.add("module ");
        line.addHex(module.start);
        line.add(" ");
        line.addHex(module.end);
        std::string text(line.text, line.length);
        text += " " + module.identity + " " + module.path + "\n";
        // A header that would not fit keeps the modules that do: their frames still get names.
        if (header.size() + text.size() > headerCapacity) break;
        header += text;
    }

    std::lock_guard lock(armMutex);
    auto& state = writerState;
    const auto folderText = folder.string();
    if (folderText.size() >= sizeof state.folder) return;
    const int next = 1 - state.current.load(std::memory_order_relaxed);
    std::memcpy(state.header[next], header.data(), header.size());
    state.headerLength[next] = header.size();
    // The folder changes only while the writer is disarmed: a report never has half a path.
    if (!state.armed.load() || folderText != std::string_view(state.folder, state.folderLength)) {
        state.armed.store(false);
        std::memcpy(state.folder, folderText.data(), folderText.size());
        state.folderLength = folderText.size();
    }
    state.current.store(next, std::memory_order_release);
    state.armed.store(true, std::memory_order_release);
}

void CrashReportWriter::disarm() {
    std::lock_guard lock(armMutex);
    writerState.armed.store(false, std::memory_order_release);
}

bool CrashReportWriter::isArmed() {
    return writerState.armed.load(std::memory_order_acquire);
}

void CrashReportWriter::write(int signalNumber) noexcept {
    auto& state = writerState;
    if (!state.armed.load(std::memory_order_acquire)) return;
    // Two threads crashing at once: the first one writes, the other has nothing to add.
    if (state.writing.exchange(true)) return;
    const int savedErrno = errno;

    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto nanoseconds = static_cast<unsigned long long>(now.tv_sec) * 1'000'000'000ull +
                             static_cast<unsigned long long>(now.tv_nsec);

    // The report is written under a hidden name and renamed when whole: the process's other
    // threads go on running meanwhile, and its own sending thread must never read half a report.
    Line name;
    name.addDecimal(nanoseconds, 20);
    name.add("-");
    name.addDecimal(static_cast<unsigned long long>(::getpid()));
    name.add(".crash");
    auto makePath = [&](char* path, std::size_t capacity, bool hidden) {
        std::size_t length = 0;
        auto append = [&](const char* text, std::size_t n) {
            for (std::size_t i = 0; i < n && length + 1 < capacity; ++i) path[length++] = text[i];
        };
        append(state.folder, state.folderLength);
        append(hidden ? "/." : "/", hidden ? 2 : 1);
        append(name.text, name.length);
        if (hidden) append(".tmp", 4);
        path[length] = '\0';
    };
    makePath(state.temporaryPath, sizeof state.temporaryPath, true);
    makePath(state.path, sizeof state.path, false);

    const int fd = ::open(state.temporaryPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const int current = state.current.load(std::memory_order_acquire);
        writeAll(fd, state.header[current], state.headerLength[current]);

        Line line;
        line.add("signal ");
        line.addDecimal(static_cast<unsigned long long>(signalNumber < 0 ? 0 : signalNumber));
        line.add("\ntime ");
        line.addDecimal(static_cast<unsigned long long>(now.tv_sec));
        line.add(".");
        line.addDecimal(static_cast<unsigned long long>(now.tv_nsec), 9);
        line.add("\n");
        writeAll(fd, line.text, line.length);

        // Signal 0 is an uncaught exception: the hook then runs in the terminate handler, not in
        // a signal handler, and the runtime can name the exception's type without allocating.
        if (signalNumber == 0) {
            if (const std::type_info* type = abi::__cxa_current_exception_type()) {
                Line exception;
                exception.add("exception ");
                exception.add(type->name());
                exception.add("\n");
                writeAll(fd, exception.text, exception.length);
            }
        }

        const int count = ::backtrace(state.frames, maximumFrames);
        // Frame 0 is this function.
        for (int i = 1; i < count; ++i) {
            Line frame;
            frame.add("frame ");
            frame.addHex(reinterpret_cast<std::uintptr_t>(state.frames[i]));
            frame.add("\n");
            writeAll(fd, frame.text, frame.length);
        }
        ::close(fd);
        ::rename(state.temporaryPath, state.path);
    }
    errno = savedErrno;
    state.writing.store(false);
}

std::optional<CrashRecord> parseCrashRecord(std::string_view text) {
    CrashRecord record;
    bool first = true;
    bool sawSignal = false;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        const auto line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (first) {
            if (line != firstLine) return std::nullopt;
            first = false;
            continue;
        }
        const auto space = line.find(' ');
        const auto key = line.substr(0, space);
        const auto value =
            space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        if (key == "release") {
            record.release = value;
        } else if (key == "distribution") {
            record.distribution = value;
        } else if (key == "user") {
            record.userId = value;
        } else if (key == "signal") {
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), record.signalNumber);
            if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
            sawSignal = true;
        } else if (key == "time") {
            record.time = parseTime(value);
        } else if (key == "exception") {
            record.exceptionType = value;
        } else if (key == "frame") {
            if (auto address = parseHex(value)) record.frames.push_back(*address);
        } else if (key == "module") {
            // START END IDENTITY PATH; the path may hold spaces, so it is the rest of the line.
            std::string_view rest = value;
            std::string_view fields[3];
            bool complete = true;
            for (auto& field : fields) {
                const auto gap = rest.find(' ');
                if (gap == std::string_view::npos) {
                    complete = false;
                    break;
                }
                field = rest.substr(0, gap);
                rest.remove_prefix(gap + 1);
            }
            auto start = complete ? parseHex(fields[0]) : std::nullopt;
            auto end = complete ? parseHex(fields[1]) : std::nullopt;
            if (start && end && !rest.empty()) {
                record.modules.push_back(
                    LoadedModule{*start, *end, std::string(fields[2]), std::string(rest)});
            }
        }
    }
    if (!sawSignal) return std::nullopt;
    return record;
}

Event crashEvent(const CrashRecord& record) {
    Event event;
    event.eventId = newEventId();
    event.timestamp = record.time;
    event.level = Level::Fatal;
    event.release = record.release;
    event.distribution = record.distribution;
    if (!record.userId.empty()) event.user = User{record.userId};

    Exception exception;
    if (record.signalNumber > 0) {
        exception.type = signalName(record.signalNumber);
        exception.value = signalDescription(record.signalNumber);
    } else if (!record.exceptionType.empty()) {
        exception.type = demangleType(record.exceptionType);
        exception.value = "Uncaught exception";
    } else {
        exception.type = "std::terminate";
        exception.value = "Terminated without an active exception";
    }
    exception.mechanism = Mechanism{exception.type, false};
    exception.stackTrace = symbolize(record.frames, record.modules);
    event.exceptions = std::vector<Exception>{std::move(exception)};
    return event;
}

}  // namespace velmora::platform::reporting
