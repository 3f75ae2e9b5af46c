#include "platform/LoopTurns.h"

namespace velmora::platform {

void LoopTurns::started() {
    mark_.store((mark_.load(std::memory_order_relaxed) | 1) + 1);
    // Turns are many and sleepers rare: the lock is only taken when somebody sleeps. A sleeper
    // counts itself before it reads the mark, and this reads the count after the mark is
    // stored, so one of the two always sees the other.
    if (sleepers_.load() == 0) return;
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

void LoopTurns::sleepWhile(std::uint64_t seen, const std::function<bool()>& stop) {
    std::unique_lock lock(mutex_);
    sleepers_.fetch_add(1);
    changed_.wait(lock, [&] { return mark_.load() != seen || stop(); });
    sleepers_.fetch_sub(1);
}

void LoopTurns::wakeWatchers() {
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

}  // namespace velmora::platform
