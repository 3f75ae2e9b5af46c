#include "platform/CrashSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <exception>
#include <utility>

#include "platform/Cancellable.h"

namespace velmora::platform {

namespace {

// SIGPIPE is not among them: a write to a pipe or socket whose reader has gone is not a crash.
constexpr std::array crashSignals = {SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS, SIGTRAP, SIGHUP};

std::atomic<CrashHandler> crashHandler{nullptr};
// The SIGINT self-pipe, made once per process; close-on-exec, so the restarted process starts
// without it.
int interruptPipe[2] = {-1, -1};

struct Installation {
    std::array<struct sigaction, crashSignals.size()> previousCrashActions{};
    struct sigaction previousInterruptAction {};
    struct sigaction previousBrokenPipeAction {};
    std::terminate_handler previousTerminate = nullptr;
    Cancellable interruptWatch;
};
// Never destroyed at exit: its watch belongs to a main loop that may be gone by then.
Installation* installation = nullptr;

extern "C" void onCrashSignal(int signalNumber) {
    crashHandler.load()(signalNumber);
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

void onTerminate() noexcept {
    crashHandler.load()(0);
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

}  // namespace

void uninstallCrashSignals() {
    if (!installation) return;
    for (std::size_t i = 0; i < crashSignals.size(); ++i) {
        ::sigaction(crashSignals[i], &installation->previousCrashActions[i], nullptr);
    }
    ::sigaction(SIGINT, &installation->previousInterruptAction, nullptr);
    ::sigaction(SIGPIPE, &installation->previousBrokenPipeAction, nullptr);
    std::set_terminate(installation->previousTerminate);
    delete std::exchange(installation, nullptr);  // also cancels the pipe's watch
}

void installCrashSignals(CrashHandler onCrash, MainLoop& loop, std::function<void()> onInterrupt) {
    uninstallCrashSignals();
    crashHandler = onCrash;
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
        installation->interruptWatch =
            loop.watchReadable(interruptPipe[0], [onInterrupt = std::move(onInterrupt)] {
                drainInterruptPipe();
                onInterrupt();
            });
    } else {
        ::sigaction(SIGINT, nullptr, &installation->previousInterruptAction);
    }
}

}  // namespace velmora::platform
