#include "foundation/Util.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/RestartPlan.h"
#include "platform/Platform.h"
#include "platform/ProcessWide.h"

// The XSI strerror_r. With _GNU_SOURCE, which g++ always defines, <string.h> declares the GNU one
// under that name instead, which returns a char* and may ignore the buffer.
extern "C" int __xpg_strerror_r(int errnum, char* buffer, std::size_t size) noexcept;

namespace velmora {

// --- CStringArray

CStringArray::CStringArray(const std::vector<std::string>& strings) {
    pointers_.reserve(strings.size() + 1);
    for (const auto& string : strings) pointers_.push_back(::strdup(string.c_str()));
    pointers_.push_back(nullptr);
}

CStringArray::~CStringArray() {
    release();
}

CStringArray::CStringArray(CStringArray&& other) noexcept
    : pointers_(std::exchange(other.pointers_, {nullptr})) {}

CStringArray& CStringArray::operator=(CStringArray&& other) noexcept {
    if (this != &other) {
        release();
        pointers_ = std::exchange(other.pointers_, {nullptr});
    }
    return *this;
}

void CStringArray::release() noexcept {
    for (char* pointer : pointers_) std::free(pointer);
    pointers_.assign(1, nullptr);
}

// --- POSIXError, execProgram, errnoDescription

POSIXError::POSIXError(Code code, std::string path, std::int32_t errnoValue)
    : code_(code),
      path_(std::move(path)),
      errno_(errnoValue),
      description_("execv failed: " + errnoDescription(errnoValue) + ": " + path_) {}

POSIXError POSIXError::execv(std::string path, std::int32_t errnoValue) {
    return POSIXError(Code::execv, std::move(path), errnoValue);
}

void execProgram(const std::string& path, const std::vector<std::string>& arguments) {
    std::vector<std::string> all;
    all.reserve(arguments.size() + 1);
    all.push_back(path);
    all.insert(all.end(), arguments.begin(), arguments.end());
    int error = 0;
    {
        CStringArray argv(all);
        ::execv(path.c_str(), argv.data());
        error = errno;
    }
    throw POSIXError::execv(path, error);
}

std::string errnoDescription(int errnoValue) {
    return errnoDescription(errnoValue, __xpg_strerror_r);
}

std::string errnoDescription(int errnoValue, StrerrorFunction strerrorR) {
    for (std::size_t size = 64; size <= 16384; size *= 2) {
        std::vector<char> buffer(size, '\0');
        int result = strerrorR(errnoValue, buffer.data(), size);
        switch (result) {
            case 0:
                return std::string(buffer.data()) + " (" + std::to_string(errnoValue) + ")";
            case ERANGE:
                continue;
            case EINVAL:
                return "unknown error " + std::to_string(errnoValue);
            default:
                return "fatal: strerror_r: " + std::to_string(result);
        }
    }
    return "fatal: strerror_r: ERANGE";
}

// --- The crash handlers

namespace {

// SIGPIPE is not among them: a write to a pipe or socket whose reader has gone is not a crash.
constexpr std::array crashSignals = {SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS, SIGTRAP, SIGHUP};

std::atomic<CrashHook> crashHook{nullptr};
// The plan of the last installation. Replaced only by installing again, on the main thread.
std::atomic<RestartPlan*> installedPlan{nullptr};
// The thread that has begun a restart, 0 before.
std::atomic<pid_t> restartingThread{0};
// The SIGINT self-pipe, made once per process; close-on-exec, so the restarted process starts
// without it.
int interruptPipe[2] = {-1, -1};

struct Installation {
    std::array<struct sigaction, crashSignals.size()> previousCrashActions{};
    struct sigaction previousInterruptAction {};
    struct sigaction previousBrokenPipeAction {};
    std::terminate_handler previousTerminate = nullptr;
    platform::Cancellable interruptWatch;
};
// Never destroyed at exit: its watch belongs to a main loop that may be gone by then.
Installation* installation = nullptr;

[[noreturn]] void restartFromCrash(int signalNumber) noexcept {
    auto self = static_cast<pid_t>(::syscall(SYS_gettid));
    pid_t expected = 0;
    if (!restartingThread.compare_exchange_strong(expected, self)) {
        // A crash inside the restart itself (in the hook, say) ends the process; a crash on
        // another thread waits for the first one's execv to replace the process.
        if (expected == self) ::_exit(1);
        for (;;) ::pause();
    }
    if (auto hook = crashHook.load()) hook(signalNumber);
    installedPlan.load()->carryOut();
}

extern "C" void onCrashSignal(int signalNumber) {
    restartFromCrash(signalNumber);
}

// Caught rather than ignored: the write that raised it fails with EPIPE all the same, and a
// program started from this one gets the default action back.
extern "C" void onBrokenPipe(int) {}

extern "C" void onInterruptSignal(int) {
    int savedErrno = errno;
    char byte = 1;
    // A full pipe already holds a wake-up: nothing is lost by dropping this one.
    [[maybe_unused]] auto written = ::write(interruptPipe[1], &byte, 1);
    errno = savedErrno;
}

[[noreturn]] void onTerminate() noexcept {
    restartFromCrash(0);
}

void drainInterruptPipe() {
    char buffer[64];
    while (::read(interruptPipe[0], buffer, sizeof buffer) > 0) {
    }
}

// Gives this thread a stack for the handlers, so that a stack overflow still reaches them.
void installAlternateStack() {
    static bool done = false;
    if (done) return;
    constexpr std::size_t size = 64 * 1024;
    static auto* memory = new char[size];
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = size;
    if (::sigaltstack(&stack, nullptr) == 0) done = true;
}

void uninstall() {
    if (!installation) return;
    for (std::size_t i = 0; i < crashSignals.size(); ++i) {
        ::sigaction(crashSignals[i], &installation->previousCrashActions[i], nullptr);
    }
    ::sigaction(SIGINT, &installation->previousInterruptAction, nullptr);
    ::sigaction(SIGPIPE, &installation->previousBrokenPipeAction, nullptr);
    std::set_terminate(installation->previousTerminate);
    delete std::exchange(installation, nullptr);  // also cancels the pipe's watch
    restartingThread = 0;
}

}  // namespace

void setCrashHook(CrashHook hook) {
    crashHook = hook;
}

void restartAfterCrash() {
    if (auto* plan = installedPlan.load()) plan->carryOut();
    auto& platform = platform::Platform::current();
    RestartPlan(platform.bundle.executablePath, platform.processInfo.arguments).carryOut();
}

void installCrashHandlers() {
    static const bool resetRegistered = [] {
        platform::ProcessWideRegistry::addResetHook(uninstall);
        return true;
    }();
    (void)resetRegistered;
    uninstall();

    auto& platform = platform::Platform::current();
    // Earlier plans are kept: a handler on another thread might still be reading one.
    static std::vector<std::unique_ptr<RestartPlan>> plans;
    plans.push_back(std::make_unique<RestartPlan>(platform.bundle.executablePath,
                                                  platform.processInfo.arguments));
    installedPlan = plans.back().get();
    installation = new Installation();
    installAlternateStack();

    installation->previousTerminate = std::set_terminate(onTerminate);

    struct sigaction action {};
    action.sa_handler = onCrashSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK | SA_RESTART;
    sigset_t unblock;
    sigemptyset(&unblock);
    for (std::size_t i = 0; i < crashSignals.size(); ++i) {
        ::sigaction(crashSignals[i], &action, &installation->previousCrashActions[i]);
        sigaddset(&unblock, crashSignals[i]);
    }
    // A process restarted from inside a handler inherits that handler's blocked signal.
    ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);

    struct sigaction brokenPipe {};
    brokenPipe.sa_handler = onBrokenPipe;
    sigemptyset(&brokenPipe.sa_mask);
    brokenPipe.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &brokenPipe, &installation->previousBrokenPipeAction);

    if (interruptPipe[0] < 0 && ::pipe2(interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        interruptPipe[0] = interruptPipe[1] = -1;
    }
    if (interruptPipe[0] >= 0) {
        struct sigaction interrupt {};
        interrupt.sa_handler = onInterruptSignal;
        sigemptyset(&interrupt.sa_mask);
        interrupt.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &interrupt, &installation->previousInterruptAction);
        auto& application = platform.application;
        installation->interruptWatch =
            platform.mainLoop.watchReadable(interruptPipe[0], [&application] {
                drainInterruptPipe();
                application.terminate();
            });
    } else {
        ::sigaction(SIGINT, nullptr, &installation->previousInterruptAction);
    }
}

}  // namespace velmora
