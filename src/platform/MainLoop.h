#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Cancellable.h"
#include "platform/LoopTurns.h"

namespace velmora::platform {

// A unit of delayed work on the main queue. Dropping the last reference does not cancel it.
class WorkItem {
public:
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }

private:
    std::atomic<bool> cancelled_{false};
};

// The main run loop and main queue. Everything scheduled here runs on the main thread, one piece
// at a time. Only post() may be called from another thread; everything else is main-thread only.
class MainLoop {
public:
    virtual ~MainLoop() = default;

    // Wall clock, seconds since 1970.
    virtual double now() const = 0;

    // A repeating timer: first fire one interval after this call, then every interval (no drift).
    // tick receives the scheduled fire date. A loop kept busy past several dates may skip the
    // ones it missed, with one tick for the latest. Cancelling the handle (also from inside tick)
    // stops it: no tick arrives after that.
    virtual Cancellable scheduleTimer(double interval, std::optional<double> tolerance,
                                      std::function<void(double fireDate)> tick) = 0;

    // Runs work on the main queue after the delay, never inside this call, not even for 0 ms.
    virtual std::shared_ptr<WorkItem> asyncAfter(std::int64_t milliseconds,
                                                 std::function<void()> work) = 0;

    // Hands work to the main thread for a later turn. Safe from any thread, and from a thread
    // that is not the main thread the only way in.
    virtual void post(std::function<void()> work) = 0;

    // Calls onReadable on the main thread whenever fd has data to read, until cancelled.
    virtual Cancellable watchReadable(int fd, std::function<void()> onReadable) = 0;

    // Ends the loop's run in the ordinary way (the program then returns from its main loop).
    virtual void quit() = 0;

    // Where the main thread stands, for watchers on other threads: every loop marks the start of
    // each turn, and a loop that waits for events marks each wait.
    LoopTurns& turns() { return turns_; }

private:
    LoopTurns turns_;
};

}  // namespace velmora::platform
