#pragma once

#include <chrono>
#include <functional>

namespace velmora::platform {

// Work that must not run on a main-loop turn (a network request, a file to name and store), run
// one piece at a time in the order submitted. A piece never touches main-thread state: it hands
// its result back with MainLoop::post.
//
// The program runs the pieces on a thread of their own (WorkerThreadQueue); the simulated
// platform runs them on the main loop's turns (MainLoopQueue), so that a test sees them happen
// in virtual time and never waits for a thread.
//
// submit may be called from any thread. Destroying the queue runs no piece not yet begun and
// waits for the one running.
class BackgroundQueue {
public:
    virtual ~BackgroundQueue() = default;

    virtual void submit(std::function<void()> work) = 0;

    // Returns once every piece submitted so far has run, or the time is up; true when they all
    // ran. Not from inside a piece.
    virtual bool waitUntilIdle(std::chrono::milliseconds timeout) = 0;
};

}  // namespace velmora::platform
