#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/reporting/Event.h"
#include "platform/reporting/Symbolizer.h"

namespace velmora::platform::reporting {

// The short report a crashing process leaves in the reports folder, and what the next process
// reads back from it.
//
// The file is text, one item a line: a first line "velmora crash report 1", then "release",
// "distribution" and "user" (each with its value after one space), one "module START END
// IDENTITY PATH" line per loaded file, "signal N" (0: an uncaught C++ exception), "time
// SECONDS.NANOSECONDS", "exception MANGLED-TYPE" for an exception, and one "frame 0xADDRESS" line
// per return address, innermost first. Its name is the time in nanoseconds since 1970 (20
// digits), "-", the process id and ".crash", so names sort by age. It is written under a hidden
// name (".NAME.tmp") and renamed when complete.
struct CrashRecord {
    int signalNumber = 0;
    double time = 0;            // 0 when the report has no time, or none a stored event can carry
    std::string exceptionType;  // mangled, as the runtime names it; empty when none
    std::string release;
    std::string distribution;
    std::string userId;
    std::vector<LoadedModule> modules;
    std::vector<std::uintptr_t> frames;
};

// None when the text is not a crash report or it was cut off before its signal line.
std::optional<CrashRecord> parseCrashRecord(std::string_view text);

// The crash event of a record: level fatal, one exception whose type and mechanism type are the
// signal's name ("SIGSEGV") or the exception's demangled type, with the symbolised stack.
Event crashEvent(const CrashRecord& record);

// The writer the crash hook uses. All state is made ready by arm() on an ordinary thread; write()
// then only formats into preallocated memory and calls open, write and close.
class CrashReportWriter {
public:
    // Arms the writer for reports into folder (which exists), with the header lines that every
    // report starts with. Calling it again replaces both.
    static void arm(const std::filesystem::path& folder, const std::string& release,
                    const std::string& distribution, const std::string& userId,
                    const std::vector<LoadedModule>& modules);
    static void disarm();
    static bool isArmed();

    // Async-signal-safe (clock_gettime, getpid, backtrace once warmed up, open, write, close,
    // rename). Writes one report when armed; does nothing otherwise.
    static void write(int signalNumber) noexcept;
};

}  // namespace velmora::platform::reporting
