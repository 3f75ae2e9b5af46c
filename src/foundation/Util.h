#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace velmora {

// A NULL-terminated array of heap copies of C strings, as execv takes it. Owns the copies and frees
// them when it goes. Move-only.
class CStringArray {
public:
    explicit CStringArray(const std::vector<std::string>& strings);
    ~CStringArray();
    CStringArray(CStringArray&& other) noexcept;
    CStringArray& operator=(CStringArray&& other) noexcept;
    CStringArray(const CStringArray&) = delete;
    CStringArray& operator=(const CStringArray&) = delete;

    char* const* data() const { return pointers_.data(); }
    std::size_t size() const { return pointers_.size() - 1; }  // without the null

private:
    void release() noexcept;
    std::vector<char*> pointers_;
};

// The program's one error type: execv failed, with the executable's path and the errno.
class POSIXError : public std::exception {
public:
    enum class Code { execv };

    static POSIXError execv(std::string path, std::int32_t errnoValue);

    Code code() const { return code_; }
    const std::string& path() const { return path_; }
    std::int32_t errnoValue() const { return errno_; }
    // "execv failed: " + errnoDescription(errno) + ": " + path.
    const std::string& localizedDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    POSIXError(Code code, std::string path, std::int32_t errnoValue);
    Code code_;
    std::string path_;
    std::int32_t errno_;
    std::string description_;
};

// Executes path with argv = path followed by the arguments. Returns only by throwing
// POSIXError::execv.
[[noreturn]] void execProgram(const std::string& path, const std::vector<std::string>& arguments);

// The system's text of an errno value and the value itself: "No such file or directory (2)".
// An errno the system does not know gives "unknown error <n>". Asks the XSI strerror_r with a
// buffer of 64 bytes and doubles it while the text does not fit, up to 16384 bytes ("fatal:
// strerror_r: ERANGE" beyond); any other failure r gives "fatal: strerror_r: <r>".
std::string errnoDescription(int errnoValue);

// The same with another strerror_r, so that the buffer growth can be seen in tests.
using StrerrorFunction = int (*)(int errnoValue, char* buffer, std::size_t size);
std::string errnoDescription(int errnoValue, StrerrorFunction strerrorR);

// Restarts the program by executing its own executable again with the "restarts=" argument (see
// RestartPlan.h), or ends the process: status 1 when the restart chain ends, 0 when the
// executable cannot be executed; either end writes one line to standard error. Uses the plan
// prepared by installCrashHandlers when there is one, otherwise the installed platform's executable
// path and arguments. Any thread.
[[noreturn]] void restartAfterCrash();

// Called by the crash handlers right before they restart, with the signal number (0 for an
// uncaught exception). Runs in signal context: it must be async-signal-safe. None by default.
using CrashHook = void (*)(int signalNumber) noexcept;
void setCrashHook(CrashHook hook);

// Makes a crash restart the program: an uncaught C++ exception (std::terminate) and the signals
// SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS, SIGTRAP and SIGHUP run the crash hook and then the
// restart. SIGPIPE is caught and does nothing, so a write to a pipe or socket without a reader
// (standard error piped into a program that has ended) only fails with EPIPE. The handlers run on
// an alternate stack, so that a stack overflow restarts too, and use async-signal-safe calls only:
// the executable path and the arguments are read from the installed platform here, at installation.
//
// SIGINT does not restart: its handler only wakes the installed platform's main loop, which then
// terminates the application in the ordinary way. SIGTERM is left alone.
//
// Main thread, once at the end of the launch. Installing again prepares afresh. Tests get the
// previous handlers back through ProcessWideRegistry::resetAllForTesting.
void installCrashHandlers();

}  // namespace velmora
