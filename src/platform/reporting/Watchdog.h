#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/MainLoop.h"

namespace velmora::platform::reporting {

// Notices when a turn of the main loop runs too long. A thread of its own follows the loop's turn
// marks: while the loop waits for events it sleeps; while the main thread is in a turn it wakes
// once a tick (at most once a second), and when one turn has lasted the whole timeout, it takes the
// main thread's stack and calls onHang, once per hang: it is armed again by the next turn. An idle
// program therefore costs no wakeups.
//
// The stack is taken by a signal (SIGRTMIN + 4) to the main thread whose handler records its
// return addresses into memory prepared beforehand; a main thread that does not run the handler
// within a second gives a hang without a stack. Only one watchdog takes stacks at a time.
//
// Construct and destroy it on the main thread: the constructing thread is the one watched.
// onHang and onTick run on the watchdog's thread. Destruction stops the thread and waits for it.
class Watchdog {
public:
    // The main thread's return addresses, innermost first (none when it could not be taken).
    using HangHandler = std::function<void(std::optional<std::vector<std::uintptr_t>> mainStack)>;

    Watchdog(MainLoop& loop, std::chrono::milliseconds timeout, HangHandler onHang,
             std::function<void()> onTick = {});
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // One tick for long timeouts; a quarter of the timeout for short ones (tests).
    static std::chrono::milliseconds tickFor(std::chrono::milliseconds timeout);

    // How often the thread has woken so far (ticks, and the turns that ended its sleep).
    std::uint64_t wakeups() const { return wakeups_.load(); }

    // The signal the stack is taken with.
    static int stackSignal();

private:
    void run();
    std::optional<std::vector<std::uintptr_t>> takeMainStack();

    MainLoop& loop_;
    std::chrono::milliseconds timeout_;
    std::chrono::milliseconds tick_;
    HangHandler onHang_;
    std::function<void()> onTick_;
    pthread_t mainThread_;
    std::atomic<std::uint64_t> wakeups_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace velmora::platform::reporting
