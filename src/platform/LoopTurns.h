#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace velmora::platform {

// Where the main thread stands, for a thread that watches it (the hang watchdog): in a turn of the
// main loop, or waiting for events. The loop marks both; a watcher reads the mark and sleeps while
// the loop waits, woken by the next turn, so that an idle program wakes nobody. A loop without
// waits of its own (virtual time) only marks its turns.
class LoopTurns {
public:
    // Main thread: a turn starts. Wakes the watchers sleeping in sleepWhile().
    void started();
    // Main thread: the loop is about to wait for events; no turn runs until the next started().
    void waiting() { mark_.store(mark_.load(std::memory_order_relaxed) | 1); }

    // Any thread: the current mark, new with every turn, odd while the loop waits.
    std::uint64_t mark() const { return mark_.load(); }
    static bool isWaiting(std::uint64_t mark) { return (mark & 1) != 0; }

    // Watcher: sleeps while the mark is still `seen`, or until wakeWatchers() finds stop true.
    void sleepWhile(std::uint64_t seen, const std::function<bool()>& stop);
    // Has every sleeping watcher look at its stop condition.
    void wakeWatchers();

private:
    std::atomic<std::uint64_t> mark_{0};
    std::atomic<int> sleepers_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
};

}  // namespace velmora::platform
