#pragma once

#include <functional>

#include "platform/MainLoop.h"

namespace velmora::platform {

// Called for a crash with the signal number (0 for an uncaught C++ exception). It runs in signal
// context, so it must be async-signal-safe, and it does not return.
using CrashHandler = void (*)(int signalNumber) noexcept;

// The system's side of the crash handlers. Routes an uncaught C++ exception (std::terminate) and
// the signals SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS, SIGTRAP and SIGHUP to onCrash, on an
// alternate stack, so that a stack overflow reaches it too. SIGPIPE is caught and does nothing, so
// a write to a pipe or socket without a reader only fails with EPIPE. SIGINT only wakes `loop`,
// which then runs onInterrupt on the main thread. SIGTERM is left alone.
//
// Main thread. Installing again first puts back what was there before, as uninstalling does.
void installCrashSignals(CrashHandler onCrash, MainLoop& loop, std::function<void()> onInterrupt);
void uninstallCrashSignals();

}  // namespace velmora::platform
